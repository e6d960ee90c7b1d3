// Wireless scan state machine fuzz target, for both radio makes. The input is a program: the
// scan's mode and channel, then operations interleaved at will: the gateway's and the
// module's answers (their texts, the Radiocrafts prompt and table dump, raw bytes), radio
// telegrams of the module's length rule (new meters, or meters already in the list), a
// datagram from a stranger, keys handed in for any index, steps, the clock moved on or to
// the deadline, a stop, an abort or a failure that left the step (the engine loop's
// reaction), and runs of whole exchanges (a step, one chosen answer, a step, so many
// times) that carry a program through the module's long set-up and key loading in a few
// bytes. Bit 6 of the first byte makes the socket refuse to open. After the program the
// scan is aborted and run to its end with every exchange left to time out. The seeds of
// fuzz/seeds/fuzz_wireless_scan are written by fuzz/make_seeds.py. Checked on every input:
//   - the scan always ends;
//   - no read beyond the stored datagram (the rest of the answer buffer is poisoned);
//   - no record in the wireless list is ever left half filled, and each one is found by
//     its own identity;
//   - the host's callback names a record of the list and comes without the list's lock.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz_program.h"
#include "support/fake_environment.h"
#include "wireless/radiocrafts_dialogue.h"

namespace {

// ---- the adapter: everything this target knows of the engine -------------------------------

using Bytes = std::vector<uint8_t>;
const std::string Gateway = "127.0.0.2";
constexpr uint16_t Radio_Port = 4007;

korvex::TSlaveLists *Callback_Lists = nullptr;

void On_Meter(int32_t index) {
    // Taking the lock here also proves that the decoder released it before calling.
    std::unique_lock<std::mutex> lock(Callback_Lists->Wireless.Lock, std::try_to_lock);
    if (!lock.owns_lock()) std::abort();
    if (index < 0 || static_cast<size_t>(index) >= Callback_Lists->Wireless.Items.size()) std::abort();
}

struct Wireless_Rig {
    korvex::testing::FakeEngine fe{Gateway};
    korvex::TMBusScanDecode &e = *fe.engine;

    Wireless_Rig() { Callback_Lists = &fe.lists; }
    bool Start(int32_t mode, int32_t channel, bool remote_timeout, bool socket_fails) {
        if (fe.socket) fe.socket->activation_fails = socket_fails;
        korvex::wireless::TWirelessOptions options;
        options.Port_Wireless = Radio_Port;
        options.wMBusMode = mode;
        options.wMBusRadioChannel = channel;
        options.Add_TimeOut = remote_timeout ? korvex::Remote_TimeOut_Ms : 0;
        options.UpdateListWirelessSlave = &On_Meter;
        const bool ok = e.Start_Scan_Wireless(options, Gateway);
        Seal();
        return ok;
    }
    void Step() {
        e.Wireless().Step();
        Seal();
    }
    void Deliver(const Bytes &bytes, const std::string &sender, uint16_t port) {
        fuzz_program::Open(e.Link().Answer(), korvex::link::Ans_Array_Size);
        const Bytes copy = bytes;  // exactly the datagram: the sanitizer sees reads past it
        if (fe.socket->handler) fe.socket->handler(copy.data(), copy.size(), sender, port);
        Seal();
    }
    uint16_t Gateway_Port() const { return Radio_Port; }
    bool RadioCrafts() const {
        return dynamic_cast<const korvex::wireless::TRadioCraftsDialogue *>(e.Wireless().Dialogue()) != nullptr;
    }
    void Insert_Key(int32_t index, const uint8_t key[16]) {
        e.Insert_Wireless_Key(index, key);
        Seal();
    }
    size_t Meters() const {
        std::lock_guard<std::mutex> lock(fe.lists.Wireless.Lock);
        return fe.lists.Wireless.Items.size();
    }
    // The link-layer header bytes 2..9 of the meter at index (its application-layer identity).
    Bytes Identity(size_t index) const {
        std::lock_guard<std::mutex> lock(fe.lists.Wireless.Lock);
        const korvex::TSlave_wMBus &s = *fe.lists.Wireless.Items.at(index);
        const uint32_t a = static_cast<uint32_t>(s.ALA_Address);
        return {static_cast<uint8_t>(s.ALA_Manufacturer),
                static_cast<uint8_t>(s.ALA_Manufacturer >> 8),
                static_cast<uint8_t>(a),
                static_cast<uint8_t>(a >> 8),
                static_cast<uint8_t>(a >> 16),
                static_cast<uint8_t>(a >> 24),
                s.ALA_Version,
                s.ALA_DeviceType};
    }
    void Advance(uint32_t ms) { fe.clock.Advance(ms); }
    void Expire() { fe.clock.now = e.Link().Start_Send() + static_cast<uint32_t>(e.Link().TimeOut_Calc()) + 1; }
    void Stop() { e.Stop_Scan(); }
    void Step_Failed() {
        e.Wireless().Step_Failed();
        Seal();
    }
    void Abort() { e.Abort_Scan(); }
    bool In_Scan() const { return e.In_Scan(); }
    int32_t State() const { return e.Wireless().State(); }
    void Release() { fuzz_program::Open(e.Link().Answer(), korvex::link::Ans_Array_Size); }

