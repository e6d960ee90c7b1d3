// mbus-scan: finds and decodes M-Bus meters from the command line.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Korvex_MBus_Scan.h"
#include "commands.h"
#include "console_text.h"
#include "help_format.h"
#include "library_host.h"
#include "option_checks.h"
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

// The option names a subcommand takes ("--json", "-j"), for the closest one to a mistyped one.
std::vector<std::string> Option_Names(const CLI::App &command) {
    std::vector<std::string> names;
    for (const CLI::Option *option : command.get_options()) {
        for (const std::string &name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string &name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// "--frob is not an option of wireless (did you mean --from?) ..." for the first word of the
// command line that looks like an option its subcommand does not have; "" when none does.
std::string Unknown_Option_Message(CLI::App &app, const std::vector<std::string> &args) {
    if (args.empty()) return {};
    CLI::App *command = nullptr;
    try {
        command = app.get_subcommand(args.front());
    } catch (const CLI::OptionNotFound &) {
        return {};
    }
    const std::vector<std::string> names = Option_Names(*command);
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--") break;
        if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) continue;  // "-", "-1"
        std::string name = arg.substr(0, arg.find('='));
        // Short flags packed together ("-jv") are checked one by one.
        if (name[1] != '-' && name.size() > 2) name = name.substr(0, 2);
        const std::string text = mbus_scan::Unknown_Option_Text(args.front(), name, names);
        if (!text.empty()) return text;
    }
    return {};
}

// mbus-scan help [SUBCOMMAND]: the help of the program or of one subcommand.
mbus_scan::Command Add_Help_Command(CLI::App &parent) {
    auto topic = std::make_shared<std::string>();
    CLI::App *app =
        parent.add_subcommand("help", "Show the help of mbus-scan, or of SUBCOMMAND (as SUBCOMMAND --help).");
    app->add_option("SUBCOMMAND", *topic, "The subcommand whose options to show");
    return mbus_scan::Command{
        app, [&parent, topic] {
            const CLI::App &program = parent;
            if (topic->empty()) {
                // Not parent.help(), which shows the subcommand that ran: this one.
                std::cout << program.get_formatter()->make_help(&program, "mbus-scan", CLI::AppFormatMode::Normal);
                return static_cast<int>(mbus_scan::kExitOk);
            }
            const auto all = [](const CLI::App *) { return true; };
            std::vector<std::string> names;
            for (const CLI::App *sub : program.get_subcommands(all)) names.push_back(sub->get_name());
            for (const CLI::App *sub : program.get_subcommands(all))
                if (sub->get_name() == *topic) {
                    std::cout << sub->help("mbus-scan");
                    return static_cast<int>(mbus_scan::kExitOk);
                }
            std::cerr << "mbus-scan help: " << mbus_scan::Top_Level_Problem({*topic}, names) << "\n";
            return static_cast<int>(mbus_scan::kExitBadInput);
        }};
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{
        "mbus-scan: find the M-Bus meters behind an Ethernet gateway, wired (also through a serial "
        "M-Bus master or a TCP converter) or by radio, decode the answers meters give, and turn the "
        "result files into an installation report.",
        "mbus-scan"};
    // Set before the subcommands are added, which take the formatter over.
    app.formatter(std::make_shared<mbus_scan::Help_Formatter>());
    app.require_subcommand(1);
    app.set_version_flag("--version", Version_Text(), "Print the versions of mbus-scan and of the library, and exit.");
    app.footer(std::string("Each subcommand has its own --help, which 'mbus-scan help SUBCOMMAND' shows too. ") +
               mbus_scan::kExitStatusHelp);
    std::vector<mbus_scan::Command> commands;
    commands.push_back(mbus_scan::Add_Decode_Command(app));
    commands.push_back(mbus_scan::Add_Wired_Command(app));
    commands.push_back(mbus_scan::Add_Wireless_Command(app));
    commands.push_back(mbus_scan::Add_Demo_Command(app));
    commands.push_back(mbus_scan::Add_Report_Command(app));
    commands.push_back(Add_Help_Command(app));

    std::vector<std::string> names;
    for (const mbus_scan::Command &command : commands) names.push_back(command.app->get_name());
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string problem = mbus_scan::Top_Level_Problem(args, names);
    if (!problem.empty()) {
        std::cerr << "mbus-scan: " << problem << "\n";
        return mbus_scan::kExitBadInput;
    }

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
        const std::string subcommand = args.empty() ? std::string() : args.front();
        if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr) {
            const std::string unknown = Unknown_Option_Message(app, args);
            if (!unknown.empty()) {
                std::cerr << "mbus-scan: " << unknown << "\n";
                return mbus_scan::kExitBadInput;
            }
        }
        std::cerr << "mbus-scan: " << mbus_scan::Terminal_Safe(error.what()) << "\n"
                  << "Run 'mbus-scan " << (subcommand.empty() ? "" : subcommand + " ") << "--help' for the options.\n";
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
