// The variable data block parser: takes the data records of an EN 13757-3 block apart
// (DIF, DIFE chain, VIF, plain-text unit, VIFE chain, LVAR, data bytes) and turns each one
// into a TVariable_MBus, whose description and value the value decoder then fills.
//
// Meters send malformed blocks often enough, so every byte is read through a bounds test:
// a record that would need a byte past the block's last one, or more than ten DIFEs or
// VIFEs, ends decoding at that record. The variables before it stay; the block counts as
// complete, because nothing announced a further telegram.
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "decode/common_wordings.h"
#include "decode/data_field_coding.h"
#include "decode/date_time_text.h"
#include "decode/decode_stamp.h"
#include "decode/decoder.h"

namespace korvex {

namespace {

constexpr int Max_Extension_Bytes = 10;  // DIFEs or VIFEs per record, as EN 13757-3 allows
constexpr int Max_Data_Bytes = 0xBF;     // the longest data field: an ASCII string of LVAR 0xBF
static_assert(sizeof(TRecordBytes::Data) >= Max_Data_Bytes);
static_assert(sizeof(TRecordBytes::Vife) == Max_Extension_Bytes);

// The DIFE and VIFE chains; most records have none, and they skip the call.
template <class Text>
inline void Set_Chain_Text(Text &text, const uint8_t *bytes, int count) {
    if (count > 0) text.Set_Hex_Chain(bytes, static_cast<size_t>(count), Max_Extension_Bytes);
}

// The function field wordings (DIF bits 4-5) by their numbers among the common wordings.
constexpr uint8_t Function_Field_Wordings[4] = {
    common_wordings::Number_Of("Istantaneous value"), common_wordings::Number_Of("Maximum value"),
    common_wordings::Number_Of("Minimum value"), common_wordings::Number_Of("Value during error state")};

// A wording of the data field table by its number; the table has none for some codings.
template <class Text>
inline void Set_Coding_Wording(Text &text, uint8_t number) {
    if (number != common_wordings::No_Wording)
        text.Set_Common(number);
    else
        text.clear();
}

constexpr std::string_view Not_Analysable = common_wordings::Find("Non analizabile");

// One record taken apart; the pointers point into the block.
struct RawRecord {
    uint8_t dif = 0;
    uint8_t dife[Max_Extension_Bytes];  // only the first dife_count are written and read
    int dife_count = 0;
    uint8_t vif = 0;
    uint8_t vife[Max_Extension_Bytes] = {};  // zero after the first vife_count
    int vife_count = 0;
    const uint8_t *unit = nullptr;  // plain-text unit as transmitted (last character first)
    int unit_length = 0;
    uint8_t lvar = 0;
    bool lvar_reserved = false;
    const uint8_t *data = nullptr;
    int data_length = 0;
    int32_t last = 0;  // index of the record's last byte
};

// The decode date and time of a block's first record, which the others copy.
[[gnu::noinline]] void Stamp_With_Clock(const TDecoder &decoder, TVariable_MBus &var) {
    Decode_Date_Time(decoder, var.datagiorno, var.tempo);
}

bool Is_Special_Dif(uint8_t dif) { return dif == 0x0F || dif == 0x1F || dif == 0x2F; }

// Reads the record whose DIF is at block[p]. False when the record does not fit the block
// or one of its extension chains is too long; nothing past block[last_index] is read.
bool Split_Record(const uint8_t *block, int32_t last_index, int32_t p, RawRecord &r) {
    int32_t i = p;
    auto next = [&](uint8_t &byte) {
        if (i >= last_index) return false;
        byte = block[++i];
        return true;
    };
    r.dif = block[p];
    const uint8_t field = r.dif & 0x0F;

    if (!Is_Special_Dif(r.dif)) {
        for (uint8_t previous = r.dif; previous & 0x80;) {
            if (r.dife_count == Max_Extension_Bytes) return false;
            if (!next(previous)) return false;
            r.dife[r.dife_count++] = previous;
        }
        if (!next(r.vif)) return false;
        if ((r.vif & 0x7F) == 0x7C) {  // plain-text unit: length byte, then the characters
            uint8_t length = 0;
            if (!next(length)) return false;
            if (length > last_index - i) return false;
            r.unit = block + i + 1;
            r.unit_length = length;
            i += length;
        }
        for (uint8_t previous = r.vif; previous & 0x80;) {
            if (r.vife_count == Max_Extension_Bytes) return false;
            if (!next(previous)) return false;
            r.vife[r.vife_count++] = previous;
        }
    }

    int length = Data_Field_Coding(field).bytes;
    if (field == data_field::Variable_Length) {
        if (!next(r.lvar)) return false;
        const TLvarCoding coding = Lvar_Coding(r.lvar);
        length = coding.bytes;
        r.lvar_reserved = coding.reserved;
    }
    if (length > last_index - i || length > Max_Data_Bytes) return false;
    r.data = block + i + 1;
    r.data_length = length;
    r.last = i + length;
    return true;
}


// ---- the steps of one record ------------------------------------------------------------------
//
// Each step is inlined into the loop: as calls they would cost more per record than several
// of them do.
// A record's texts share one store, which a record being decoded only appends to when its
// texts come in slot order (their order in TVariable_MBus_Text_List, decode/record_layout.h);
// a text written before one of a lower slot is correct too, but moves that one aside. So
// the steps below write the texts in slot order, each after the texts of the steps before
// it, and this list, in the order of the steps, is checked against the slots when
// compiling: a step that moves, or a text that moves in the record's list, must move here
// as well.
static_assert(Texts_In_Write_Order<
              // data field (with the decode stamp)
              &TVariable_MBus::DataFieldStr, &TVariable_MBus::datagiorno, &TVariable_MBus::tempo,
              &TVariable_MBus::DIF, &TVariable_MBus::descdim, &TVariable_MBus::sterror,
              // DIFE chain, VIF class, VIFE chain, data bytes
              &TVariable_MBus::DIFE, &TVariable_MBus::VIF_ASCII, &TVariable_MBus::VIFE, &TVariable_MBus::totdati,
              // value information (decoder.h: Decode_Value_Info), function field
              &TVariable_MBus::Desc_Type_Data, &TVariable_MBus::ValueStr, &TVariable_MBus::FunctionFieldStr>());

// The decode date and time of a block: the first record reads the clock, the others share
// its stamp (the whole block decodes within microseconds, and the clock costs more than a
// record).
class TBlockStamp {
public:
    explicit TBlockStamp(const TDecoder &decoder) : decoder_(decoder) {}
    [[gnu::always_inline]] void Apply(TVariable_MBus &var) {
        if (stamp_ != nullptr) [[likely]] {
            var.datagiorno.Set_Stamp_Date(stamp_);
            var.tempo.Set_Stamp_Time(stamp_);
            return;
        }
        Stamp_With_Clock(decoder_, var);
        stamp_ = var.Text_Store().Stamp();
    }

private:
    const TDecoder &decoder_;
    TDecodeStamp *stamp_ = nullptr;
};

// An idle filler of a radio block (DIF 0x2F): wireless blocks are padded to the cipher's
// block size, and the list keeps a place-holder entry for each filler byte.
[[gnu::always_inline]] inline void Take_Filler(TVariable_MBus &filler, const RawRecord &r, const TDataFieldCoding &coding,
                        TBlockStamp &stamp) {
    Set_Coding_Wording(filler.DataFieldStr, coding.first_number);
    stamp.Apply(filler);
    filler.DIF.Set_Hex_Byte(r.dif);
    filler.Real_Wireless_Var = false;
    filler.errata = false;
}

// DataFieldStr, the stamp, DIF, descdim and sterror: the data field and its length.
[[gnu::always_inline]] inline void Take_Data_Field(TVariable_MBus &var, const RawRecord &r, uint8_t field, const TDataFieldCoding &coding,
                            TBlockStamp &stamp) {
    var.Is_BCD = coding.bcd;
    if (field == data_field::Variable_Length)
        var.DataFieldStr = Lvar_First_Wording(r.lvar);
    else
        Set_Coding_Wording(var.DataFieldStr, coding.first_number);
    stamp.Apply(var);
    var.Real_Wireless_Var = true;
    var.DIF.Set_Hex_Byte(r.dif);

    var.dimension = field;
    if (field == data_field::Variable_Length) {
        var.descdim = Lvar_Second_Wording(r.lvar);
        var.nbyte = r.data_length;
        if (r.lvar_reserved) {
            var.errata = true;
            var.sterror.Set_Fixed(Not_Analysable);
        }
    } else {
        Set_Coding_Wording(var.descdim, coding.second_number);
        var.nbyte = coding.bytes;
    }
}

// DIFE: the function field, storage number, tariff and subunit; the last DIFE holds the
// most significant part.
[[gnu::always_inline]] inline void Take_Dife_Chain(TVariable_MBus &var, const RawRecord &r) {
    var.function_fild = (r.dif >> 4) & 3;
    uint64_t storage = 0, tariff = 0, subunit = 0;
    for (int k = r.dife_count - 1; k >= 0; --k) {
        storage = storage << 4 | (r.dife[k] & 0x0F);
        tariff = tariff << 2 | ((r.dife[k] >> 4) & 3);
        subunit = subunit << 1 | ((r.dife[k] >> 6) & 1);
    }
    var.storage_number = static_cast<int64_t>(storage << 1 | ((r.dif >> 6) & 1));
    var.tarif = static_cast<uint16_t>(tariff);
    var.device = static_cast<uint16_t>(subunit);
    Set_Chain_Text(var.DIFE, r.dife, r.dife_count);
    var.numdife = r.dife_count;
}

// VIF_ASCII: the VIF, its class and the code that selects its value information.
[[gnu::always_inline]] inline void Take_Vif_Class(TVariable_MBus &var, const RawRecord &r) {
    var.VIF = r.vif;
    if ((r.vif & 0x7F) == 0x7C) {
        var.casovif = vif_class::Plain_Text;
        char *unit = var.VIF_ASCII.Prepare(static_cast<size_t>(r.unit_length));
        for (int k = 0; k < r.unit_length; ++k) unit[k] = static_cast<char>(r.unit[r.unit_length - 1 - k]);
    } else if (r.vif == 0xFB) {
        var.casovif = vif_class::Extension_FB;
        var.vifvalue = r.vife[0];  // the chain has at least this one byte: 0xFB has bit 7
    } else if (r.vif == 0xFD) {
        var.casovif = vif_class::Extension_FD;
        var.vifvalue = r.vife[0];
    } else if ((r.vif & 0x7F) == 0x7F) {
        var.casovif = vif_class::Manufacturer;
    } else if ((r.vif & 0x7F) <= 0x7A) {
        var.casovif = vif_class::Primary;
        var.vifvalue = r.vif;
    }  // 0x7B and 0x7D: extension codes sent without extension byte, nothing to note
}

// VIFE.
[[gnu::always_inline]] inline void Take_Vife_Chain(TVariable_MBus &var, const RawRecord &r) {
    if (r.vife_count > 0) var.PrinVIFE = r.vife[0];
    Set_Chain_Text(var.VIFE, r.vife, r.vife_count);
    var.numvife = r.vife_count;
}

// totdati: the record's bytes, zero after its own, which also give the two numbers of its
// first eight. readable: the bytes of the block from the record's data on.
[[gnu::always_inline]] inline void Take_Data_Bytes(TVariable_MBus &var, TRecordBytes &record, const RawRecord &r, size_t readable) {
    record.Load_From_Block(r.data, static_cast<size_t>(r.data_length), readable, r.vife);
    var.totdati.Set_Hex_Digits(record.Data, static_cast<size_t>(r.data_length), sizeof record.Data);
    const uint8_t *number = record.Data;
    var.dato_A = static_cast<int32_t>(uint32_t{number[0]} | uint32_t{number[1]} << 8 | uint32_t{number[2]} << 16 |
                                      uint32_t{number[3]} << 24);
    var.dato_B = static_cast<int32_t>(uint32_t{number[4]} | uint32_t{number[5]} << 8 | uint32_t{number[6]} << 16 |
                                      uint32_t{number[7]} << 24);
}

// Desc_Type_Data and ValueStr, then FunctionFieldStr.
[[gnu::always_inline]] inline void Take_Value(const TDecoder &decoder, TVariable_MBus &var, const TRecordBytes &record, const RawRecord &r,
                       uint8_t field) {
    decoder.Decode_Value_Info(record, r.vif, r.vife_count > 0 ? r.vife[0] : 0, field,
                              field == data_field::Variable_Length ? r.lvar : 0, var.nbyte, var);
    var.FunctionFieldStr.Set_Common(Function_Field_Wordings[var.function_fild & 3]);
}

// What a special DIF (data field 15) means for the block.
enum class TSpecial { Go_On, End, More_Telegrams, Filler };
[[gnu::always_inline]] inline TSpecial Special_Dif(uint8_t dif, TMBusType type) {
    // 0x0F / 0x1F: manufacturer-specific data up to the end; 0x1F also announces a further
    // telegram. 0x3F..0x7F are reserved and end the block as well.
    if (dif == 0x0F || (dif >= 0x3F && dif <= 0x7F)) return TSpecial::End;
    if (dif == 0x1F) return TSpecial::More_Telegrams;
    if (dif == 0x2F && type == mtWireless) return TSpecial::Filler;
    return TSpecial::Go_On;  // 0x2F on the bus, and 0x8F..0xFF: nothing to keep
}

// Decode_Data_Block, or with Refill Refill_Data_Block up to removing what is left over:
// reused counts the list's variables filled again (and those added after them). One
// instance each, so that the plain decode pays nothing for the refill.
template <bool Refill>
bool Decode_Records(const TDecoder &decoder, TVariableList &list, int32_t last_index, const uint8_t *data,
                    size_t &reused) {
    if (last_index < 0 || data == nullptr) return true;

    // A record's variable: on a refill the list's next one, back to its creation values;
    // otherwise a new one, which goes into the list once its bytes are taken apart.
    // Default initialisation gives a new record every field's creation value; value
    // initialisation would clear the whole record first for nothing.
    auto variable = [&](std::unique_ptr<TVariable_MBus> &owned) -> TVariable_MBus & {
        if (Refill && reused < list.size()) {
            TVariable_MBus &var = *list[reused++];
            var.Clear_For_Reuse();
            return var;
        }
        owned = std::make_unique_for_overwrite<TVariable_MBus>();
        return *owned;
    };
    auto keep = [&](std::unique_ptr<TVariable_MBus> &owned) {
        if (!owned) return;
        list.push_back(std::move(owned));
        if (Refill) ++reused;
    };

    TBlockStamp stamp(decoder);
    TRecordBytes record;  // the bytes of the record being decoded, for the value decoder

    // A record needs at least two bytes (DIF and VIF), which bounds the records to expect. A
    // refilled list keeps the room it had; it grows only for a longer block.
    if (!Refill) list.reserve(list.size() + static_cast<size_t>(last_index / 2 + 1));

    for (int32_t p = 0; p <= last_index; ++p) {
        RawRecord r;
        if (!Split_Record(data, last_index, p, r)) return true;
        p = r.last;
        const uint8_t field = r.dif & 0x0F;
        const TDataFieldCoding &coding = Data_Field_Coding(field);

        if (field == data_field::Special_Functions) {
            switch (Special_Dif(r.dif, decoder.MBusType)) {
                case TSpecial::End: return true;
                case TSpecial::More_Telegrams: return false;
                case TSpecial::Filler: {
                    std::unique_ptr<TVariable_MBus> owned;
                    Take_Filler(variable(owned), r, coding, stamp);
                    keep(owned);
                    break;
                }
                case TSpecial::Go_On: break;
            }
            continue;
        }
        if (field == data_field::Selection_For_Readout) return true;  // not data
        if (r.vif == 0x7E || r.vif == 0xFE) return true;

        std::unique_ptr<TVariable_MBus> owned;
        TVariable_MBus &var = variable(owned);
        Take_Data_Field(var, r, field, coding, stamp);
        Take_Dife_Chain(var, r);
        Take_Vif_Class(var, r);
        Take_Vife_Chain(var, r);
        Take_Data_Bytes(var, record, r, static_cast<size_t>(data + last_index + 1 - r.data));
        keep(owned);
        Take_Value(decoder, var, record, r, field);
    }
    return true;
}

}  // namespace

bool Block_Ends_Inside_Record(const uint8_t *data, int32_t last_index) {
    // The parser's walk over the records without decoding them: the same ends, the same
    // bounds tests.
    for (int32_t p = 0; p <= last_index; ++p) {
        RawRecord r;
        if (!Split_Record(data, last_index, p, r)) return true;
        p = r.last;
        const uint8_t field = r.dif & 0x0F;
        if (field == data_field::Special_Functions) {
            const TSpecial special = Special_Dif(r.dif, mtWired);  // a filler goes on, as on the bus
            if (special == TSpecial::End || special == TSpecial::More_Telegrams) return false;
            continue;
        }
        if (field == data_field::Selection_For_Readout || r.vif == 0x7E || r.vif == 0xFE) return false;
    }
    return false;
}

bool TDecoder::Decode_Data_Block(TVariableList &list, int32_t last_index, const uint8_t *data) const {
    size_t reused = 0;
    return Decode_Records<false>(*this, list, last_index, data, reused);
}

bool TDecoder::Refill_Data_Block(TVariableList &list, int32_t last_index, const uint8_t *data) const {
    size_t reused = 0;
    const bool complete = Decode_Records<true>(*this, list, last_index, data, reused);
    while (list.size() > reused) list.pop_back();
    // A list that grew by doubling gives back the room it will not use: a meter sends the
    // same records again and again, and a radio meter list lives as long as the scan.
    if (list.capacity() - list.size() > list.size() / 8) list.shrink_to_fit();
    return complete;
}

}  // namespace korvex