    void Check_List() {
        std::lock_guard<std::mutex> lock(fe.lists.Wireless.Lock);
        const auto &list = fe.lists.Wireless;
        for (size_t i = 0; i < list.Items.size(); ++i) {
            const auto &s = list.Items[i];
            if (!s || s->ALA_Manu_str.size() != 3 || s->LLA_Manu_str.size() != 3) std::abort();
            if (s->RadioCrafts_Ind_Tab_Decript != -1 &&
                (s->RadioCrafts_Ind_Tab_Decript < 1 || s->RadioCrafts_Ind_Tab_Decript > 64))
                std::abort();
            const int32_t found = list.Find(s->ALA_Manufacturer, s->ALA_Address, s->ALA_Version, s->ALA_DeviceType);
            if (found < 0 || static_cast<size_t>(found) > i) std::abort();
            for (const auto &v : s->List_Var)
                if (!v || v->DIF.size() != 3 || v->DIF[0] != '$') std::abort();
        }
    }

private:
    void Seal() {
        fuzz_program::Poison_Tail(e.Link().Answer(), korvex::link::Ans_Array_Size,
                                  static_cast<int32_t>(e.Link().Answer_Length()));
    }
};

// ---- the program ------------------------------------------------------------------------------

Bytes Text(std::string_view t) { return Bytes(t.begin(), t.end()); }

const std::vector<Bytes> &Module_Answers() {
    static const std::vector<Bytes> answers = [] {
        std::vector<Bytes> a = {Text("\n\rConfiguration_Mode Enabled!\n\r"),
                                Text("\n\rConfiguration_Mode Disabled!\n\r"),
                                Text("\n\rTELIT\n\r"),
                                Text("\n\rRADIOCRAFTS\n\r"),
                                Text("OK\r"),
                                Bytes{0x3E},
                                Bytes{0x3E, 0x00},
                                Text("ERROR\r"),
                                Bytes{}};
        Bytes dump(256, 0x11);  // a Radiocrafts table dump and its prompt
        dump.push_back(0x3E);
        a.push_back(dump);
        return a;
    }();
    return answers;
}

// A telegram whose L-field agrees with its length for the module in use: L + 3 bytes from
// a Telit module, L + 1 from a Radiocrafts one.
Bytes Telegram(const Wireless_Rig &rig, Bytes after_l) {
    const size_t extra = rig.RadioCrafts() ? 0 : 2;
    while (after_l.size() < extra) after_l.push_back(0);
    if (after_l.size() > 255 + extra) after_l.resize(255 + extra);
    Bytes t = {static_cast<uint8_t>(after_l.size() - extra)};
    t.insert(t.end(), after_l.begin(), after_l.end());
    return t;
}

Bytes New_Meter_Telegram(const Wireless_Rig &rig, fuzz_program::Reader &in) {
    return Telegram(rig, in.Bytes(in.Byte()));
}

// A telegram of a meter of the list: its identity, then the C-field, CI and the rest.
Bytes Known_Meter_Telegram(const Wireless_Rig &rig, fuzz_program::Reader &in) {
    const size_t n = rig.Meters();
    if (n == 0) return New_Meter_Telegram(rig, in);
    const Bytes id = rig.Identity(in.Byte() % n);
    Bytes after_l = {in.Byte()};  // C-field
    after_l.insert(after_l.end(), id.begin(), id.end());
    for (uint8_t b : in.Bytes(in.Byte())) after_l.push_back(b);
    return Telegram(rig, std::move(after_l));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_program::Reader in(data, size);
    Wireless_Rig rig;
    const uint8_t flags = in.Byte();
    static const int32_t modes[] = {1, 5, 11, 15, 17};
    if (!rig.Start(modes[flags % 5], in.Byte(), (flags & 0x80) != 0, (flags & 0x40) != 0)) std::abort();

    for (int op = 0; op < 4096 && !in.Done(); ++op) {
        switch (in.Byte() % 12) {
            case 0: rig.Step(); break;
            case 1:
                rig.Deliver(Module_Answers()[in.Byte() % Module_Answers().size()], Gateway, rig.Gateway_Port());
                break;
            case 2: rig.Deliver(in.Bytes(in.Word() % 2100), Gateway, rig.Gateway_Port()); break;
            case 3: rig.Deliver(New_Meter_Telegram(rig, in), Gateway, rig.Gateway_Port()); break;
            case 4: rig.Deliver(Known_Meter_Telegram(rig, in), Gateway, rig.Gateway_Port()); break;
            case 5: {
                // A stranger: another address, or the gateway's address on another port.
                const Bytes t = New_Meter_Telegram(rig, in);
                if (in.Byte() & 1)
                    rig.Deliver(t, "127.0.0.3", rig.Gateway_Port());
                else
                    rig.Deliver(t, Gateway, static_cast<uint16_t>(rig.Gateway_Port() + 1 + in.Byte()));
                break;
            }
            case 6: {
                const int32_t index = static_cast<int32_t>(in.Byte()) - 2;  // also outside the list
                uint8_t key[16] = {};
                const Bytes k = in.Bytes(16);
                for (size_t i = 0; i < k.size(); ++i) key[i] = k[i];
                rig.Insert_Key(index, key);
                break;
            }
            case 7: rig.Advance(in.Word()); break;
            case 8: rig.Expire(); break;
            case 9:
                switch (in.Byte() % 3) {
                    case 0: rig.Abort(); break;
                    case 1: rig.Stop(); break;
                    default: rig.Step_Failed(); break;
                }
                break;
            case 10: {
                const int n = in.Byte() % 8;
                for (int i = 0; i < n; ++i) rig.Step();
                break;
            }
            default: {
                // Whole exchanges: the sending step, the answer, the judging step. A step
                // that neither sends nor judges (a counter, a state without a wait) takes
                // one of the two steps, so the runs stay in time with the dialogue.
                const Bytes &answer = Module_Answers()[in.Byte() % Module_Answers().size()];
                const int n = in.Byte();
                for (int i = 0; i < n; ++i) {
                    rig.Step();
                    rig.Deliver(answer, Gateway, rig.Gateway_Port());
                    rig.Step();
                }
                break;
            }
        }
        rig.Check_List();
    }

    rig.Abort();
    int steps = 0;
    while (rig.In_Scan()) {
        if (++steps > 2000) std::abort();  // the scan does not end
        const int32_t before = rig.State();
        rig.Step();
        if (rig.State() == before) rig.Expire();
        rig.Check_List();
    }
    rig.Release();
    return 0;
}
