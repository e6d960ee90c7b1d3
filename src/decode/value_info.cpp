// The value information of one data record: the primary VIF, the extension table that
// VIF 0xFD or 0xFB selects, and the chain of combinable VIFEs build the description, the
// type codes and the scaling of the value; date/time codes and the plain-text VIF give a
// text instead of a number.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "decode/decoder.h"
#include "decode/value_info_tables.h"

namespace korvex {

namespace {

using value_info::Effect;
using value_info::Value_Info_Row;

constexpr int kMaxExactPower = 27;  // 5^27 < 2^64: every power up to here is exact

constexpr auto Build_Powers() {
    struct Powers {
        long double up[kMaxExactPower + 1];
        long double down[kMaxExactPower + 1];
    } powers{};
    long double p = 1.0L;
    for (int e = 0; e <= kMaxExactPower; ++e) {
        powers.up[e] = p;
        powers.down[e] = 1.0L / p;
        p *= 10.0L;
    }
    return powers;
}
constexpr auto kPowers = Build_Powers();

// Descriptions with VIFE remarks: each combination of table wordings is put together once
// and kept, like the wordings themselves, for the life of the process, so that a record
// refers to it instead of holding a copy. Meters send few combinations; the table takes at
// most Limit of them, and a description beyond that is copied into its record. Readers
// find an entry without a lock: entries are complete before they are published and are
// never changed or freed.
// A part of a description: a wording, left uninitialised in arrays until it is set.
struct Part {
    const char *data;
    size_t size;
};

class Composed_Wordings {
public:
    static constexpr size_t Max_Parts = 24;  // more than the 21 parts a description can have

    // The wordings parts[0 .. count) put together, or an empty view when the table is full.
    std::string_view Find_Or_Add(const Part *parts, size_t count) {
        const uint64_t hash = Hash(parts, count);
        if (const Entry *e = Find(hash, parts, count)) return e->text;
        std::lock_guard<std::mutex> lock(adding_);
        if (const Entry *e = Find(hash, parts, count)) return e->text;
        if (added_ == Limit) return {};
        auto *e = new Entry;
        e->hash = hash;
        e->count = count;
        for (size_t k = 0; k < count; ++k) {
            e->parts[k] = parts[k];
            e->text.append(parts[k].data, parts[k].size);
        }
        size_t i = hash & (Slots - 1);
        while (slots_[i].load(std::memory_order_relaxed) != nullptr) i = (i + 1) & (Slots - 1);
        slots_[i].store(e, std::memory_order_release);
        ++added_;
        return e->text;
    }

private:
    struct Entry {
        uint64_t hash = 0;
        size_t count = 0;
        Part parts[Max_Parts];
        std::string text;
    };
    static constexpr size_t Slots = 2048;
    static constexpr size_t Limit = Slots / 2;

    static uint64_t Hash(const Part *parts, size_t count) {
        uint64_t h = 0x9E3779B97F4A7C15ULL ^ count;
        for (size_t k = 0; k < count; ++k) {
            h ^= reinterpret_cast<uintptr_t>(parts[k].data) + parts[k].size;
            h *= 0xFF51AFD7ED558CCDULL;
            h ^= h >> 29;
        }
        return h;
    }
    // The same wordings: the same characters at the same place, as table rows are.
    const Entry *Find(uint64_t hash, const Part *parts, size_t count) const {
        for (size_t i = hash & (Slots - 1);; i = (i + 1) & (Slots - 1)) {
            const Entry *e = slots_[i].load(std::memory_order_acquire);
            if (e == nullptr) return nullptr;
            if (e->hash != hash || e->count != count) continue;
            bool same = true;
            for (size_t k = 0; k < count && same; ++k)
                same = e->parts[k].data == parts[k].data && e->parts[k].size == parts[k].size;
            if (same) return e;
        }
    }

