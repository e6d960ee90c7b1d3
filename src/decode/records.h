// Slave and variable records: plain data holders that the decoders fill and the
// writers and exports read. A list owns its slaves, a slave owns its variables.
//
// Glossary. The field names are the system's own and stay as they are, odd spellings and
// Italian words included; what each one holds:
//   TVariable_MBus, numbers (decode/record_layout.h):
//     storage_number     the storage number of the data record
//     Node               a tree-view node of a user interface; always null here
//     dato_A, dato_B     "dato" (datum): data bytes 0..3 and 4..7 as little-endian numbers
//     nbyte              the number of data bytes
//     numdife, numvife   the number of DIFEs, of VIFEs
//     vifvalue           the code that selects the value information (the VIF, or the VIFE
//                        after 0xFB / 0xFD)
//     PrinVIFE           "primo VIFE": the first VIFE byte
//     numdato            "numero dato" (datum number); never filled
//     Type_Data_Vife     the value type code that the extension tables or the VIFE chain give
//     function_fild      the function field (so spelled): DIF bits 4-5
//     tarif, device      the tariff and the subunit ("device") of the DIFE chain
//     type_data          the value type code of the VIF
//     scale              never filled
//     dimension          the data field: the low nibble of the DIF
//     casovif            "caso VIF" (VIF case): the table the VIF is read in (vif_class)
//     VIF                the VIF byte
//     errata             "wrong": the data cannot be interpreted; sterror says why
//     Enable             selected for the gateway configuration file
//     Real_Wireless_Var  false only for the entry of a wireless idle filler
//     Is_BCD             a fixed-length BCD data field
//   TVariable_MBus, texts (decode/record_layout.h, decode/record_text.h):
//     DataFieldStr       the data field coding in words ("32 Bit Integer")
//     datagiorno         "data giorno" (the day's date): the decode date
//     tempo              "tempo" (time): the decode time
//     DIF, DIFE, VIFE    the DIF as "$hh", the DIFE and VIFE chains as "$hh " each
//     descdim            "descrizione dimensione": the data field coding's second wording
//     sterror            "string error": the error text that goes with errata
//     VIF_ASCII          the unit of a plain-text VIF
//     totdati            "totale dati" (all the data): the data bytes as hex digits
//     Desc_Type_Data     the description of the value: quantity, unit, VIFE remarks
//     ValueStr           the value as text
//     FunctionFieldStr   the function field in words
//     Description, icon  never filled
//   TSlave_MBus (a wired meter):
//     Primary_Addresss, Secondary_Addresss   the primary and secondary address (so spelled)
//     Manufacture, Version, Medium, Status   the fixed header's manufacturer code, version,
//                                            medium and status bytes
//     descManufacture, descmedium            the manufacturer's letters, the medium in words
//     description                            a description of the slave; never filled
//     List_Var, Node, Read_Out               its variables, a tree-view node (null), how its
//                                            read-out ended
//   TSlave_wMBus (a radio meter):
//     Message_Type                           the C field of the telegram
//     LLA_* / ALA_*                          the link layer and the application layer
//                                            address: Manufacturer (code), Manu_str (its
//                                            letters), Address, Version, DeviceType
//     RSSI, DateTime                         signal strength, when it was last heard
//     Cripted                                the telegram is encrypted (so spelled)
//     Enable                                 selected for the gateway configuration file
//     Enable_Key, Key                        a key was given for it, and the key
//     ..._Ind_Tab_Decript                    the meter's place ("Ind", index) in the radio
//                                            module's key table ("Tab"), "Decript" so spelled
//     List_Var, Node, Diagnosis              its variables, a tree-view node (null), why it
//                                            is or is not decoded
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "decode/diagnosis.h"
#include "decode/record_text.h"

