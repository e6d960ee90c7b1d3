// The value information of one data record: the primary VIF, the extension table that
// VIF 0xFD or 0xFB selects, and the chain of combinable VIFEs build the description, the
// type codes and the scaling of the value; date/time codes and the plain-text VIF give a
// text instead of a number.
#include <algorithm>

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

void TDecoder::Decode_Value_Info(uint8_t vif, uint8_t first_vife, uint8_t data_field, uint8_t lvar,
                                 int32_t nbyte, TVariable_MBus &var) {
    // Description and text value are built straight in the variable's strings so that
    // their buffers are reused from one record to the next.
    Text &description = var.Desc_Type_Data;
    Text &text_value = var.ValueStr;
    text_value.clear();

    long double value = Raw_Value(data_field, lvar);
    int type_code = -1;
    int extension_code = -1;

    // Primary VIF.
    const uint8_t c = vif & 0x7F;
    const Value_Info_Row &primary = value_info::Primary_Row(c);
    description.assign(primary.text);
    type_code = primary.code;
    if (primary.exponent) value = Scaled(value, primary.exponent(c));
    if (primary.effect == Effect::Date_Time) {
        description.assign(value_info::Date_Time_Description(data_field));
        text_value = Date_Time_Text(data_field);
    } else if (primary.effect == Effect::Plain_Text) {
        const int32_t length = std::clamp<int32_t>(nbyte, 0, sizeof App_Data_Val);
        text_value.assign(reinterpret_cast<const char *>(App_Data_Val), static_cast<size_t>(length));
    }

    // VIFE chain start: j is the index into App_Vife_Val, -1 for no chain.
    int j = ((vif & 0x80) && vif != 0xFE && vif != 0xFF) ? 0 : -1;

    // Extension tables: the first VIFE selects the quantity and the chain continues after it.
    if (vif == 0xFD || vif == 0xFB) {
        const uint8_t v = first_vife & 0x7F;
        const Value_Info_Row &row =
            vif == 0xFD ? value_info::Extension_FD_Row(v) : value_info::Extension_FB_Row(v);
        description.assign(row.text);
        extension_code = row.code;
        if (row.exponent) value = Scaled(value, row.exponent(v));
        j = (first_vife & 0x80) ? 1 : -1;
    }

    // Combinable VIFEs; j never leaves 0..9.
    while (j >= 0) {
        const uint8_t v = App_Vife_Val[j] & 0x7F;
        const Value_Info_Row &row = value_info::Combinable_Vife_Row(v);
        description.append(row.text);
        if (extension_code < 0) extension_code = row.code;
        if (row.exponent) value = Scaled(value, row.exponent(v));
        if (row.effect == Effect::Limit_Date) {
            text_value.clear();
            if (data_field == 2 || data_field == 4) text_value = Date_Time_Text(data_field);
        } else if (row.effect == Effect::Phase && j <= 8) {
            ++j;  // the phase VIFE is consumed with its extension
            description.append(value_info::Phase_Remark(App_Vife_Val[j] & 0x7F));
        }
        if ((App_Vife_Val[j] & 0x80) && j < 9)
            ++j;
        else
            j = -1;
    }

    var.type_data = type_code < 0 ? 65535 : static_cast<uint16_t>(type_code);
    var.Type_Data_Vife = extension_code < 0 ? 0 : extension_code;
    if (text_value.empty()) text_value = Number_Text(value);
}

}  // namespace korvex
