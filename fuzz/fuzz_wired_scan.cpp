// Wired scan state machine fuzz target. The input is a program: the scan's options, then
// operations (a datagram from the gateway, raw or as a long frame around fuzzer bytes, or
// one of its texts; a datagram from a stranger; a step; the clock moved on or to the
// deadline; a stop or an abort). After the program the scan is aborted and run to its end
// with every exchange left to time out. Checked on every input:
//   - the scan always ends (within a bound of steps that no real end phase comes near);
//   - no read beyond the stored datagram (the rest of the answer buffer is poisoned);
//   - no record in the wired list is ever left half filled.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz_program.h"
#include "support/fake_environment.h"

namespace {

// ---- the adapter: everything this target knows of the engine -------------------------------

using Bytes = std::vector<uint8_t>;
const std::string Gateway = "127.0.0.2";

struct Wired_Rig {
    korvex::testing::FakeEngine fe{Gateway};
    korvex::TMBusScanDecode &e = *fe.engine;

    struct Options {
        bool primary, app_reset, snd_nke, fix_c_field, remote_timeout;
        uint8_t fix_c_value;
        int32_t cut_after, baud;
    };
    bool Start(const Options &o) {
        korvex::wired::TWiredOptions options;
        options.ScanType = o.primary ? korvex::saPrimaryAddress : korvex::saSecondaryAddress;
        options.Baudrate = o.baud;
        options.App_Reset = o.app_reset;
        options.SND_NKE = o.snd_nke;
        options.Cut_After = o.cut_after;
        options.Fix_C_Field = o.fix_c_field;
        options.Fix_C_Field_Value = o.fix_c_value;
        options.Add_TimeOut = o.remote_timeout ? korvex::Remote_TimeOut_Ms : 0;
        const bool ok = e.Start_Scan(options, Gateway);
        Seal();
        return ok;
    }
    void Step() {
        e.Wired().Step();
        Seal();
    }
    void Deliver(const Bytes &bytes, const std::string &sender, uint16_t port) {
        fuzz_program::Open(e.Link().Answer(), korvex::link::Ans_Array_Size);
        // An exact copy: the sanitizer sees any read past the datagram's end.
        const Bytes copy = bytes;
        if (fe.socket->handler) fe.socket->handler(copy.data(), copy.size(), sender, port);
        Seal();
    }
    uint16_t Gateway_Port() const { return korvex::wired::Wired_Port; }
    void Advance(uint32_t ms) { fe.clock.Advance(ms); }
    void Expire() { fe.clock.now = e.Link().Start_Send() + static_cast<uint32_t>(e.Link().TimeOut_Calc()) + 1; }
    void Stop() { e.Stop_Scan(); }
    void Abort() { e.Abort_Scan(); }
    bool In_Scan() const { return e.In_Scan(); }
    int32_t State() const { return e.Wired().State(); }
    void Release() { fuzz_program::Open(e.Link().Answer(), korvex::link::Ans_Array_Size); }

    // Every record complete: its identification digits (without leading zeros), its
    // manufacturer letters, and each variable's DIF text.
    void Check_List() {
        std::lock_guard<std::mutex> lock(fe.lists.Wired.Lock);
        for (const auto &s : fe.lists.Wired.Items) {
            if (!s || s->Secondary_Addresss.empty() || s->Secondary_Addresss.size() > 8 ||
                s->Secondary_Addresss.find_first_not_of("0123456789ABCDEF") != std::string::npos ||
                s->descManufacture.size() != 3) {
                std::fprintf(stderr, "slave with identification '%s' and manufacturer '%s'\n",
                             s ? s->Secondary_Addresss.c_str() : "(none)", s ? s->descManufacture.c_str() : "");
                std::abort();
            }
            for (const auto &v : s->List_Var)
                if (!v || v->DIF.size() != 3 || v->DIF[0] != '$') {
                    std::fprintf(stderr, "variable with DIF text '%s' in slave %s\n",
                                 v ? v->DIF.str().c_str() : "(none)", s->Secondary_Addresss.c_str());
                    std::abort();
                }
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

const std::vector<Bytes> &Gateway_Texts() {
    static const std::vector<Bytes> texts = {Text("\n\rAnalyzer_Mode Enabled!\n\r"),
                                             Text("\n\rAnalyzer_Mode Disabled!\n\r"),
                                             Text("NO_SLAVE\n\r"),
                                             Bytes{0xE5},
                                             Bytes{0xE5, 0xE5, 0x13},
                                             Bytes{}};
    return texts;
}

// A frame with the fixed header of CI 0x72 for the address and identification the fuzzer
// gives, then its data block: the shortest road to the decoder.
Bytes Rsp_Ud(fuzz_program::Reader &in) {
    Bytes body = {0x08, in.Byte(), 0x72};
    for (uint8_t b : in.Bytes(12)) body.push_back(b);
    const size_t block = in.Byte();
    for (uint8_t b : in.Bytes(block)) body.push_back(b);
    return fuzz_program::Long_Frame(std::move(body));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_program::Reader in(data, size);
    Wired_Rig rig;
    const uint8_t flags = in.Byte();
    Wired_Rig::Options o{};
    o.primary = flags & 1;
    o.app_reset = flags & 2;
    o.snd_nke = flags & 4;
    o.fix_c_field = flags & 8;
    o.fix_c_value = (flags >> 4) & 1;
    o.remote_timeout = flags & 0x20;
    o.cut_after = in.Byte() % 8;
    o.baud = (flags & 0x40) ? 300 : 2400;
    if (!rig.Start(o)) std::abort();

    for (int op = 0; op < 4096 && !in.Done(); ++op) {
        switch (in.Byte() % 10) {
            case 0: rig.Step(); break;
            case 1:
                rig.Deliver(Gateway_Texts()[in.Byte() % Gateway_Texts().size()], Gateway, rig.Gateway_Port());
                break;
            case 2: rig.Deliver(Rsp_Ud(in), Gateway, rig.Gateway_Port()); break;
            case 3: rig.Deliver(in.Bytes(in.Word() % 2100), Gateway, rig.Gateway_Port()); break;
            case 4: rig.Deliver(Rsp_Ud(in), Gateway, static_cast<uint16_t>(in.Word() | 1)); break;  // never 10000
            case 5: rig.Deliver(Rsp_Ud(in), "127.0.0.3", rig.Gateway_Port()); break;
            case 6: rig.Advance(in.Word()); break;
            case 7: rig.Expire(); break;
            case 8: (in.Byte() & 1) ? rig.Stop() : rig.Abort(); break;
            default: {
                // A few passes in a row, as the loop makes them while nothing arrives.
                const int n = in.Byte() % 8;
                for (int i = 0; i < n; ++i) rig.Step();
                break;
            }
        }
        rig.Check_List();
    }

    // The end: an abort, every exchange left to time out.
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