    std::atomic<const Entry *> slots_[Slots] = {};
    std::mutex adding_;
    size_t added_ = 0;
};

// Never destroyed: records of a worker thread may still refer to it while the process ends.
Composed_Wordings &The_Composed_Wordings() {
    static Composed_Wordings *table = new Composed_Wordings;
    return *table;
}

// A description with remarks this short is copied into its record rather than looked up.
constexpr size_t Copied_Description_Length = 4;

// The parts of a description, all of them table wordings of static storage duration. A
// description has a first wording and at most two remarks for each of the ten VIFEs a
// record can carry (the VIFE's own and a phase remark), which Max_Parts covers.
class Description_Parts {
public:
    void Set(std::string_view first) {
        parts_[0] = {first.data(), first.size()};
        count_ = 1;
        length_ = first.size();
    }
    void Append(std::string_view part) {
        if (part.empty() || count_ == Composed_Wordings::Max_Parts) return;  // the latter cannot happen, see above
        parts_[count_++] = {part.data(), part.size()};
        length_ += part.size();
    }
    template <class Text>
    void Store(Text &text) const {
        if (count_ == 1) {
            text.Set_Table_Wording(TFixedWording::Kept_For_Program({parts_[0].data, parts_[0].size}));
            return;
        }
        if (length_ > Copied_Description_Length) {
            if (const std::string_view composed = The_Composed_Wordings().Find_Or_Add(parts_, count_);
                !composed.empty()) {
                text.Set_Table_Wording(TFixedWording::Kept_For_Program(composed));
                return;
            }
        }
        char *out = text.Prepare(length_);
        for (size_t k = 0; k < count_; ++k) {
            if (parts_[k].size == 0) continue;
            std::memcpy(out, parts_[k].data, parts_[k].size);
            out += parts_[k].size;
        }
    }

private:
    Part parts_[Composed_Wordings::Max_Parts];
    size_t count_ = 0;
    size_t length_ = 0;
};

// value * 10^e; a negative e multiplies by 1 / 10^|e|.
long double Scaled(long double value, int e) {
    const int magnitude = e < 0 ? -e : e;
    long double factor;
    if (magnitude <= kMaxExactPower) {
        factor = e < 0 ? kPowers.down[magnitude] : kPowers.up[magnitude];
    } else {  // no table asks for this much; kept finite-time and defined all the same
        long double p = 1.0L;
        for (int k = 0; k < magnitude; ++k) p *= 10.0L;
        factor = e < 0 ? 1.0L / p : p;
    }
    return value * factor;
}

}  // namespace

void TDecoder::Decode_Value_Info(const TRecordBytes &record, uint8_t vif, uint8_t first_vife, uint8_t data_field,
                                 uint8_t lvar, int32_t nbyte, TVariable_MBus &var) const {
    const uint8_t *App_Data_Val = record.Data;
    const uint8_t *App_Vife_Val = record.Vife;
    // Every part of the description is a table wording. A description of one part is only
    // referenced; one with VIFE remarks is put together on the stack and copied in once.
    Description_Parts description;
    // The value text, when it is not the number: a date/time or the plain-text bytes.
    char value_text[sizeof record.Data];
    static_assert(sizeof value_text >= TRecordText::Buffer_Readable &&
                  Number_Text_Capacity >= TRecordText::Buffer_Readable);
    size_t value_length = 0;

    // Every data field but the 32-bit real gives a whole number, and every scaling step is a
    // power of ten: such a value is also kept as its whole number and decimal exponent,
    // which give its text without the long double.
    const bool whole_value = data_field != 5;
    const int64_t whole = whole_value ? Raw_Whole(record, data_field, lvar) : 0;
    long double value = whole_value ? static_cast<long double>(whole) : Raw_Value(record, data_field, lvar);
    int decimal_exponent = 0;
    auto scale = [&](int e) {
        value = Scaled(value, e);
        decimal_exponent += e;
    };
    int type_code = -1;
    int extension_code = -1;

    // Primary VIF.
    const uint8_t c = vif & 0x7F;
    const Value_Info_Row &primary = value_info::Primary_Row(c);
    description.Set(primary.text);
    type_code = primary.code;
    if (primary.exponent) scale(primary.exponent(c));
    if (primary.effect == Effect::Date_Time) {
        description.Set(value_info::Date_Time_Description(data_field));
        value_length = Write_Date_Time_Text(record, data_field, value_text);
    } else if (primary.effect == Effect::Plain_Text) {
        const int32_t length = std::clamp<int32_t>(nbyte, 0, sizeof record.Data);
        value_length = static_cast<size_t>(length);
        std::memcpy(value_text, App_Data_Val, value_length);
    }

    // VIFE chain start: j is the index into App_Vife_Val, -1 for no chain.
    int j = ((vif & 0x80) && vif != 0xFE && vif != 0xFF) ? 0 : -1;

    // Extension tables: the first VIFE selects the quantity and the chain continues after it.
    if (vif == 0xFD || vif == 0xFB) {
        const uint8_t v = first_vife & 0x7F;
        const Value_Info_Row &row = vif == 0xFD ? value_info::Extension_FD_Row(v) : value_info::Extension_FB_Row(v);
        description.Set(row.text);
        extension_code = row.code;
        if (row.exponent) scale(row.exponent(v));
        j = (first_vife & 0x80) ? 1 : -1;
    }

    // Combinable VIFEs; j never leaves 0..9.
    while (j >= 0) {
        const uint8_t v = App_Vife_Val[j] & 0x7F;
        const Value_Info_Row &row = value_info::Combinable_Vife_Row(v);
        description.Append(row.text);
        if (extension_code < 0) extension_code = row.code;
        if (row.exponent) scale(row.exponent(v));
        if (row.effect == Effect::Limit_Date) {
            value_length = 0;
            if (data_field == 2 || data_field == 4) value_length = Write_Date_Time_Text(record, data_field, value_text);
        } else if (row.effect == Effect::Phase && j <= 8) {
            ++j;  // the phase VIFE is consumed with its extension
            description.Append(value_info::Phase_Remark(App_Vife_Val[j] & 0x7F));
        }
        if ((App_Vife_Val[j] & 0x80) && j < 9)
            ++j;
        else
            j = -1;
    }

    var.type_data = type_code < 0 ? 65535 : static_cast<uint16_t>(type_code);
    var.Type_Data_Vife = extension_code < 0 ? 0 : extension_code;
    description.Store(var.Desc_Type_Data);
    if (value_length == 0) {
        char number[Number_Text_Capacity];
        size_t length = whole_value ? Write_Decimal_Text(whole, decimal_exponent, number) : 0;
        if (length == 0) length = Write_Number_Text(value, number);
        var.ValueStr.Assign_From_Buffer(number, length);
    } else {
        var.ValueStr.Assign_From_Buffer(value_text, value_length);
    }
}

}  // namespace korvex
