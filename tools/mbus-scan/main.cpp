// mbus-scan: finds and decodes M-Bus meters from the command line.
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include "Korvex_MBus_Scan.h"
#include "commands.h"
#include "console_text.h"
#include "help_format.h"
#include "library_host.h"
#include "scan_commands.h"

#ifndef MBUS_SCAN_VERSION
#define MBUS_SCAN_VERSION "0"
#endif

namespace {

// "mbus-scan 1.0.12, library version number 1012 (Get_Version)": the library's own number
// is asked for, since the program may run with another build of the library than its own.
std::string Version_Text() {
    const int32_t library = Get_Version();
    return std::string("mbus-scan ") + MBUS_SCAN_VERSION + ", library version number " + std::to_string(library) +
           " (Get_Version)";
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "mbus-scan: find the M-Bus meters behind an Ethernet gateway, wired or by radio, decode "
        "the answers meters give, and turn the result files into an installation report.",
        "mbus-scan"};
    // Set before the subcommands are added, which take the formatter over.
    app.formatter(std::make_shared<mbus_scan::Help_Formatter>());
    app.require_subcommand(1);
    app.set_version_flag("--version", Version_Text(), "Print the versions of mbus-scan and of the library, and exit.");
    app.footer(std::string("Each subcommand has its own --help. ") + mbus_scan::kExitStatusHelp);
    std::vector<mbus_scan::Command> commands;
    commands.push_back(mbus_scan::Add_Decode_Command(app));
    commands.push_back(mbus_scan::Add_Wired_Command(app));
    commands.push_back(mbus_scan::Add_Wireless_Command(app));
    commands.push_back(mbus_scan::Add_Demo_Command(app));
    commands.push_back(mbus_scan::Add_Report_Command(app));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::cout << app.help();
        return mbus_scan::kExitOk;
    } catch (const CLI::CallForAllHelp &) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return mbus_scan::kExitOk;
    } catch (const CLI::CallForVersion &version) {
        std::cout << version.what() << '\n';
        return mbus_scan::kExitOk;
    } catch (const CLI::ParseError &error) {
        // The message may quote what was typed: never raw to the terminal.
        std::cerr << "mbus-scan: " << mbus_scan::Terminal_Safe(error.what()) << "\n"
                  << "Run 'mbus-scan --help' (or 'mbus-scan SUBCOMMAND --help') for the options.\n";
        return mbus_scan::kExitBadInput;
    }
    try {
        for (const mbus_scan::Command &command : commands)
            if (command.app->parsed()) return command.run();
    } catch (const std::exception &error) {
        std::cerr << "mbus-scan: " << mbus_scan::Terminal_Safe(error.what()) << '\n';
        return mbus_scan::kExitScanFailed;
    }
    return mbus_scan::kExitOk;
}
