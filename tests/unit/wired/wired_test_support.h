// Stepping the wired scan: an engine on the fake clock and socket, the host's callback
// recorded into a global vector, RSP_UD frames built from their fields, and a small bus
// that answers every request the way a gateway with some slaves behind it would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wired_rig.h"
#include "wired/request_frames.h"
#include "wired/wired_scan.h"

namespace korvex::testing {

inline const std::string Gateway = "192.168.1.50";
inline const std::string Ans_Enabled = "\n\rAnalyzer_Mode Enabled!\n\r";
inline const std::string Ans_Disabled = "\n\rAnalyzer_Mode Disabled!\n\r";
inline const std::string No_Slave = "NO_SLAVE\n\r";

using Bytes = std::vector<uint8_t>;

// ---- the host's callback -------------------------------------------------------------------

struct Report {
    int32_t Event, Address, Found, Kind;
    bool operator==(const Report &) const = default;
};
inline void PrintTo(const Report &r, std::ostream *os) {
    *os << "{" << r.Event << "," << r.Address << "," << r.Found << "," << r.Kind << "}";
}

inline std::vector<Report> &Reports() {
    static std::vector<Report> reports;
    return reports;
}
inline void Record_Report(int32_t event, int32_t address, int32_t found, int32_t kind) {
    Reports().push_back({event, address, found, kind});
}

// ---- frames ---------------------------------------------------------------------------------

// One data record: 4-byte integer volume.
inline Bytes Volume_Record(uint32_t value) {
    return {0x04,
            0x13,
            static_cast<uint8_t>(value),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}
// The same, then DIF 0x1F: more records follow in a further telegram.
inline Bytes Volume_Record_More(uint32_t value) {
    Bytes b = Volume_Record(value);
    b.push_back(0x1F);
    return b;
}

// RSP_UD long frame with the fixed data header of CI 0x72.
inline Bytes Rsp_Ud(uint8_t address, uint32_t id_bcd, const Bytes &block, uint16_t manufacturer = 0x2C2D,
                    uint8_t version = 0x01, uint8_t medium = 0x07, uint8_t status = 0x00) {
    Bytes f = {0x68,
               0,
               0,
               0x68,
               0x08,
               address,
               0x72,
               static_cast<uint8_t>(id_bcd),
               static_cast<uint8_t>(id_bcd >> 8),
               static_cast<uint8_t>(id_bcd >> 16),
               static_cast<uint8_t>(id_bcd >> 24),
               static_cast<uint8_t>(manufacturer),
               static_cast<uint8_t>(manufacturer >> 8),
               version,
               medium,
               0x01,
               status,
               0x00,
               0x00};
    for (uint8_t b : block) f.push_back(b);  // (insert() trips a false array-bounds warning of GCC 12)
    const uint8_t l = static_cast<uint8_t>(f.size() - 4);
    f[1] = f[2] = l;
    unsigned sum = 0;
    for (size_t i = 4; i < f.size(); ++i) sum += f[i];
    f.push_back(static_cast<uint8_t>(sum));
    f.push_back(0x16);
    return f;
}

inline Bytes Text_Bytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

// ---- the engine under test --------------------------------------------------------------------

struct ScanOptions {
    TScanType type = saPrimaryAddress;
    int32_t baud = 2400;
    bool app_reset = false;
    bool snd_nke = false;
    int32_t cut_after = 3;
    bool fix_c_field = false;
    uint8_t fix_c_field_value = 0;
    bool remote_timeout = false;
};

// The options as the interface hands them over: a remote gateway adds 10000 ms.
inline wired::TWiredOptions Wired_Options(const ScanOptions &o = {}, TUpdateSlaveList callback = &Record_Report) {
    wired::TWiredOptions w;
    w.ScanType = o.type;
    w.Baudrate = o.baud;
    w.App_Reset = o.app_reset;
    w.SND_NKE = o.snd_nke;
    w.Cut_After = o.cut_after;
    w.Fix_C_Field = o.fix_c_field;
    w.Fix_C_Field_Value = o.fix_c_field_value;
    w.Add_TimeOut = o.remote_timeout ? Remote_TimeOut_Ms : 0;
    w.Update_Slave_List = callback;
    return w;
}

// Moves the clock to just after the running exchange's deadline.
inline void Expire(FakeEngine &fe) {
    fe.clock.now = fe.engine->Link().Start_Send() + static_cast<uint32_t>(fe.engine->Link().TimeOut_Calc()) + 1;
}

class WiredScanTest : public ::testing::Test {
protected:
    FakeEngine fe;
    TWiredRig &e = *fe.engine;

    void SetUp() override { Reports().clear(); }

    FakeSocket &Socket() { return *fe.socket; }
    FakeClock &Clock() { return fe.clock; }
    const wired::TWiredScan &W() { return e.Wired(); }
    link::TGatewayLink &Link() { return e.Link(); }

    void Start(const ScanOptions &o = {}) { ASSERT_TRUE(e.Start_Scan(Wired_Options(o), Gateway)); }
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) e.Wired().Step();
    }
    void Answer(const Bytes &bytes) { Socket().Deliver(bytes, Gateway); }
    void Answer(const std::string &text) { Socket().Deliver_Text(text, Gateway); }
    size_t Sent_Count() { return Socket().sent.size(); }
    const SentDatagram &Last_Sent() { return Socket().sent.back(); }
    void Expire() { testing::Expire(fe); }

