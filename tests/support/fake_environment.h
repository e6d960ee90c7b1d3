// The engine the library builds, on the fake clock and socket of fake_link.h, so that its
// state machines can be stepped deterministically.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scanner/scan_engine.h"
#include "support/fake_link.h"

namespace korvex::testing {

// An engine wired to a fake clock and a fake socket; Setup() has run, no thread: tests
// step its machines themselves (engine->Wired().Step(), engine->Wireless().Step()).
struct FakeEngine {
    TSlaveLists lists;
    FakeClock clock;
    FakeSocket *socket = nullptr;  // owned by the engine
    std::unique_ptr<TMBusScanDecode> engine;

    explicit FakeEngine(const std::string &gateway_ip = "192.168.1.50") {
        TEngineEnvironment env = Fake_Link_Environment(clock, socket, gateway_ip);
        engine = std::make_unique<TMBusScanDecode>(lists, std::move(env));
        engine->Set_Decoder_Inputs(TRegionalSettings{"%d/%m/%Y", "%H:%M:%S", '.'},
                                   [] { return TLocalDateTime{2026, 12, 31, 10, 20, 30, 0}; });
        engine->Setup();
    }
};

}  // namespace korvex::testing
