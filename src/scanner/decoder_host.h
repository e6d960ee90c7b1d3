// The host's regional settings and clock in the decoder's own value types: the decoder
// reads no platform itself, its users hand these in.
#pragma once

#include "decode/host_settings.h"

namespace korvex {

TRegionalSettings Host_Regional_Settings();
TLocalDateTime Host_Local_Now();

}  // namespace korvex
