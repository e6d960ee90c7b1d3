// mbus-scan decode FILE...: decodes captured RSP_UD long frames the way a wired scan decodes
// a slave's answer (fixed header into a slave record, data block into its variables) and
// prints the result as a table, as JSON lines, or as a decoding speed.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "console_text.h"
#include "decode_wireless.h"
#include "decode/decoder.h"
#include "decode/long_frame.h"
#include "scanner/decoder_host.h"
#include "frame_hex_reader.h"
#include "json_schema.h"
#include "library_host.h"
#include "option_checks.h"
#include "renderings.h"
#include "table_layout.h"
#include "variable_output.h"

namespace mbus_scan {

namespace {

using korvex::TSlave_MBus;

// Filled by the option parser through the bindings in Add_Decode_Command; each default is what a
// run gets when its option is absent.
struct DecodeOptions {
    std::vector<std::string> files;
    bool json = false;
    bool all = false;
    int repeat = 0;  // 0: print every frame; N: decode everything N times and print the speed
    // Add_Decode_Command binds no option to this field, so the decode command runs with mtWired.
    // Run_Decode copies it into the decoder.
    korvex::TMBusType mode = korvex::mtWired;
};

// One frame that Load_Frames cut out of a file. It joins the returned list only after
// Check_Long_Frame has accepted it, and the decoding code relies on that.
struct LoadedFrame {
    std::string file;
    // Rejected frames count as well: when frame 2 of 3 is refused, the last one is still called
    // "frame 3".
    size_t number = 1, count = 1;  // its place among the frames of its file
    Byte_List bytes;
};

// "FILE" or, for a file of several frames, "FILE, frame 2".
std::string Frame_Name(const LoadedFrame &frame) {
    // Only the text for people goes through Terminal_Safe; Frame_Json writes the file name as it
    // was given.
    const std::string file = Terminal_Safe(frame.file);
    return frame.count > 1 ? file + ", frame " + std::to_string(frame.number) : file;
}

// The result ends up as the "complete" field of the row: false is shown as "more records follow"
// and does not count as a failure. The speed run ignores it.
bool Decode_Frame(const korvex::TDecoder &decoder, const Byte_List &frame, TSlave_MBus &slave) {
    return korvex::Decode_Long_Frame(decoder, frame.data(), frame.size(), slave);
}

// Reads frame[7] to frame[10] without a size test, so the frame must have passed Check_Long_Frame.
// The identification is sent low byte first: bytes 78 56 34 12 give 0x12345678. Each byte is
// widened to uint32_t before its shift, because a plain byte of 0x80 or more shifted by 24 would
// not fit a signed int.
Wired_Slave_Row Slave_Row(const Byte_List &frame, const TSlave_MBus &slave, bool complete) {
    Wired_Slave_Row row;
    row.primary = slave.Primary_Addresss;
    // The identification number as the exports give it: the four BCD bytes after the CI.
    row.secondary = Address_Text(uint32_t{frame[7]} | uint32_t{frame[8]} << 8 | uint32_t{frame[9]} << 16 |
                                 uint32_t{frame[10]} << 24);
    // Converted here once, so that the table and the JSON output get the same UTF-8 text.
    row.manufacturer = Latin1_To_Utf8(slave.descManufacture);
    row.manufacturer_code = slave.Manufacture;
    row.version = slave.Version;
    row.medium = slave.Medium;
    row.in_file = true;
    // Keeps the low byte only, which is also what lets the table print it as two hex digits.
    row.status = slave.Status & 0xFF;
    row.complete = complete ? 1 : 0;
    // The flag is false for wired records; the wireless side passes true to the same function.
    row.variables = Decoded_Variables(slave.List_Var, false);
    return row;
}

// ---- JSON lines ----------------------------------------------------------------------------

Json Frame_Json(const LoadedFrame &frame, const Wired_Slave_Row &row, bool all) {
    // Builds one flat object: the file and frame number first, then the slave's own keys on the
    // same level.
    Json j;
    j["file"] = frame.file;
    j["frame"] = frame.number;
    const Json slave = Wired_Slave_Json(row, all);
    // Copied key by key instead of nested. A slave key called "file" or "frame" would replace the
    // value set above, so those two names must stay free in the slave's schema.
    for (auto it = slave.begin(); it != slave.end(); ++it) j[it.key()] = it.value();
    return j;
}

// ---- readable table ------------------------------------------------------------------------

void Print_Frame_Table(std::ostream &out, const LoadedFrame &frame, const Wired_Slave_Row &row,
                       const Table_Options &options) {
    // Room for "0xFF" and the terminator; Slave_Row has already cut the status to one byte.
    char status[8];
    std::snprintf(status, sizeof status, "0x%02X", static_cast<unsigned>(row.status));
    // Counted with the same --all setting that the table below receives, so filler records are
    // included only when they were asked for.
    const size_t shown = Shown_Variables(row.variables, options.all).size();
    for (const std::string &line : Wrap_Text("== " + Frame_Name(frame), options.width)) out << line << '\n';
    const size_t width = options.width;
    Print_Field(out, "Primary address", std::to_string(row.primary), width);
    Print_Field(out, "Secondary address", row.secondary, width);
    Print_Field(out, "Manufacturer", Manufacturer_Label(row.manufacturer, row.manufacturer_code), width);
    Print_Field(out, "Version", std::to_string(row.version), width);
    Print_Field(out, "Medium", Medium_Label(row.medium), width);
    Print_Field(out, "Status", status, width);
    Print_Field(out, "Complete", row.complete == 1 ? "yes" : "no (more records follow)", width);
    Print_Field(out, "Variables", std::to_string(shown), width);
    // Gets the full list along with the options, not the filtered one that was counted above.
    Print_Variable_Table(out, row.variables, false, options);
}

// ---- the command ---------------------------------------------------------------------------

// Reads every file and splits it into its frames; a file or frame that cannot be used gets
// its message, and `failed` is set.
std::vector<LoadedFrame> Load_Frames(const std::vector<std::string> &files, bool &failed) {
    // Keeps the order of the command line and, within a file, the order of the frames. The flag is
    // only ever set here, not cleared, so one bad input marks the whole run while the good frames
    // are still decoded.
    std::vector<LoadedFrame> frames;
    for (const std::string &file : files) {
        Byte_List bytes;
        std::string error;
        if (!Read_Hex_Bytes(file, bytes, error)) {
            std::cerr << "mbus-scan decode: " << Terminal_Safe(file) << ": " << error << '\n';
            failed = true;
            continue;
        }
        const std::vector<Byte_List> pieces = Split_Long_Frames(bytes);
        for (size_t i = 0; i < pieces.size(); ++i) {
            // The position is fixed before the check, so the message about a refused frame names
            // its true place in the file.
            LoadedFrame frame{file, i + 1, pieces.size(), pieces[i]};
            if (!korvex::Check_Long_Frame(frame.bytes.data(), frame.bytes.size(), &error)) {
                std::cerr << "mbus-scan decode: " << Frame_Name(frame) << ": not a valid long frame: " << error << '\n';
                failed = true;
                continue;
            }
            // The local frame is not used again, so its name and bytes are moved instead of
            // copied.
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

// Loads everything first, then either measures the speed or prints each frame. The exit status
// depends on loading alone: an incomplete answer does not change it.
int Run_Decode(const DecodeOptions &options) {
    bool failed = false;
    const std::vector<LoadedFrame> frames = Load_Frames(options.files, failed);

    // One decoder serves all frames; what belongs to a single frame goes into a new TSlave_MBus
    // each time.
    korvex::TDecoder decoder;
    decoder.MBusType = options.mode;
    decoder.Regional = korvex::Host_Regional_Settings();
    decoder.Now = korvex::Host_Local_Now;

    // This branch returns before any record is printed, so --json and --all have no effect
    // together with --repeat.
    if (options.repeat > 0) {
        size_t decoded = 0, records = 0;
        // Started after the files are loaded, so reading and checking them is not measured. The
        // steady clock does not jump when the system time is set.
        const auto start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < options.repeat; ++pass) {
            for (const LoadedFrame &frame : frames) {
                // Built anew for each frame, so records never add up from one frame to the next.
                // Its construction and destruction are part of the measured time.
                TSlave_MBus slave;
                Decode_Frame(decoder, frame.bytes, slave);
                records += slave.List_Var.size();
                ++decoded;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Guards against a division by zero when the clock shows no progress; the rates are then
        // 0. Example: 3 frames repeated 1000 times in 0.5 s give 3000 * 2 = 6000 frames/s.
        const double per_second = seconds > 0 ? 1.0 / seconds : 0.0;
        char line[256];
        std::snprintf(line, sizeof line, "%zu frames, %zu records in %.3f s: %.0f frames/s, %.0f records/s\n", decoded,
                      records, seconds, static_cast<double>(decoded) * per_second,
                      static_cast<double>(records) * per_second);
        std::cout << line;
        return failed ? kExitScanFailed : kExitOk;
    }

    const Table_Options table = Table_Options::For_Stdout(options.all);
    // Becomes true once a table with at least one variable was printed. It stays false with
    // --json, which keeps the legend out of the JSON lines.
    bool any_table = false;
    for (const LoadedFrame &frame : frames) {
        TSlave_MBus slave;
        const bool complete = Decode_Frame(decoder, frame.bytes, slave);
        const Wired_Slave_Row row = Slave_Row(frame.bytes, slave, complete);
        if (options.json) {
            std::cout << Json_Text(Frame_Json(frame, row, options.all), -1) << '\n';
        } else {
            // Puts a blank line between frames but not before the first. The address comparison
            // works because the loop variable is a reference into the vector; a copy would never
            // match.
            if (&frame != &frames.front()) std::cout << '\n';
            Print_Frame_Table(std::cout, frame, row, table);
            any_table = any_table || !row.variables.empty();
        }
    }
    if (any_table) Print_Legend(std::cout, table.width);
    std::cout.flush();
    return failed ? kExitScanFailed : kExitOk;
}

}  // namespace

// The parser writes into the option objects after this function has returned, so they are held by
// shared pointers that the returned callback copies and keeps alive.
Command Add_Decode_Command(CLI::App &parent) {
    auto options = std::make_shared<DecodeOptions>();
    auto radio = std::make_shared<WirelessDecodeOptions>();
    auto key_options = std::make_shared<std::vector<std::string>>();
    auto keys_file = std::make_shared<std::string>();
    CLI::App *app =
        parent.add_subcommand("decode",
                              "Decode meter answers captured as hex (wired RSP_UD frames, or radio telegrams with "
                              "--wireless) the way a scan decodes them, and show their records.");
    // Wired frames and radio telegrams share this list, as they share --json and --all; the
    // callback copies all three over for a wireless run.
    app->add_option("FILE", options->files,
                    "Hex files; - reads standard input. Bytes may be written with or without blanks, "
                    "with 0x, or separated by colons or commas; a file may hold several frames, one per "
                    "line or back to back, and lines starting with # are skipped.")
        ->required();
    app->add_flag("-j,--json", options->json, "One JSON object per frame and line instead of the table.");
    app->add_flag("--all", options->all, "Also list the 0x2F filler records.");
    // The smallest accepted count is 1, so the default 0 can only mean that the option was not
    // given.
    app->add_option("--repeat", options->repeat, "Decode the frames N times and print frames/s and records/s only.")
        ->type_name("N")
        ->check(Whole_Number(1, 1000000, "a repeat count"));
    // Radio telegrams go to the wireless telegram decoder (decode_wireless.cpp).
    CLI::Option *wireless = app->add_flag("--wireless", radio->enabled,
                                          "Radio telegrams: L-field first, CRC blocks removed, L + 1 bytes each.");
    // The values are kept as plain text and parsed in the callback, where a bad key becomes a
    // message and an exit status. Each -k takes exactly one value; otherwise a file name after it
    // would be swallowed as another key.
    app->add_option("-k,--key", *key_options,
                    "With --wireless: the AES-128 key (32 hex digits, blanks allowed) of every "
                    "telegram, or METER=KEY for the meter with that identification number. "
                    "Give it once per meter. Keys are never printed.")
        ->type_name("KEY|METER=KEY")
        ->allow_extra_args(false)
        ->needs(wireless);
    // A keys file that cannot be read is an unusable keys file (exit status 4), as for wireless.
    app->add_option("--keys", *keys_file, "With --wireless: file of keys, one meter a line: METER KEY (or METER=KEY).")
        ->type_name("FILE")
        ->needs(wireless);
    // Only the wired path has a speed run, so the combination is refused instead of ignored.
    wireless->excludes("--repeat");
    app->footer(std::string(kTableLegend) + "\n" + kExitStatusHelp);
    return Command{app, [options, radio, key_options, keys_file] {
                       if (!radio->enabled) return Run_Decode(*options);
                       try {
                           // The keys file is read first and the --key values are added after it,
                           // in the order given, to the same map.
                           if (!keys_file->empty()) Read_Keys_File(radio->keys, *keys_file);
                           for (const std::string &option : *key_options) Add_Key_Option(radio->keys, option, true);
                       } catch (const Host_Error &error) {
                           std::cerr << "mbus-scan decode: " << error.what() << '\n';
                           return error.Status();
                       }
                       // Only the --wireless flag is bound to this object directly; the shared
                       // settings have to be copied before the wireless run starts.
                       radio->files = options->files;
                       radio->json = options->json;
                       radio->all = options->all;
                       return Run_Decode_Wireless(*radio);
                   }};
}

}  // namespace mbus_scan
