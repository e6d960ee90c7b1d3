// The wired scan machine with what it stands on and nothing above it: the link on the fake
// clock and socket (and on a stream a test opens, for a serial master or a converter), the
// scan flags, the wired list, a decoder, the outcome and the worker loop's pass. Its
// members have the names of the engine the library builds from the same parts, so that a
// test reads the same; the wired area links the wired layer alone.
#pragma once

#include <memory>
#include <string>

#include "decode/decoder.h"
#include "decode/slave_lists.h"
#include "engine/engine_loop.h"
#include "engine/scan_machine.h"
#include "engine/scan_outcome.h"
#include "link/gateway_link.h"
#include "support/fake_link.h"
#include "wired/wired_scan.h"

namespace korvex {

// Added to every time-out for a remote gateway, as the library's start does.
constexpr int32_t Remote_TimeOut_Ms = 10000;

namespace testing {

class TWiredRig {
public:
    TWiredRig(TWiredSlaveList &list, link::TLinkEnvironment env)
        : list_(list), link_(std::move(env)), scan_(link_, flags_, list_, path_, decoder_, outcome_),
          loop_(link_.Clock(), flags_) {
        decoder_.MBusType = mtWired;
        decoder_.Regional = TRegionalSettings{"%d/%m/%Y", "%H:%M:%S", '.'};
        decoder_.Now = [] { return TLocalDateTime{2026, 12, 31, 10, 20, 30, 0}; };
    }
    ~TWiredRig() {
        link_.Close();  // the reader or receive thread ends before the parts it calls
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
    bool Start_Scan(const wired::TWiredOptions &options, const std::string &host,
                    const link::TStreamTarget *stream = nullptr) {
        if (flags_.FInScan) return false;
        if (!scan_.Begin(options, host, stream)) return false;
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
    void Run_Pass() { loop_.Run_Pass(); }
    void Set_SaveXMLFile(const std::string &path) { path_.Set(path); }

    engine::TScanFlags &Flags() { return flags_; }
    engine::TScanOutcome &Wired_Outcome() { return outcome_; }
    link::TGatewayLink &Link() { return link_; }
    wired::TWiredScan &Wired() { return scan_; }

private:
    TWiredSlaveList &list_;
    engine::TScanFlags flags_;
    engine::TResultPath path_;
    engine::TScanOutcome outcome_;
    link::TGatewayLink link_;
    TDecoder decoder_;
    wired::TWiredScan scan_;
    engine::TEngineLoop loop_;
};

// The rig on a fake clock and a fake socket whose gateway resolves to `gateway_ip`; Setup()
// has run.
struct FakeEngine {
    TSlaveLists lists;
    FakeClock clock;
    FakeSocket *socket = nullptr;  // owned by the link
    std::unique_ptr<TWiredRig> engine;

    explicit FakeEngine(const std::string &gateway_ip = "192.168.1.50") {
        link::TLinkEnvironment env = Fake_Link_Environment(clock, socket, gateway_ip);
        engine = std::make_unique<TWiredRig>(lists.Wired, std::move(env));
        engine->Setup();
    }
};

}  // namespace testing
}  // namespace korvex