namespace korvex {

// Texts hold one char per code point 0..255 (Latin-1): every byte a meter sends that
// becomes a character becomes the character of the same code, and every fixed text of
// the library ("°" is 0xB0) fits. Conversion to UTF-8/UTF-16 happens at the edges
// (XML files, JSON, the C interface).
using Text = std::string;

enum TMBusType { mtWired, mtWireless };

// The VIF class of a record (casovif): which table its VIF is read in.
namespace vif_class {
enum : uint8_t {
    Primary = 0,         // VIF 0x00..0x7A (and with bit 7): the primary table
    Extension_FD = 1,    // VIF 0xFD: the first extension table, selected by the first VIFE
    Extension_FB = 2,    // VIF 0xFB: the second extension table, selected by the first VIFE
    Manufacturer = 100,  // VIF 0x7F / 0xFF: manufacturer-specific
    Plain_Text = 101,    // VIF 0x7C / 0xFC: the unit follows as text
};
}  // namespace vif_class

// Data field codes (low nibble of the DIF) that the parser treats apart from the numbers.
namespace data_field {
enum : uint8_t {
    Selection_For_Readout = 8,  // a request, not data: ends the block
    Variable_Length = 13,       // the length and kind follow in an LVAR byte
    Special_Functions = 15,     // DIF 0x0F, 0x1F, 0x2F, ...: manufacturer data, more telegrams, filler
};
}  // namespace data_field

// One data record of a variable data block: its numbers, and its texts, which share the
// record's text store. Its data and how it is laid out are in decode/record_layout.h; it
// is 128 bytes on every target, and moves without touching the heap.
struct TVariable_MBus : TVariable_MBus_Layout<TText> {
    TVariable_MBus() noexcept {}  // every member has its creation value
    // A copy has its own store with the same contents.
    TVariable_MBus(const TVariable_MBus &other) : TVariable_MBus_Layout(Numbers_Of(other)) {
        TRecordTextStore::Copy_From(other);
    }
    TVariable_MBus &operator=(const TVariable_MBus &other) {
        if (this != &other) {
            static_cast<TVariable_MBus_Numbers &>(*this) = other;
            TRecordTextStore::Copy_From(other);
        }
        return *this;
    }
    // A move takes the other record's store as it is, heap block and stamp; the other record
    // keeps its numbers and is left with empty texts.
    TVariable_MBus(TVariable_MBus &&other) noexcept : TVariable_MBus_Layout(Numbers_Of(other)) {
        TRecordTextStore::Take_From(other);
    }
    TVariable_MBus &operator=(TVariable_MBus &&other) noexcept {
        if (this != &other) {
            static_cast<TVariable_MBus_Numbers &>(*this) = other;
            TRecordTextStore::Release();
            TRecordTextStore::Take_From(other);
        }
        return *this;
    }

    // Back to the creation values for a record decoded again: the numbers as new, the texts
    // empty, and a heap block of the store kept for the next texts.
    void Clear_For_Reuse() noexcept {
        static_cast<TVariable_MBus_Numbers &>(*this) = TVariable_MBus_Numbers{};
        TRecordTextStore::Clear();
    }
    const TRecordTextStore &Text_Store() const noexcept { return *this; }

    // Variables come from a pool of their own: a frame decodes a dozen of them and a radio
    // meter drops and refills its list with every telegram, so the heap is asked for a
    // block of many variables now and then instead of once per record.
    static void *operator new(size_t size);
    static void operator delete(void *p) noexcept;

private:
    static const TVariable_MBus_Numbers &Numbers_Of(const TVariable_MBus &r) noexcept { return r; }
};

static_assert(sizeof(TVariable_MBus) == sizeof(TVariable_MBus_Layout<record_layout::TText_Stand_In>) &&
                  sizeof(TVariable_MBus) <= Record_Bytes,
              "the record is laid out as decode/record_layout.h works it out");
static_assert(std::is_nothrow_move_constructible_v<TVariable_MBus> && std::is_nothrow_move_assignable_v<TVariable_MBus>,
              "a vector of records moves them when it grows");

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
    TReadOut Read_Out;  // how its read-out ended (the scan machine's, not written to any file)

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
    TRadioDiagnosis Diagnosis;  // why it is or is not decoded (not written to any file)

    TSlave_wMBus() = default;
    TSlave_wMBus(const TSlave_wMBus &) = delete;
    TSlave_wMBus &operator=(const TSlave_wMBus &) = delete;
    ~TSlave_wMBus() { Cancel_Var(); }
    void Cancel_Var() { Clear_Variables(List_Var); }
};

}  // namespace korvex
