// The wireless scan machine with what it stands on and nothing above it: the link on the
// fake clock and socket, the scan flags, the wireless list, a decoder, the outcome and the
// worker loop's pass. Its members have the names of the engine the library builds from the
// same parts, so that a test reads the same; the wireless area links the wireless layer
// alone.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "decode/decoder.h"
#include "decode/slave_lists.h"
#include "engine/engine_loop.h"
#include "engine/scan_machine.h"
#include "engine/scan_outcome.h"
#include "link/gateway_link.h"
#include "support/fake_link.h"
#include "wireless/wireless_scan.h"

namespace korvex {

// Added to every time-out for a remote gateway, as the library's start does.
constexpr int32_t Remote_TimeOut_Ms = 10000;

namespace testing {

class TWirelessRig {
public:
    TWirelessRig(TWirelessSlaveList &list, link::TLinkEnvironment env)
        : link_(std::move(env)), scan_(link_, flags_, list, path_, decoder_, outcome_), loop_(link_.Clock(), flags_) {
        decoder_.MBusType = mtWireless;
        Set_Decoder_Inputs(TRegionalSettings{"%d/%m/%Y", "%H:%M:%S", '.'},
                           [] { return TLocalDateTime{2026, 12, 31, 10, 20, 30, 0}; });
    }
    ~TWirelessRig() {
        // The receive thread calls into the link and the machine: it ends before they go.
        link_.Set_Telegram_Sink(nullptr);
        link_.Close();
    }

    bool Setup() {
        flags_.FInScan = false;
        flags_.FStopScan = false;
        flags_.FAbortScan = false;
        flags_.FResult = -1;
        loop_.Set_Active(nullptr);
        return link_.Open();
    }
    // A start as the library's engine makes it, FInScan last.
    bool Start_Scan_Wireless(const wireless::TWirelessOptions &options, const std::string &host) {
        if (flags_.FInScan) return false;
        scan_.Begin(options, host);
        loop_.Set_Active(&scan_);
        flags_.FStopScan = false;
        flags_.FAbortScan = false;
        flags_.FInScan = true;
        return true;
    }
    void Stop_Scan() { flags_.FStopScan = true; }
    void Abort_Scan() { flags_.FAbortScan = true; }
    bool In_Scan() const { return flags_.FInScan; }
    int32_t Result() const { return flags_.FResult; }
    bool Insert_Wireless_Key(int32_t Index, const uint8_t Key[16]) { return scan_.Insert_Wireless_Key(Index, Key); }
    bool Take_New_Frame() { return scan_.Take_New_Frame(); }
    void Run_Pass() { loop_.Run_Pass(); }
    void Set_SaveXMLFile(const std::string &path) { path_.Set(path); }
    void Set_Decoder_Inputs(const TRegionalSettings &regional, const std::function<TLocalDateTime()> &now) {
        decoder_.Regional = regional;
        decoder_.Now = now;
    }

    engine::TScanFlags &Flags() { return flags_; }
    engine::TScanOutcome &Wireless_Outcome() { return outcome_; }
    link::TGatewayLink &Link() { return link_; }
    wireless::TWirelessScan &Wireless() { return scan_; }

private:
    engine::TScanFlags flags_;
    engine::TResultPath path_;
    engine::TScanOutcome outcome_;
    link::TGatewayLink link_;
    TDecoder decoder_;
    wireless::TWirelessScan scan_;
    engine::TEngineLoop loop_;
};

// The rig on a fake clock and a fake socket whose gateway resolves to `gateway_ip`; Setup()
// has run.
struct FakeEngine {
    TSlaveLists lists;
    FakeClock clock;
    FakeSocket *socket = nullptr;  // owned by the link
    std::unique_ptr<TWirelessRig> engine;

    explicit FakeEngine(const std::string &gateway_ip = "192.168.1.50") {
        engine = std::make_unique<TWirelessRig>(lists.Wireless, Fake_Link_Environment(clock, socket, gateway_ip));
        engine->Setup();
    }
};

}  // namespace testing
}  // namespace korvex
