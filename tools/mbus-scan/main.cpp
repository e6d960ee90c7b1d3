// mbus-scan: finds and decodes M-Bus meters from the command line.
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include "commands.h"
#include "help_format.h"
#include "scan_commands.h"

int main(int argc, char **argv) {
    CLI::App app{"mbus-scan: M-Bus meter scanning and frame decoding", "mbus-scan"};
    app.formatter(std::make_shared<mbus_scan::Help_Formatter>());
    app.require_subcommand(1);
    std::vector<mbus_scan::Command> commands;
    commands.push_back(mbus_scan::Add_Decode_Command(app));
    commands.push_back(mbus_scan::Add_Wired_Command(app));
    commands.push_back(mbus_scan::Add_Wireless_Command(app));
    commands.push_back(mbus_scan::Add_Demo_Command(app));
    commands.push_back(mbus_scan::Add_Report_Command(app));

    CLI11_PARSE(app, argc, argv);
    try {
        for (const mbus_scan::Command &command : commands)
            if (command.app->parsed()) return command.run();
    } catch (const std::exception &error) {
        std::cerr << "mbus-scan: " << error.what() << '\n';
        return 2;
    }
    return 0;
}
