// The wired scan machine on the parts it stands on (support/machine_rig.h): the wired area
// links the wired layer alone.
#pragma once

#include <string>

#include "support/machine_rig.h"
#include "wired/wired_scan.h"

namespace korvex::testing {

class TWiredRig : public TMachineRig<wired::TWiredScan, TWiredSlaveList> {
public:
    TWiredRig(TSlaveLists &lists, link::TLinkEnvironment env) : TMachineRig(lists.Wired, std::move(env), mtWired) {}

    // A start as the library's engine makes it, FInScan last.
    bool Start_Scan(const wired::TWiredOptions &options, const std::string &host,
                    const link::TStreamTarget *stream = nullptr) {
        if (flags_.FInScan || !machine_.Begin(options, host, stream)) return false;
        Run_Machine();
        return true;
    }
    engine::TScanOutcome &Wired_Outcome() { return outcome_; }
    wired::TWiredScan &Wired() { return machine_; }
};

using FakeEngine = TFakeEngine<TWiredRig>;

}  // namespace korvex::testing
