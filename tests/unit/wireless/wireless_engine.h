// The wireless scan machine on the parts it stands on (support/machine_rig.h): the wireless
// area links the wireless layer alone.
#pragma once

#include <cstdint>
#include <string>

#include "support/machine_rig.h"
#include "wireless/wireless_scan.h"

namespace korvex::testing {

class TWirelessRig : public TMachineRig<wireless::TWirelessScan, TWirelessSlaveList> {
public:
    TWirelessRig(TSlaveLists &lists, link::TLinkEnvironment env)
        : TMachineRig(lists.Wireless, std::move(env), mtWireless) {}

    // A start as the library's engine makes it, FInScan last.
    bool Start_Scan_Wireless(const wireless::TWirelessOptions &options, const std::string &host) {
        if (flags_.FInScan) return false;
        machine_.Begin(options, host);
        Run_Machine();
        return true;
    }
    bool Insert_Wireless_Key(int32_t Index, const uint8_t Key[16]) { return machine_.Insert_Wireless_Key(Index, Key); }
    bool Take_New_Frame() { return machine_.Take_New_Frame(); }
    engine::TScanOutcome &Wireless_Outcome() { return outcome_; }
    wireless::TWirelessScan &Wireless() { return machine_; }
};

using FakeEngine = TFakeEngine<TWirelessRig>;

}  // namespace korvex::testing
