// Slave and variable records: plain data holders that the decoders fill and the
// writers and exports read. A list owns its slaves, a slave owns its variables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/record_text.h"

namespace korvex {

// Texts hold one char per code point 0..255 (Latin-1): every byte a meter sends that
// becomes a character becomes the character of the same code, and every fixed text of
// the library ("°" is 0xB0) fits. Conversion to UTF-8/UTF-16 happens at the edges
// (XML files, JSON, the C interface).
using Text = std::string;

enum TMBusType { mtWired, mtWireless };

// The numbers and flags of a data record (EN 13757-3), with their creation values; the
// field names are the system's own. Widest first, so that the record has no padding.
struct TVariable_MBus_Numbers {
    int64_t storage_number = 0;      // storage number: DIF bit 6, then each DIFE's low nibble
    void *Node = nullptr;            // tree-view node of a user interface; always null here
    int32_t dato_A = 0;              // data bytes 0..3 as a little-endian number
    int32_t dato_B = 0;              // data bytes 4..7 likewise
    int32_t nbyte = 0;               // number of data bytes the data field announces
    int32_t numdife = 0;             // number of DIFEs
    int32_t numvife = 0;             // number of VIFEs
    int32_t vifvalue = -1;           // code that selects the value information, -1 for none
    int32_t PrinVIFE = 0;            // first VIFE byte, 0 without VIFE
    int32_t numdato = 0;             // never filled
    int32_t Type_Data_Vife = 0;      // value type code of the extension tables or VIFE chain, 0 for none
    uint16_t function_fild = 0;      // function field: DIF bits 4-5 (0 instantaneous .. 3 error state)
    uint16_t tarif = 0;              // tariff: bits 4-5 of each DIFE
    uint16_t device = 0;             // subunit: bit 6 of each DIFE
    uint16_t type_data = 0;          // value type code of the VIF, 65535 for none
    uint16_t scale = 0;              // never filled
    uint8_t dimension = 0;           // data field: low nibble of the DIF
    uint8_t casovif = 0;             // VIF class: 0 primary, 1 0xFD, 2 0xFB, 100 manufacturer, 101 plain text
    uint8_t VIF = 0;                 // the VIF byte
    bool errata = false;             // the data cannot be interpreted
    bool Enable = true;              // selected for the gateway configuration file
    bool Real_Wireless_Var = false;  // false only for a wireless idle-filler entry
    bool Is_BCD = false;             // fixed-length BCD data field (9..12, 14)
};

// One data record of a variable data block: its numbers, and its texts.
struct TVariable_MBus : TVariable_MBus_Numbers {
    TRecordText sterror;           // error text that goes with errata
    TRecordText descdim;           // data field coding, second wording ("32 Bit Integer")
    TRecordText VIFE;              // VIFE bytes as "$hh " each
    TRecordText DIF;               // the DIF as "$hh"
    TRecordText DIFE;              // DIFE bytes as "$hh " each
    TRecordText totdati;           // data bytes as hex digits, in the order received
    TRecordText VIF_ASCII;         // unit text of a plain-text VIF, last byte sent first
    TRecordText Description;       // never filled
    TRecordText datagiorno;        // decode date, host's short date format
    TRecordText tempo;             // decode time, host's long time format
    TRecordText icon;              // never filled
    TRecordText Desc_Type_Data;    // description of the value: quantity, unit, VIFE remarks
    TRecordText ValueStr;          // the value as text
    TRecordText FunctionFieldStr;  // function field text
    TRecordText DataFieldStr;      // data field coding, first wording

    // Back to the creation values for a record decoded again: the numbers as new, the texts
    // empty, and the texts' buffers of their own kept for the next texts.
    void Clear_For_Reuse() noexcept {
        static_cast<TVariable_MBus_Numbers &>(*this) = TVariable_MBus_Numbers{};
        for (TRecordText *text :
             {&sterror, &descdim, &VIFE, &DIF, &DIFE, &totdati, &VIF_ASCII, &Description, &datagiorno, &tempo, &icon,
              &Desc_Type_Data, &ValueStr, &FunctionFieldStr, &DataFieldStr})
            text->clear();
    }

    // Variables come from a pool of their own: a frame decodes a dozen of them and a radio
    // meter drops and refills its list with every telegram, so the heap is asked for a
    // block of many variables now and then instead of once per record.
    static void *operator new(size_t size);
    static void operator delete(void *p) noexcept;
};

// Clear_For_Reuse names every text: a text added to the record must be added there too.
static_assert(sizeof(TVariable_MBus) == sizeof(TVariable_MBus_Numbers) + 15 * sizeof(TRecordText));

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
