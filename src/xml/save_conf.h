// Options record of the two gateway configuration writers.
#pragma once
#include <cstdint>
#include <string>

namespace korvex {
struct TSaveConfXML;  // defined by the configuration writers
}
