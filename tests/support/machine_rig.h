// A scan machine with what it stands on and nothing above it: the link on a fake clock and
// socket, the scan flags, the scan result path, a decoder, the outcome and the worker loop's
// pass. Its members have the names of the engine the library builds from the same parts
// (scanner/scan_engine.h), so that a test reads the same; a test area that uses it links
// the machine's layer alone.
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

namespace korvex {

// Added to every time-out for a remote gateway, as the library's start does.
constexpr int32_t Remote_TimeOut_Ms = 10000;

namespace testing {

// `Machine` is TWiredScan or TWirelessScan, on the list of its kind.
template <class Machine, class List>
class TMachineRig {
public:
    TMachineRig(List &list, link::TLinkEnvironment env, TMBusType type)
        : link_(std::move(env)), machine_(link_, flags_, list, path_, decoder_, outcome_), loop_(link_.Clock(), flags_) {
        decoder_.MBusType = type;
    }
    ~TMachineRig() {
        // The receive or reader thread calls into the link and the machine: it ends before they go.
        link_.Set_Telegram_Sink(nullptr);
        link_.Close();
    }
    TMachineRig(const TMachineRig &) = delete;
    TMachineRig &operator=(const TMachineRig &) = delete;

    bool Setup() {
        flags_.FInScan = false;
        flags_.FStopScan = false;
        flags_.FAbortScan = false;
        flags_.FResult = -1;
        loop_.Set_Active(nullptr);
        return link_.Open();
    }
    void Stop_Scan() { flags_.FStopScan = true; }
    void Abort_Scan() { flags_.FAbortScan = true; }
    bool In_Scan() const { return flags_.FInScan; }
    int32_t Result() const { return flags_.FResult; }
    void Run_Pass() { loop_.Run_Pass(); }
    void Set_SaveXMLFile(const std::string &path) { path_.Set(path); }
    void Set_Decoder_Inputs(const TRegionalSettings &regional, const std::function<TLocalDateTime()> &now) {
        decoder_.Regional = regional;
        decoder_.Now = now;
    }
    engine::TScanFlags &Flags() { return flags_; }
    link::TGatewayLink &Link() { return link_; }

protected:
    // After the machine's own start: the loop runs it, FInScan last.
    void Run_Machine() {
        loop_.Set_Active(&machine_);
        flags_.FStopScan = false;
        flags_.FAbortScan = false;
        flags_.FInScan = true;
    }

    engine::TScanFlags flags_;
    engine::TResultPath path_;
    engine::TScanOutcome outcome_;
    link::TGatewayLink link_;
    TDecoder decoder_;
    Machine machine_;
    engine::TEngineLoop loop_;
};

}  // namespace testing
}  // namespace korvex
