// Slave and variable records: plain data holders that the decoders fill and the
// writers and exports read. A list owns its slaves, a slave owns its variables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
    uint8_t casovif = 0;             // VIF class (vif_class below)
    uint8_t VIF = 0;                 // the VIF byte
    bool errata = false;             // the data cannot be interpreted
    bool Enable = true;              // selected for the gateway configuration file
    bool Real_Wireless_Var = false;  // false only for a wireless idle-filler entry
    bool Is_BCD = false;             // fixed-length BCD data field (9..12, 14)
};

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

// The slots of a record's texts, in the order of the fields.
namespace text_slot {
enum : unsigned {
    DataFieldStr,
    datagiorno,
    tempo,
    DIF,
    descdim,
    sterror,
    DIFE,
    VIF_ASCII,
    VIFE,
    totdati,
    Desc_Type_Data,
    ValueStr,
    FunctionFieldStr,
    Description,
    icon
};
}  // namespace text_slot

// One data record of a variable data block: its numbers, and its texts. The texts are
// one byte each and share the record's text store (decode/record_text.h), which follows
// them; the whole record is 128 bytes.
struct TVariable_MBus : TVariable_MBus_Numbers {
    // Declared in the order the parser writes them, so that a record being decoded only
    // ever appends to its store.
    TRecordText DataFieldStr{text_slot::DataFieldStr};      // data field coding, first wording
    TRecordText datagiorno{text_slot::datagiorno};          // decode date, host's short date format
    TRecordText tempo{text_slot::tempo};                    // decode time, host's long time format
    TRecordText DIF{text_slot::DIF};                        // the DIF as "$hh"
    TRecordText descdim{text_slot::descdim};                // data field coding, second wording ("32 Bit Integer")
    TRecordText sterror{text_slot::sterror};                // error text that goes with errata
    TRecordText DIFE{text_slot::DIFE};                      // DIFE bytes as "$hh " each
    TRecordText VIF_ASCII{text_slot::VIF_ASCII};            // unit text of a plain-text VIF, last byte sent first
    TRecordText VIFE{text_slot::VIFE};                      // VIFE bytes as "$hh " each
    TRecordText totdati{text_slot::totdati};                // data bytes as hex digits, in the order received
    TRecordText Desc_Type_Data{text_slot::Desc_Type_Data};  // description of the value: quantity, unit, VIFE remarks
    TRecordText ValueStr{text_slot::ValueStr};              // the value as text
    TRecordText FunctionFieldStr{text_slot::FunctionFieldStr};  // function field text
    TRecordText Description{text_slot::Description};            // never filled
    TRecordText icon{text_slot::icon};                          // never filled

    TVariable_MBus() noexcept {}  // every member has its creation value
    // A copy has its own store with the same contents.
    TVariable_MBus(const TVariable_MBus &other) : TVariable_MBus_Numbers(other) { texts_.Copy_From(other.texts_); }
    TVariable_MBus &operator=(const TVariable_MBus &other) {
        if (this != &other) {
            static_cast<TVariable_MBus_Numbers &>(*this) = other;
            texts_.Copy_From(other.texts_);
        }
        return *this;
    }

    // Back to the creation values for a record decoded again: the numbers as new, the texts
    // empty, and a heap block of the store kept for the next texts.
    void Clear_For_Reuse() noexcept {
        static_cast<TVariable_MBus_Numbers &>(*this) = TVariable_MBus_Numbers{};
        texts_.Clear();
    }
    const TRecordTextStore &Text_Store() const noexcept { return texts_; }
    // The text of slot N (text_slot), with setters for the parser that know the slot.
    template <unsigned N>
    TTextAt<N> Text_At() noexcept {
        static_assert(N < TRecordText::Slot_Count);
        return TTextAt<N>(*Record_Member_At<TRecordText>(&DataFieldStr, N));
    }

    // Variables come from a pool of their own: a frame decodes a dozen of them and a radio
    // meter drops and refills its list with every telegram, so the heap is asked for a
    // block of many variables now and then instead of once per record.
    static void *operator new(size_t size);
    static void operator delete(void *p) noexcept;

private:
    TRecordTextStore texts_;  // must follow the last text
};

// The store follows the fifteen texts, which sit side by side in slot order; on the
// common ABIs the first text takes the base's tail padding, which makes the record 128
// bytes on 64-bit systems.
static_assert(sizeof(TRecordText) == 1 && alignof(TRecordTextStore) == 1);
static_assert(sizeof(void *) != 8 || sizeof(TVariable_MBus) <= 128);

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
