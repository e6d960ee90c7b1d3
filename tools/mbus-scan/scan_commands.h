// The scanning subcommands, which reach the library only through its C exports.
#pragma once

#include "commands.h"

namespace mbus_scan {

Command Add_Wired_Command(CLI::App &parent);
Command Add_Wireless_Command(CLI::App &parent);
Command Add_Demo_Command(CLI::App &parent);
Command Add_Report_Command(CLI::App &parent);

}  // namespace mbus_scan