    // Start, analyzer mode confirmed: the machine stands at state 2 or 100.
    void Start_Confirmed(const ScanOptions &o = {}) {
        Start(o);
        Step();  // 0: enable command
        Answer(Ans_Enabled);
        Step();  // 1: confirmed
    }
    // From state 2: the begin report and the broadcast SND_NKE, left to time out.
    void Through_Broadcast() {
        Step();  // 2
        Expire();
        Step();  // 3
    }
    // Polls the next primary address, which does not answer (state 4 to 10 and back to 4).
    void Empty_Address() {
        Step();  // 4
        Step();  // 9
        Expire();
        Step();  // 10
    }
    // From state 4 at the start: every address polled and found empty, back at state 4
    // with address 250 the last one polled.
    void Through_All_Addresses() {
        for (int32_t a = 0; a <= wired::Last_Primary; ++a) Empty_Address();
        ASSERT_EQ(W().State(), wired::Primary_Next);
        ASSERT_EQ(W().ID_Dev_Primary(), wired::Last_Primary);
    }
    // The closing states with the disable command confirmed at once.
    void Close_Confirmed() {
        ASSERT_EQ(W().State(), wired::Close);
        Step();  // 200
        Step();  // 201
        Answer(Ans_Disabled);
        Step();  // 202
        Step();  // 203
    }
};

// ---- a bus behind the gateway -------------------------------------------------------------------

struct BusSlave {
    uint8_t primary;
    uint32_t id_bcd;
    std::vector<Bytes> telegrams;  // data blocks, one per telegram
};

// Answers the requests of a scan as a gateway would: the analyzer-mode texts, E5 for
// SND_NKE and application reset to an existing slave, the selection rules of secondary
// addressing (E5 for one match, a garbled answer for several, "NO_SLAVE" for none), and the
// telegrams of the selected or addressed slave in turn. Silent for empty primary addresses.
class FakeBus {
public:
    std::vector<BusSlave> slaves;
    bool confirm_disable = true;
    std::vector<Bytes> selections;  // every selection frame seen

    std::optional<Bytes> Answer(const Bytes &request) {
        const std::string text(request.begin(), request.end());
        if (text == "Korvex_Enable_Analyzer_Mode") return Text_Bytes(Ans_Enabled);
        if (text == "Korvex_Disable_Analyzer_Mode") {
            if (confirm_disable) return Text_Bytes(Ans_Disabled);
            return std::nullopt;
        }
        if (request.size() == 5 && request[0] == 0x10) {
            const uint8_t c = request[1], a = request[2];
            if (c == 0x40) {
                if (a == 253) selected_ = -1;
                read_.assign(slaves.size(), 0);
                return Slave_At(a) >= 0 ? std::optional<Bytes>(Bytes{0xE5}) : std::nullopt;
            }
            const int32_t s = Slave_At(a);
            if (s < 0) return std::nullopt;
            BusSlave &slave = slaves[static_cast<size_t>(s)];
            read_.resize(slaves.size(), 0);
            const size_t n = read_[static_cast<size_t>(s)]++ % slave.telegrams.size();
            return Rsp_Ud(a == 253 ? slave.primary : a, slave.id_bcd, slave.telegrams[n]);
        }
        if (request.size() == 17 && request[6] == 0x52) {
            selections.push_back(request);
            std::vector<int32_t> matches;
            for (size_t i = 0; i < slaves.size(); ++i)
                if (Matches(request, slaves[i].id_bcd)) matches.push_back(static_cast<int32_t>(i));
            if (matches.empty()) return Text_Bytes(No_Slave);
            if (matches.size() > 1) return Bytes{0xE5, 0xE5, 0x13};
            selected_ = matches[0];
            read_.assign(slaves.size(), 0);
            return Bytes{0xE5};
        }
        if (request.size() == 9 && request[6] == 0x50)
            return Slave_At(request[5]) >= 0 ? std::optional<Bytes>(Bytes{0xE5}) : std::nullopt;
        return std::nullopt;
    }

