// Manufacturer letters and medium names: functions of their code alone.
#pragma once

#include <cstdint>

#include "decode/records.h"

namespace korvex {

Text Trova_Man(int32_t code);            // exactly three characters
Text Manufacturer_Letter(int32_t code);  // "A".."Z" or "?"
Text Medium_Text(int32_t medium);

}  // namespace korvex
