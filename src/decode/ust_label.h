// The label that names a record by its subunit, storage number and tariff, "(U0S1T0)",
// as the scan result file and the configuration file's descriptions write it.
#pragma once

#include <string>

#include "decode/records.h"

namespace korvex {

std::string UST_Label(const TVariable_MBus &var);

}  // namespace korvex
