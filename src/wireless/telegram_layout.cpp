// The CI table of the wireless telegram decoder: addresses, transport headers, data block
// starts, security mode positions, and the decision which blocks are decoded.
#include "wireless/telegram_layout.h"

namespace korvex::wireless {

namespace {

constexpr int32_t CI_At = 10;
constexpr uint8_t Filler = 0x2F;

TAddress Read_Address(const uint8_t *b, int32_t id_at, int32_t manufacturer_at, int32_t version_at) {
    TAddress a;
    a.Address = static_cast<int32_t>(uint32_t{b[id_at]} | (uint32_t{b[id_at + 1]} << 8) |
                                     (uint32_t{b[id_at + 2]} << 16) | (uint32_t{b[id_at + 3]} << 24));
    a.Manufacturer = static_cast<uint16_t>(b[manufacturer_at] | (b[manufacturer_at + 1] << 8));
    a.Version = b[version_at];
    a.DeviceType = b[version_at + 1];
    return a;
}

// Position of the inner CI after an extended link layer, by the outer CI.
int32_t Inner_CI_At(uint8_t ci) {
    switch (ci) {
        case 0x8C: return 13;
        case 0x8D: return 19;
        case 0x8F: return 27;
        default: return -1;
    }
}

// Data block start and mode position after a transport header that begins at `at`.
void Set_Transport(TTelegramLayout &t, uint8_t tpl_ci, int32_t at) {
    switch (tpl_ci) {
        case 0x78:
            t.Data_Start = at;
            t.Always = true;
            break;  // no transport header
        case 0x7A:
            t.Data_Start = at + 4;
            t.Mode_At = at + 3;
            break;  // ACC, status, CW
        case 0x72:
            t.Data_Start = at + 12;
            t.Mode_At = at + 11;
            break;  // address, ACC, status, CW
        default: break;
    }
}

bool Is_Filler_Pair(const uint8_t *b, const TTelegramLayout &t, int32_t at) {
    return at + 1 <= t.End && b[at] == Filler && b[at + 1] == Filler;
}

}  // namespace

TTelegramLayout Read_Layout(const uint8_t *b, int32_t n) {
    TTelegramLayout t;
    t.End = n - 3;
    if (b == nullptr || t.End < CI_At) return t;
    t.CI = b[CI_At];
    t.Link = Read_Address(b, 4, 2, 8);

    // The identity: only CI 0x72 carries a long transport header, with the meter's own
    // address, right after the CI. Every other CI is filed under the link-layer address:
    // after CI 0x78 come the data records, after 0x8E/0x8F extended link-layer fields,
    // after a manufacturer CI the maker's payload, none of which names the meter.
    if (t.CI == 0x72) {
        if (t.End < 18) return t;  // the identity itself lies outside the telegram
        t.Application = Read_Address(b, 11, 15, 17);
    } else {
        t.Application = t.Link;
    }
    t.Usable = true;

    if (const int32_t inner_at = Inner_CI_At(t.CI); inner_at >= 0 && inner_at <= t.End) t.Inner_CI = b[inner_at];

    switch (t.CI) {
        case 0x7A: Set_Transport(t, 0x7A, 11); break;
        case 0x72:
            Set_Transport(t, 0x72, 11);
            t.Mode_At = -1;  // the configuration word is not consulted here
            t.Plain_72 = true;
            break;
        case 0x8C:
            if (t.Inner_CI >= 0) Set_Transport(t, static_cast<uint8_t>(t.Inner_CI), 14);
            break;
        case 0x8D:
            if (t.Inner_CI >= 0) Set_Transport(t, static_cast<uint8_t>(t.Inner_CI), 20);
            break;
        default: break;  // 0x78 straight after the link layer, 0x8E, 0x8F and others: not decoded
    }
    return t;
}

bool Leaves_Record_Untouched(const TTelegramLayout &t) {
    if (t.CI != 0x8D && t.CI != 0x8F) return false;
    return t.Inner_CI != 0x72 && t.Inner_CI != 0x78 && t.Inner_CI != 0x7A;
}

bool Qualifies_For_Decryption(const uint8_t *b, const TTelegramLayout &t) {
    if (!t.Usable || t.CI != 0x8C || t.Inner_CI != 0x7A || t.End < 19) return false;
    if ((b[17] & 0x05) != 0x05) return false;
    return b[18] != Filler && b[19] != Filler;
}

void Mode5_IV(const uint8_t *b, uint8_t iv[16]) {
    for (int i = 0; i < 8; ++i) iv[i] = b[2 + i];
    for (int i = 8; i < 16; ++i) iv[i] = b[14];
}

int32_t Mode5_Length(const uint8_t *b) { return 16 * (b[16] >> 4); }

namespace {

TRadioJudgement Verdict(TRadioJudgement j, TRadioVerdict v, TRadioDetail d = TRadioDetail::None) {
    j.Verdict = v;
    j.Detail = d;
    return j;
}

// Why a telegram without a decoded data block has none.
TRadioJudgement Judge_Undecoded_Layout(const uint8_t *b, const TTelegramLayout &t, TRadioJudgement j) {
    using D = TRadioDetail;
    constexpr auto Layout = TRadioVerdict::Unsupported_Layout;
    switch (t.CI) {
        case 0x78: return Verdict(j, Layout, D::Ci78_Without_Header);
        case 0x8C:
        case 0x8D:
            if (t.Inner_CI < 0) return Verdict(j, TRadioVerdict::Incomplete, D::Headers_Cut);
            // The session number's top three bits: how the extended link layer encrypts.
            if (t.CI == 0x8D && t.End >= 16 && (b[16] >> 5) != 0) return Verdict(j, Layout, D::Ell_Encrypted);
            return Verdict(j, Layout, D::Inner_Ci);
        case 0x8E:
        case 0x8F: return Verdict(j, Layout, D::Ell_Not_Decoded);
        default:
            if (t.CI >= 0xA0 && t.CI <= 0xB7) return Verdict(j, Layout, D::Manufacturer_Ci);
            return Verdict(j, Layout, D::Other_Ci);
    }
}

}  // namespace

TRadioJudgement Judge_Telegram(const uint8_t *b, const TTelegramLayout &t, bool key_given) {
    TRadioJudgement j;
    j.CI = t.CI;
    j.Inner_CI = static_cast<int16_t>(t.Inner_CI);
    if (!t.Usable) return Verdict(j, TRadioVerdict::Incomplete, TRadioDetail::Headers_Cut);
    if (t.Data_Start < 0) return Judge_Undecoded_Layout(b, t, j);
    if (!t.Headers_Complete()) return Verdict(j, TRadioVerdict::Incomplete, TRadioDetail::Headers_Cut);
    if (t.Always) return Verdict(j, TRadioVerdict::Decoded);

    // The configuration word's high byte sits just before the data block; its low five bits
    // are the security mode. CI 0x72 is judged by its 2F 2F alone, the mode only tells why not.
    const int32_t mode_at = t.Plain_72 ? t.Data_Start - 1 : t.Mode_At;
    if (mode_at < 0) return Verdict(j, TRadioVerdict::Unsupported_Layout, TRadioDetail::Other_Ci);
    j.Security_Mode = static_cast<int8_t>(b[mode_at] & 0x1F);
    const bool filler = Is_Filler_Pair(b, t, t.Data_Start);
    const int mode = b[mode_at] & 0x0F;
    const TRadioVerdict encrypted = key_given ? TRadioVerdict::Wrong_Key : TRadioVerdict::No_Key;
    if (t.Plain_72) {
        if (filler) return Verdict(j, TRadioVerdict::Decoded);
        if (j.Security_Mode == 5) return Verdict(j, encrypted);
        if (j.Security_Mode == 0)
            return Verdict(j, TRadioVerdict::Unsupported_Layout, TRadioDetail::Ci72_Without_Filler);
        return Verdict(j, TRadioVerdict::Unsupported_Security);
    }
    if (mode == 0) return Verdict(j, TRadioVerdict::Decoded);
    if (mode == 5) return Verdict(j, filler ? TRadioVerdict::Decoded : encrypted);
    return Verdict(j, TRadioVerdict::Unsupported_Security);
}

double Days_Since_1899(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    // Days from the civil date, counted from 1 March of year 0 (proleptic Gregorian).
    auto days_from_civil = [](int64_t y, int64_t m, int64_t d) {
        y -= m <= 2;
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe;
    };
    const int64_t days = days_from_civil(year, month, day) - days_from_civil(1899, 12, 30);
    const double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond;
    return static_cast<double>(days) + ms / 86400000.0;
}

}  // namespace korvex::wireless
