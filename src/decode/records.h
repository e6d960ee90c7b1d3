// Slave and variable records: plain data holders that the decoders fill and the
// writers and exports read. A list owns its slaves, a slave owns its variables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvex {

// Texts hold one char per code point 0..255 (Latin-1): every byte a meter sends that
// becomes a character becomes the character of the same code, and every fixed text of
// the library ("°" is 0xB0) fits. Conversion to UTF-8/UTF-16 happens at the edges
// (XML files, JSON, the C interface).
using Text = std::string;

enum TMBusType { mtWired, mtWireless };

struct TVariable_MBus {
    int32_t dato_A = 0;
    int32_t dato_B = 0;
    uint8_t dimension = 0;
    uint16_t function_fild = 0;
    int64_t storage_number = 0;
    uint16_t tarif = 0;
    uint16_t device = 0;
    uint16_t type_data = 0;
    uint16_t scale = 0;
    bool errata = false;
    Text sterror;
    int32_t nbyte = 0;
    Text descdim;
    int32_t numdife = 0;
    int32_t numvife = 0;
    int32_t vifvalue = -1;
    int32_t PrinVIFE = 0;
    uint8_t casovif = 0;
    int32_t numdato = 0;
    uint8_t VIF = 0;
    Text VIFE;
    Text DIF;
    Text DIFE;
    Text totdati;
    Text VIF_ASCII;
    Text Description;
    Text datagiorno;
    Text tempo;
    Text icon;
    int32_t Type_Data_Vife = 0;
    Text Desc_Type_Data;
    Text ValueStr;
    Text FunctionFieldStr;
    Text DataFieldStr;
    bool Enable = true;
    bool Real_Wireless_Var = false;
    bool Is_BCD = false;
    void *Node = nullptr;
};

using TVariableList = std::vector<std::unique_ptr<TVariable_MBus>>;

// Frees the variables from the last to the first.
inline void Clear_Variables(TVariableList &list) {
    while (!list.empty()) list.pop_back();
}

struct TSlave_MBus {
    uint16_t Primary_Addresss = 0;
    Text Secondary_Addresss;
    int32_t Manufacture = 0;
    int32_t Version = 0;
    int32_t Medium = 0;
    int32_t Status = 0;
    Text descManufacture;
    Text descmedium;
    Text description;
    TVariableList List_Var;
    void *Node = nullptr;

    TSlave_MBus() = default;
    TSlave_MBus(const TSlave_MBus &) = delete;
    TSlave_MBus &operator=(const TSlave_MBus &) = delete;
    ~TSlave_MBus() { Clear_Variables(List_Var); }  // Destry: variables last to first
};

struct TSlave_wMBus {
    uint8_t Message_Type = 0;
    uint16_t LLA_Manufacturer = 0;
    Text LLA_Manu_str;
    int32_t LLA_Address = 0;
    uint8_t LLA_Version = 0;
    uint8_t LLA_DeviceType = 0;
    uint16_t ALA_Manufacturer = 0;
    Text ALA_Manu_str;
    int32_t ALA_Address = 0;
    uint8_t ALA_Version = 0;
    uint8_t ALA_DeviceType = 0;
    int8_t RSSI = 0;
    double DateTime = 0.0;  // days since 1899-12-30, fraction = time of day
    bool Cripted = false;
    bool Enable = true;
    bool Enable_Key = false;
    uint8_t Key[16] = {};
    int32_t RadioCrafts_Ind_Tab_Decript = 0;
    TVariableList List_Var;
    void *Node = nullptr;

    TSlave_wMBus() = default;
    TSlave_wMBus(const TSlave_wMBus &) = delete;
    TSlave_wMBus &operator=(const TSlave_wMBus &) = delete;
    ~TSlave_wMBus() { Cancel_Var(); }
    void Cancel_Var() { Clear_Variables(List_Var); }
};

}  // namespace korvex
