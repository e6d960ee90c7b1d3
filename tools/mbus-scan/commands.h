// The subcommands of mbus-scan. Each one adds itself to the application and hands back
// the function that runs it once the command line has been parsed.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace mbus_scan {

struct Command {
    CLI::App *app = nullptr;
    std::function<int()> run;  // the process exit status
};

Command Add_Decode_Command(CLI::App &parent);

}  // namespace mbus_scan
