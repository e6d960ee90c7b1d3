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

using FakeEngine = TFakeEngine<TMBusScanDecode>;

}  // namespace korvex::testing