    // The identification digits of a selection, most significant first; 'F' for a wildcard.
    static std::string Pattern(const Bytes &selection) {
        std::string p;
        for (int i = 10; i >= 7; --i) {
            for (int shift : {4, 0}) {
                const int nibble = (selection[static_cast<size_t>(i)] >> shift) & 0x0F;
                p += nibble == 0x0F ? 'F' : static_cast<char>('0' + nibble);
            }
        }
        return p;
    }

private:
    int32_t selected_ = -1;
    std::vector<int> read_;

    int32_t Slave_At(uint8_t a) const {
        if (a == 253) return selected_;
        if (a == 255) return slaves.empty() ? -1 : 0;
        for (size_t i = 0; i < slaves.size(); ++i)
            if (slaves[i].primary == a) return static_cast<int32_t>(i);
        return -1;
    }
    static bool Matches(const Bytes &sel, uint32_t id) {
        for (int byte = 0; byte < 4; ++byte) {
            for (int shift : {0, 4}) {
                const int want = (sel[7 + static_cast<size_t>(byte)] >> shift) & 0x0F;
                const int have = (id >> (8 * byte + shift)) & 0x0F;
                if (want != 0x0F && want != have) return false;
            }
        }
        return true;
    }
};

// Runs the scan against the bus: after each step that sent something the bus's answer is
// delivered; a waiting step that stays where it is is left to time out. Ends with the scan,
// or as soon as `stop` holds after a step. Returns the number of steps taken.
template <class Responder>
int Run_Until(FakeEngine &fe, Responder &&answer, const std::function<bool()> &stop, int max_steps = 100000) {
    TWiredRig &e = *fe.engine;
    int steps = 0;
    size_t seen = fe.socket->sent.size();
    while (e.In_Scan() && steps < max_steps) {
        const wired::TWiredState before = e.Wired().State();
        e.Wired().Step();
        ++steps;
        if (fe.socket->sent.size() > seen) {
            seen = fe.socket->sent.size();
            if (std::optional<Bytes> reply = answer(fe.socket->sent.back().bytes)) fe.socket->Deliver(*reply, Gateway);
        } else if (e.Wired().State() == before) {
            Expire(fe);
        }
        if (stop && stop()) break;
    }
    return steps;
}

inline int Run_Against(FakeEngine &fe, FakeBus &bus, int max_steps = 100000) {
    return Run_Until(
        fe, [&bus](const Bytes &request) { return bus.Answer(request); }, nullptr, max_steps);
}

// Answers the secondary search so that it walks a given path: the selection of level k
// collides when its digits are path[0..k], every other selection finds no slave. The
// analyzer-mode commands are confirmed, the resets left unanswered.
inline std::optional<Bytes> Walk_Path(const std::vector<int32_t> &path, const Bytes &request) {
    const std::string text(request.begin(), request.end());
    if (text == "Korvex_Enable_Analyzer_Mode") return Text_Bytes(Ans_Enabled);
    if (text == "Korvex_Disable_Analyzer_Mode") return Text_Bytes(Ans_Disabled);
    if (request.size() != 17 || request[6] != 0x52) return std::nullopt;
    const std::string pattern = FakeBus::Pattern(request);
    const size_t level = pattern.find('F') == std::string::npos ? pattern.size() - 1 : pattern.find('F') - 1;
    if (level >= path.size()) return Text_Bytes(No_Slave);
    for (size_t k = 0; k <= level; ++k)
        if (pattern[k] != static_cast<char>('0' + path[k])) return Text_Bytes(No_Slave);
    return Bytes{0xE5, 0xE5, 0x13};
}

}  // namespace korvex::testing
