// mbus-scan decode FILE...: decodes captured RSP_UD long frames the way a wired scan decodes
// a slave's answer (fixed header into a slave record, data block into its variables) and
// prints the result as a table, as JSON lines, or as a decoding speed.
#include <algorithm>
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
#include "frame_hex_reader.h"

namespace mbus_scan {

namespace {

using korvex::TSlave_MBus;
using korvex::TVariable_MBus;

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

// The block runs from byte 19 (after the 12-byte fixed header) to the byte before the
// checksum, as the wired answer decoder hands it to the parser.
bool Decode_Frame(korvex::TDecoder &decoder, const std::vector<uint8_t> &frame, TSlave_MBus &slave) {
    decoder.Decode_Wired_Header(frame.data(), slave);
    return decoder.Decode_Data_Block(slave.List_Var, static_cast<int32_t>(frame.size()) - 22, frame.data() + 19);
}

std::string Hex_Text(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", value & 0xFFu);
    return text;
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
    for (const auto &owned : slave.List_Var) {
        const TVariable_MBus &var = *owned;
        nlohmann::ordered_json v;
        v["Storage_Number"] = var.storage_number;
        v["Tariff"] = var.tarif;
        v["Unit"] = var.device;
        v["Data_Field"] = Latin1_To_Utf8(var.DataFieldStr);
        v["Function_Field"] = Latin1_To_Utf8(var.FunctionFieldStr);
        v["Type"] = Latin1_To_Utf8(var.Desc_Type_Data);
        v["Value"] = Latin1_To_Utf8(var.ValueStr);
        v["DIF"] = Latin1_To_Utf8(var.DIF);
        v["VIF"] = Hex_Text(var.VIF);
        v["DIFE"] = Latin1_To_Utf8(var.DIFE);
        v["VIFE"] = Latin1_To_Utf8(var.VIFE);
        v["DATA"] = "$" + Latin1_To_Utf8(var.totdati);
        v["Type_Code"] = var.type_data;
        v["VIFE_Code"] = var.Type_Data_Vife;
        v["Error"] = Latin1_To_Utf8(var.sterror);
        variables.push_back(std::move(v));
    }
    frame["Variables"] = std::move(variables);
    return frame;
}

// ---- readable table ------------------------------------------------------------------------

// Meters put any byte into plain-text values; in the table control characters would break
// the layout, so they show as dots there (the JSON keeps them).
std::string Printable(std::string text) {
    for (char &c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) c = '.';
    }
    return text;
}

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

    // Widths are counted in Latin-1 characters, one column each on the console.
    const std::vector<std::string> heads = {"#",   "U",    "S",   "T",    "Type",     "Value", "Function", "Data field",
                                            "DIF", "DIFE", "VIF", "VIFE", "VIF text", "DATA",  "Error"};
    std::vector<std::vector<std::string>> rows;
    rows.reserve(slave.List_Var.size());
    for (size_t i = 0; i < slave.List_Var.size(); ++i) {
        const TVariable_MBus &var = *slave.List_Var[i];
        rows.push_back({std::to_string(i + 1), std::to_string(var.device), std::to_string(var.storage_number),
                        std::to_string(var.tarif), Printable(var.Desc_Type_Data), Printable(var.ValueStr),
                        var.FunctionFieldStr, var.DataFieldStr, var.DIF, var.DIFE, Hex_Text(var.VIF), var.VIFE,
                        Printable(var.VIF_ASCII), var.totdati, Printable(var.sterror)});
    }
    std::vector<size_t> widths(heads.size());
    for (size_t c = 0; c < heads.size(); ++c) {
        widths[c] = heads[c].size();
        for (const auto &row : rows) widths[c] = std::max(widths[c], row[c].size());
    }
    auto print_row = [&](const std::vector<std::string> &cells) {
        std::string line;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) line += "  ";
            line += cells[c];
            if (c + 1 < cells.size()) line.append(widths[c] - cells[c].size(), ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << Latin1_To_Utf8(line) << '\n';
    };
    print_row(heads);
    for (const auto &row : rows) print_row(row);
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
