// mbus-scan decode FILE...: decodes captured RSP_UD long frames the way a wired scan decodes
// a slave's answer (fixed header into a slave record, data block into its variables) and
// prints the result as a table, as JSON lines, or as a decoding speed.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "console_text.h"
#include "decode_wireless.h"
#include "decode/decoder.h"
#include "decode/long_frame.h"
#include "engine/decoder_host.h"
#include "frame_hex_reader.h"
#include "variable_output.h"

namespace mbus_scan {

namespace {

using korvex::TSlave_MBus;

struct DecodeOptions {
    std::vector<std::string> files;
    bool json = false;
    int repeat = 0;  // 0: print every frame; N: decode everything N times and print the speed
    korvex::TMBusType mode = korvex::mtWired;
};

struct LoadedFrame {
    std::string file;
    std::vector<uint8_t> bytes;
};

bool Decode_Frame(const korvex::TDecoder &decoder, const std::vector<uint8_t> &frame, TSlave_MBus &slave) {
    return korvex::Decode_Long_Frame(decoder, frame.data(), frame.size(), slave);
}

// ---- JSON lines ----------------------------------------------------------------------------

nlohmann::ordered_json Frame_Json(const std::string &file, const TSlave_MBus &slave, bool complete) {
    nlohmann::ordered_json frame;
    frame["file"] = file;
    frame["Primary_Address"] = slave.Primary_Addresss;
    frame["Secondary_Address"] = Latin1_To_Utf8(slave.Secondary_Addresss);
    frame["Manufacturer"] = Latin1_To_Utf8(slave.descManufacture);
    frame["Manufacturer_Code"] = slave.Manufacture;
    frame["Version"] = slave.Version;
    frame["Medium"] = slave.Medium;
    frame["Medium_Text"] = Latin1_To_Utf8(slave.descmedium);
    frame["Status"] = slave.Status;
    frame["Complete"] = complete;
    nlohmann::ordered_json variables = nlohmann::ordered_json::array();
    for (const auto &owned : slave.List_Var) variables.push_back(Variable_Json(*owned));
    frame["Variables"] = std::move(variables);
    return frame;
}

// ---- readable table ------------------------------------------------------------------------

void Print_Table(std::ostream &out, const std::string &file, const TSlave_MBus &slave, bool complete) {
    char status[8];
    std::snprintf(status, sizeof status, "0x%02X", static_cast<unsigned>(slave.Status) & 0xFFu);
    out << "== " << file << '\n'
        << "Primary address    " << slave.Primary_Addresss << '\n'
        << "Secondary address  " << Latin1_To_Utf8(slave.Secondary_Addresss) << '\n'
        << "Manufacturer       " << Latin1_To_Utf8(slave.descManufacture) << " (" << slave.Manufacture << ")\n"
        << "Version            " << slave.Version << '\n'
        << "Medium             " << slave.Medium << ' ' << Latin1_To_Utf8(slave.descmedium) << '\n'
        << "Status             " << status << '\n'
        << "Complete           " << (complete ? "yes" : "no (more records follow)") << '\n'
        << "Variables          " << slave.List_Var.size() << '\n';
    if (slave.List_Var.empty()) return;

    std::vector<std::vector<std::string>> rows;
    rows.reserve(slave.List_Var.size());
    for (size_t i = 0; i < slave.List_Var.size(); ++i) rows.push_back(Variable_Row(i + 1, *slave.List_Var[i]));
    Print_Columns(out, Variable_Heads(), rows);
}

// ---- the command ---------------------------------------------------------------------------

int Run_Decode(const DecodeOptions &options) {
    bool failed = false;
    std::vector<LoadedFrame> frames;
    frames.reserve(options.files.size());
    for (const std::string &file : options.files) {
        LoadedFrame frame{file, {}};
        std::string error;
        if (!Read_Hex_Frame(file, frame.bytes, error)) {
            std::cerr << "mbus-scan decode: " << file << ": " << error << '\n';
            failed = true;
            continue;
        }
        if (!korvex::Check_Long_Frame(frame.bytes.data(), frame.bytes.size(), &error)) {
            std::cerr << "mbus-scan decode: " << file << ": not a valid long frame: " << error << '\n';
            failed = true;
            continue;
        }
        frames.push_back(std::move(frame));
    }

    korvex::TDecoder decoder;
    decoder.MBusType = options.mode;
    decoder.Regional = korvex::Host_Regional_Settings();
    decoder.Now = korvex::Host_Local_Now;

    if (options.repeat > 0) {
        size_t decoded = 0, records = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < options.repeat; ++pass) {
            for (const LoadedFrame &frame : frames) {
                TSlave_MBus slave;
                Decode_Frame(decoder, frame.bytes, slave);
                records += slave.List_Var.size();
                ++decoded;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double per_second = seconds > 0 ? 1.0 / seconds : 0.0;
        char line[256];
        std::snprintf(line, sizeof line, "%zu frames, %zu records in %.3f s: %.0f frames/s, %.0f records/s\n",
                      decoded, records, seconds, static_cast<double>(decoded) * per_second,
                      static_cast<double>(records) * per_second);
        std::cout << line;
        return failed ? 1 : 0;
    }

    for (const LoadedFrame &frame : frames) {
        TSlave_MBus slave;
        const bool complete = Decode_Frame(decoder, frame.bytes, slave);
        if (options.json) {
            std::cout << Frame_Json(frame.file, slave, complete)
                             .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << '\n';
        } else {
            if (&frame != &frames.front()) std::cout << '\n';
            Print_Table(std::cout, frame.file, slave, complete);
        }
    }
    std::cout.flush();
    return failed ? 1 : 0;
}

}  // namespace

Command Add_Decode_Command(CLI::App &parent) {
    auto options = std::make_shared<DecodeOptions>();
    CLI::App *app = parent.add_subcommand(
        "decode", "Decode RSP_UD long frames from hex dumps (whitespace-separated hex bytes) as a wired scan would");
    app->add_option("FILE", options->files, "Frame files; - reads standard input")->required();
    app->add_flag("--json", options->json, "One JSON object per frame and line instead of the table");
    app->add_option("--repeat", options->repeat, "Decode the frames N times and print frames/s and records/s only")
        ->check(CLI::PositiveNumber);
    // Radio telegrams go to the wireless telegram decoder (decode_wireless.cpp).
    auto radio = std::make_shared<WirelessDecodeOptions>();
    CLI::Option *wireless = app->add_flag(
        "--wireless", radio->enabled,
        "Radio telegrams (L-field first, CRC blocks removed, L + 1 bytes) through the wireless decoder");
    app->add_option("--key", radio->key_hex, "With --wireless: the meter's AES-128 key, 32 hex digits")->needs(wireless);
    wireless->excludes("--repeat");
    return Command{app, [options, radio] {
        if (!radio->enabled) return Run_Decode(*options);
        radio->files = options->files;
        radio->json = options->json;
        return Run_Decode_Wireless(*radio);
    }};
}

}  // namespace mbus_scan
