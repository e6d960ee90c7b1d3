// mbus-scan decode, run as a program: the JSON lines mirror the decoded records exactly,
// bad files get one error line each, the table and the speed line have their form.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "decode/decoder.h"
#include "decode/long_frame.h"

namespace {

namespace fs = std::filesystem;
using korvex::TSlave_MBus;
using korvex::TVariable_MBus;

// Ends with a slash, so that tests can append a file name directly.
const std::string Corpus = std::string(KORVEX_CORPUS_DIR) + "/wired/";

// What one run of the tool left behind. A status of -1 means there was no normal exit to take a
// code from.
struct Run_Result {
    int status = -1;
    std::string out, err;
};

// Reads in binary so that bytes arrive unchanged. A file that can't be opened reads as an empty
// string.
std::string Read_File(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quoted(const std::string &text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Gives each test a directory of its own for input files and captured output, and runs the tool
// through the shell, so the tests see what a user sees: exit status, standard output and standard
// error.
class DecodeTool : public ::testing::Test {
protected:
    // Without a path to the tool the tests are skipped rather than failed, and dir_ stays empty.
    void SetUp() override {
#ifndef MBUS_SCAN_PATH
        GTEST_SKIP() << "mbus-scan is not built";
#else
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and the process number keep tests that run at the same time out of each
        // other's directories.
        dir_ = fs::temp_directory_path() /
               ("mbus_scan_decode_" + std::string(info->name()) + "_" + std::to_string(static_cast<long>(::getpid())));
        fs::create_directories(dir_);
#endif
    }
    // Runs after a skipped SetUp too, hence the check for an empty path. The error code overload
    // keeps a failed removal from throwing.
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // Returns the full path to pass to the tool. The temporary stream closes at the end of its
    // statement, so the content is on disk before the tool starts.
    std::string Write(const std::string &name, const std::string &content) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // Runs "mbus-scan decode <args>", optionally with a file on standard input.
    Run_Result Decode(const std::vector<std::string> &args, const std::string &stdin_file = "") {
        std::string command;
#ifdef MBUS_SCAN_PATH
        // Guarded so that the file still compiles when the path is not defined; SetUp has skipped
        // the test by then.
        command = Quoted(MBUS_SCAN_PATH);
#endif
        command += " decode";
        for (const std::string &arg : args) command += " " + Quoted(arg);
        // Each run overwrites these two files. Their content is read into the result before
        // returning, so earlier results stay valid.
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        command += " >" + Quoted(out.string()) + " 2>" + Quoted(err.string());
        // Without an input file the tool reads from /dev/null, so it can't hang waiting for a
        // terminal.
        command += " <" + Quoted(stdin_file.empty() ? std::string("/dev/null") : stdin_file);
        Run_Result result;
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not the exit code: exit code 1 has to be extracted
        // with WEXITSTATUS.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = Read_File(out);
        result.err = Read_File(err);
        return result;
    }

    fs::path dir_;
};

// Splits at newlines. A final newline adds no empty line, so "a\nb\n" gives two lines and empty
// text gives none, which lets tests count output lines.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Reads bytes separated by blanks, the form of the corpus files. It is separate from the tool's
// own reader and much simpler: a compact token such as 681B would be cut down to the single byte
// 0x1B, and a token that is not hex throws.
std::vector<uint8_t> Hex(const std::string &text) {
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    for (std::string token; in >> token;) bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    return bytes;
}

// Latin-1 codes equal the first 256 Unicode code points, so those from 0x80 up take two UTF-8
// bytes. The degree sign 0xB0 becomes C2 B0: 0xC0 | 2, then 0x80 | 0x30.
std::string Utf8(const std::string &latin1) {
    std::string utf8;
    for (const char c : latin1) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

// The form in which the tool writes a VIF: 0x78 gives $78. The mask keeps the text at three
// characters, well inside the buffer.
std::string Hex_Byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", value & 0xFFu);
    return text;
}

// Directory order is unspecified, so the paths are sorted to give the same argument order on each
// run.
std::vector<std::string> Corpus_Files() {
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(Corpus))
        if (entry.path().extension() == ".hex") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The same frame decoded in this process, the way the tool must decode it.
bool Decode_Here(const std::string &file, TSlave_MBus &slave) {
    // The data starts at byte 19, after the header, and two bytes, checksum and stop, follow it.
    // The length passed is one less than the number of data bytes: the 33-byte GWF frame has 12 of
    // them and passes 11. The result tells whether the data decoded completely, which the tool
    // reports as "complete".
    const std::vector<uint8_t> frame = Hex(Read_File(file));
    korvex::TDecoder decoder;
    korvex::Decode_Wired_Header(frame.data(), slave);
    return decoder.Decode_Data_Block(slave.List_Var, static_cast<int32_t>(frame.size()) - 22, frame.data() + 19);
}

// Takes ordered_json because it keeps keys as written. Plain nlohmann::json sorts them, and a
// change of order in the output would go unnoticed.
std::vector<std::string> Keys(const nlohmann::ordered_json &object) {
    std::vector<std::string> keys;
    for (const auto &item : object.items()) keys.push_back(item.key());
    return keys;
}

// Decodes the corpus twice, through the tool and in this process, and compares field by field.
// Each corpus file holds one frame, so lines and files pair up by index.
TEST_F(DecodeTool, JsonLinesMirrorEveryDecodedRecordOfTheCorpus) {
    const std::vector<std::string> files = Corpus_Files();
    const Run_Result run = Decode([&] {
        std::vector<std::string> args = files;
        args.push_back("--json");
        return args;
    }());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), files.size());

    // Names and order are both compared, so adding, renaming or moving a key in the tool's output
    // has to be repeated here.
    const std::vector<std::string> frame_keys = {
        "file",   "frame",       "primary_address", "secondary_address", "manufacturer", "manufacturer_code", "version",
        "medium", "medium_name", "status",          "complete",          "variables"};
    const std::vector<std::string> variable_keys = {
        "number", "description",    "value_text", "value",     "date_time", "subunit", "storage_number",
        "tariff", "function_field", "data_field", "dif",       "dife",      "vif",     "vife",
        "data",   "vif_text",       "type_code",  "vife_code", "error"};
    for (size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f]);
        const auto json = nlohmann::ordered_json::parse(lines[f]);
        EXPECT_EQ(Keys(json), frame_keys);
        TSlave_MBus slave;
        const bool complete = Decode_Here(files[f], slave);
        const std::vector<uint8_t> frame = Hex(Read_File(files[f]));
        char id[12];
        // Built from the frame because the tool prints all eight digits, while Secondary_Addresss
        // drops leading zeros: 07 20 18 00 gives 00182007 here and 182007 there.
        std::snprintf(id, sizeof id, "%02X%02X%02X%02X", frame[10], frame[9], frame[8], frame[7]);
        EXPECT_EQ(json["file"], files[f]);
        EXPECT_EQ(json["frame"], 1);
        EXPECT_EQ(json["primary_address"], slave.Primary_Addresss);
        EXPECT_EQ(json["secondary_address"], id);
        EXPECT_EQ(json["manufacturer"], slave.descManufacture);
        EXPECT_EQ(json["manufacturer_code"], slave.Manufacture);
        EXPECT_EQ(json["version"], slave.Version);
        EXPECT_EQ(json["medium"], slave.Medium);
        // The name is checked for its type alone; the numeric medium above is compared exactly.
        EXPECT_TRUE(json["medium_name"].is_string());
        EXPECT_EQ(json["status"], slave.Status);
        EXPECT_EQ(json["complete"], complete);
        ASSERT_TRUE(json["variables"].is_array());
        // An assertion, since the loop below indexes both lists with the same number.
        ASSERT_EQ(json["variables"].size(), slave.List_Var.size());
        for (size_t i = 0; i < slave.List_Var.size(); ++i) {
            SCOPED_TRACE("variable " + std::to_string(i));
            const TVariable_MBus &var = *slave.List_Var[i];
            const auto &v = json["variables"][i];
            EXPECT_EQ(Keys(v), variable_keys);
            // Variables are numbered from 1, list positions from 0.
            EXPECT_EQ(v["number"], i + 1);
            EXPECT_TRUE(v["storage_number"].is_number_integer());
            EXPECT_EQ(v["storage_number"], var.storage_number);
            EXPECT_EQ(v["tariff"], var.tarif);
            EXPECT_EQ(v["subunit"], var.device);
            EXPECT_EQ(v["data_field"], Utf8(var.DataFieldStr));
            EXPECT_EQ(v["function_field"], Utf8(var.FunctionFieldStr));
            EXPECT_EQ(v["description"], Utf8(var.Desc_Type_Data));
            EXPECT_EQ(v["value_text"], Utf8(var.ValueStr));
            EXPECT_TRUE(v["value"].is_null() || v["value"].is_number());
            EXPECT_TRUE(v["date_time"].is_null() || v["date_time"].is_string());
            // A record may have a number, a date or neither, but not both.
            EXPECT_FALSE(v["value"].is_number() && v["date_time"].is_string());
            EXPECT_EQ(v["dif"], var.DIF.str());
            EXPECT_EQ(v["vif"], Hex_Byte(var.VIF));
            EXPECT_EQ(v["dife"], var.DIFE.str());
            EXPECT_EQ(v["vife"], var.VIFE.str());
            EXPECT_EQ(v["data"], "$" + var.totdati);
            EXPECT_EQ(v["vif_text"], Utf8(var.VIF_ASCII));
            EXPECT_EQ(v["type_code"], var.type_data);
            EXPECT_EQ(v["vife_code"], var.Type_Data_Vife);
            EXPECT_EQ(v["error"], var.sterror.str());
        }
    }
}

// The library's texts are Latin-1, while JSON must be UTF-8. One frame has a character above 0x7F
// next to a control character, the other a degree sign.
TEST_F(DecodeTool, JsonTextsAreUtf8OfTheLatin1Characters) {
    const Run_Result run =
        Decode({Corpus + "ACW_Itron-CYBLE-M-Bus-14.hex", Corpus + "kamstrup_multical_601.hex", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    const auto acw = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(acw["variables"][3]["value_text"], "\xC3\x94\t");  // bytes D4 09 as characters
    EXPECT_EQ(acw["variables"][3]["value"], nullptr);
    // Looks at the raw line, because parsing would already have turned the escape back into a tab.
    EXPECT_NE(lines[0].find("\\t"), std::string::npos);  // control characters escaped
    const auto kam = nlohmann::json::parse(lines[1]);
    // The literal is split before the C, which would otherwise be read as another digit of the hex
    // escape.
    EXPECT_EQ(kam["variables"][4]["description"],
              "Flow Temperature \xC2\xB0"
              "C");
    EXPECT_EQ(kam["variables"][4]["value_text"], "101.69");
    EXPECT_EQ(kam["variables"][4]["value"], 101.69);
    // The data keeps the byte order of the frame. Read from last to first it is 0x27B9, which is
    // 10169, shown with two decimals as 101.69.
    EXPECT_EQ(kam["variables"][4]["data"], "$B9270000");
    EXPECT_EQ(kam["manufacturer"], "KAM");
    EXPECT_EQ(kam["complete"], true);
}

TEST_F(DecodeTool, ReadableTableOfAFrame) {
    const std::string file = Corpus + "GWF-MTKcoder.hex";
    const Run_Result run = Decode({file});
    ASSERT_EQ(run.status, 0) << run.err;
    // Compared character for character, so column widths, blank cells and the closing note all
    // count. The code 7910 is 0x1EE6, from the bytes E6 1E, and its five-bit groups 7, 23 and 6
    // give G, W and F.
    const std::string expected =
        "== " + file +
        "\n"
        "Primary address    1\n"
        "Secondary address  00182007\n"
        "Manufacturer       GWF (7910)\n"
        "Version            53\n"
        "Medium             Water (0x07)\n"
        "Status             0x00\n"
        "Complete           yes\n"
        "Variables          2\n"
        "#  U  S  T  Type            Value   Function            Data field   DIF  DIFE  VIF  VIFE  VIF text  DATA     "
        " Error\n"
        "1  0  0  0  Fabrication No  182007  Istantaneous value  8 Digit BCD  $0C        $78                  "
        "07201800\n"
        "2  0  0  0  Volume m3       269     Istantaneous value  8 Digit BCD  $0C        $16                  "
        "69020000\n"
        "\n"
        "U/S/T: subunit, storage number and tariff of a record. The number after a manufacturer's three "
        "letters is the manufacturer code those letters are packed into (EN 13757-3).\n";
    EXPECT_EQ(run.out, expected);
}

TEST_F(DecodeTool, TableShowsControlCharactersAsDots) {
    const Run_Result run = Decode({Corpus + "ACW_Itron-CYBLE-M-Bus-14.hex"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The value is the bytes D4 09: the letter stays, as UTF-8, and the tab turns into a dot. A
    // raw tab would push the columns out of line.
    EXPECT_NE(run.out.find("\xC3\x94.  "), std::string::npos);
    EXPECT_EQ(run.out.find('\t'), std::string::npos);
    EXPECT_NE(run.out.find("cust. ID"), std::string::npos);
}

// The valid file stands among the bad ones, which shows that an error neither stops the run nor
// hides the frames that decode. The exit status is still 1.
TEST_F(DecodeTool, BadFilesGetOneErrorLineEachAndTheOthersAreDecoded) {
    const std::string good = Corpus + "GWF-MTKcoder.hex";
    const std::string missing = (dir_ / "missing.hex").string();
    // The bad token is on the second line, so that the reported line number is checked as well.
    const std::string not_hex = Write("not_hex.hex", "68 1B 1B 68\nZZ 01\n");
    const std::string empty = Write("empty.hex", " \n\n");
    // A token of many hex digits is refused as a whole (its value would not fit an int).
    const std::string long_token = Write("long_token.hex", "68 123456789ABCDEF0123456789\n");
    std::string frame = Read_File(good);
    // The file ends with " 96 16" and a newline, seven characters, which are replaced to change
    // the checksum alone. The bad_stop file below replaces the last four in the same way. Both
    // cuts depend on that ending.
    const std::string bad_checksum = Write("bad_checksum.hex", frame.substr(0, frame.size() - 7) + " 97 16\n");
    // The checksum is right, as 53 + FE + 50 is 0x1A1 and its low byte is A1, so the length is the
    // one reason to refuse this frame.
    const std::string short_frame = Write("short.hex", "68 03 03 68 53 FE 50 A1 16\n");
    const std::string bad_stop = Write("bad_stop.hex", frame.substr(0, frame.size() - 4) + " 17\n");

    const Run_Result run =
        Decode({missing, good, not_hex, empty, long_token, bad_checksum, short_frame, bad_stop, "--json"});
    EXPECT_EQ(run.status, 1);
    const auto out = Lines(run.out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(out[0])["file"], good);

    const auto err = Lines(run.err);
    ASSERT_EQ(err.size(), 7u) << run.err;
    // In the order of the arguments, without the good file. The long token has 25 digits, and the
    // message quotes the first 16 of them.
    const std::pair<std::string, std::string> expected[] = {
        {missing, "cannot open"},
        {not_hex, "line 2: 'ZZ' is not a hex byte"},
        {empty, "no hex bytes"},
        {long_token, "line 1: '123456789ABCDEF0...' has an odd number of hex digits"},
        {bad_checksum, "not a valid long frame: checksum 0x97"},
        {short_frame, "not a valid long frame: too short: 9 bytes"},
        {bad_stop, "not a valid long frame: stop byte 0x17"},
    };
    for (size_t i = 0; i < err.size(); ++i) {
        // rfind with position 0 matches at the start of the line only, so this is a prefix test.
        EXPECT_EQ(err[i].rfind("mbus-scan decode: " + expected[i].first + ": ", 0), 0u) << err[i];
        EXPECT_NE(err[i].find(expected[i].second), std::string::npos) << err[i];
    }
}

TEST_F(DecodeTool, StandardInputLineBreaksAndLowercaseHex) {
    // The GWF frame split over lines, in lowercase, with tabs and a CR LF line end.
    const std::string frame =
        "68 1b 1b 68\r\n08 01 72\t07 20 18 00 e6 1e 35 07 4c 00 00 00\n"
        "0c 78 07 20 18 00\n0c 16 69 02 00 00\n96 16\n";
    // The frame reaches the tool through standard input; the argument "-" asks for that and is
    // reported as the file name.
    const std::string input = Write("frame.txt", frame);
    const Run_Result run = Decode({"-", "--json"}, input);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["file"], "-");
    EXPECT_EQ(json["secondary_address"], "00182007");
    ASSERT_EQ(json["variables"].size(), 2u);
    EXPECT_EQ(json["variables"][1]["value_text"], "269");
    EXPECT_EQ(json["variables"][1]["value"], 269);
}

// The GWF frame of the corpus written in the other ways captures and tools write frames.
TEST_F(DecodeTool, EveryHexFormOfAFrameDecodesAlike) {
    const std::string spaced = Read_File(Corpus + "GWF-MTKcoder.hex");
    const std::vector<uint8_t> bytes = Hex(spaced);
    // Writes the prefix before each byte and the separator only between bytes: 68 1B with "0x" and
    // "," gives 0x68,0x1B.
    auto joined = [&](const std::string &prefix, const std::string &separator) {
        std::string text;
        for (size_t i = 0; i < bytes.size(); ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
            text += (i > 0 ? separator : "") + prefix + hex;
        }
        return text + "\n";
    };
    // The same 33 bytes in each form. The comment line is added after lowercasing and must be
    // skipped as a whole, although it contains letters that are hex digits.
    const std::pair<const char *, std::string> forms[] = {
        {"compact", joined("", "")},
        {"compact lower case with a comment line", "# captured at the meter\n" +
                                                       [&] {
                                                           std::string t = joined("", "");
                                                           for (char &c : t)
                                                               c = static_cast<char>(
                                                                   std::tolower(static_cast<unsigned char>(c)));
                                                           return t;
                                                       }()},
        {"0x prefixes", joined("0x", " ")},
        {"0x prefixes and commas", joined("0x", ",")},
        {"colons", joined("", ":")},
        {"commas and blanks", joined("", ", ")},
        {"compact groups of four bytes", "681B1B68 080172 07201800 E61E3507 4C000000 0C7807201800 0C1669020000 9616\n"},
    };
    const Run_Result reference = Decode({Corpus + "GWF-MTKcoder.hex", "--json"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    auto expected = nlohmann::json::parse(reference.out);
    // The path is the one field that may differ between the forms; all others must be equal.
    expected.erase("file");
    for (const auto &[name, text] : forms) {
        SCOPED_TRACE(name);
        const Run_Result run = Decode({Write("form.hex", text), "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        auto json = nlohmann::json::parse(run.out);
        json.erase("file");
        EXPECT_EQ(json, expected);
    }
}

TEST_F(DecodeTool, SeveralFramesInAFileAreEachReportedOnTheirOwn) {
    const std::string gwf = Read_File(Corpus + "GWF-MTKcoder.hex");
    const std::string kam = Read_File(Corpus + "kamstrup_multical_601.hex");
    // Without blanks or line ends nothing in the text marks where a frame stops, so in the last
    // form the tool has to split the two frames by their content.
    std::string compact_gwf;
    for (const char c : gwf)
        if (c != ' ' && c != '\n') compact_gwf += c;
    const std::pair<const char *, std::string> files[] = {
        {"one per line", compact_gwf + "\n" + kam},
        {"back to back", gwf + kam},
        {"back to back on one line", compact_gwf + compact_gwf},
    };
    for (const auto &[name, text] : files) {
        SCOPED_TRACE(name);
        const std::string file = Write("two.hex", text);
        const Run_Result run = Decode({file, "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const auto json = nlohmann::json::parse(lines[i]);
            EXPECT_EQ(json["file"], file);
            // Frames are numbered from 1 within their file.
            EXPECT_EQ(json["frame"], i + 1);
        }
        EXPECT_EQ(nlohmann::json::parse(lines[0])["manufacturer"], "GWF");
        const Run_Result table = Decode({file});
        ASSERT_EQ(table.status, 0) << table.err;
        // With several frames the heading carries the frame number; the table of a file with one
        // frame shows the path alone.
        EXPECT_NE(table.out.find("== " + file + ", frame 1\n"), std::string::npos);
        EXPECT_NE(table.out.find("== " + file + ", frame 2\n"), std::string::npos);
    }
    // A bad second frame is refused by its own fault, and the first is still decoded.
    std::string broken_kam = kam;
    // The text ends with the checksum, a blank, the stop byte and a newline, so the two characters
    // six from the end are the checksum digits.
    broken_kam.replace(broken_kam.size() - 6, 2, "00");
    const std::string file = Write("broken.hex", gwf + broken_kam);
    const Run_Result run = Decode({file, "--json"});
    // One refused frame makes the status 1, even though the first frame of the same file is
    // printed.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.out).size(), 1u);
    EXPECT_EQ(run.err.rfind("mbus-scan decode: " + file + ", frame 2: not a valid long frame: checksum", 0), 0u)
        << run.err;
}

TEST_F(DecodeTool, ControlCharactersOfFilesAndNamesNeverReachTheTerminalRaw) {
    // Puts an escape character both in the file name and in a token, as an error line quotes both.
    // Sent raw, the sequence in the name would clear the terminal.
    const std::string bad = Write("esc\033[2J.hex", "68 1B \033[31mred\n");
    const std::string odd = Write("odd.hex", "681B1B6\n");
    // The third file decodes and holds a tab in a value, so the checks on standard output have
    // something to find.
    const Run_Result run = Decode({bad, odd, Corpus + "ACW_Itron-CYBLE-M-Bus-14.hex"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find('\033'), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find('\033'), std::string::npos);
    EXPECT_EQ(run.out.find('\t'), std::string::npos);
    const auto err = Lines(run.err);
    ASSERT_EQ(err.size(), 2u) << run.err;
    EXPECT_NE(err[0].find("esc\\x1B[2J.hex: line 1: '\\x1B[31mred' is not a hex byte"), std::string::npos) << err[0];
    EXPECT_NE(err[1].find("'681B1B6' has an odd number of hex digits (7)"), std::string::npos) << err[1];
}

// The numeric value and the ISO 8601 date beside the library's text, for every date and
// number form the corpus holds.
TEST_F(DecodeTool, JsonValuesAreNumbersAndDatesBesideTheLibrarysText) {
    const Run_Result run = Decode([&] {
        std::vector<std::string> args = Corpus_Files();
        args.push_back("--json");
        return args;
    }());
    ASSERT_EQ(run.status, 0) << run.err;
    // If a value text occurs in several records, the last one read stays, so a case below should
    // be a text that gives the same pair wherever it occurs.
    std::map<std::string, nlohmann::json> seen;  // value text -> (value, date_time)
    for (const std::string &line : Lines(run.out)) {
        const auto frame = nlohmann::json::parse(line);
        for (const auto &v : frame["variables"])
            seen[v["value_text"].get<std::string>()] = nlohmann::json::array({v["value"], v["date_time"]});
    }
    // The texts put the day first: 05/01/11 is 5 January 2011. The date keeps the precision of the
    // text, so seconds appear only where the text has them.
    const std::tuple<const char *, nlohmann::json, nlohmann::json> cases[] = {
        {"269", 269, nullptr},
        {"101.69", 101.69, nullptr},
        {"8E-6", 8e-6, nullptr},
        {"31/12/14", nullptr, "2014-12-31"},
        {"05/05/96 09:16", nullptr, "1996-05-05T09:16"},
        {"05/01/11 15:26", nullptr, "2011-01-05T15:26"},
        {"22/07/16 08:00:00", nullptr, "2016-07-22T08:00:00"},
        {"00/00/00", nullptr, nullptr},         // no such day
        {"01/01/127 00:00", nullptr, nullptr},  // no two-digit year
        {"557670AL90", nullptr, nullptr},       // a text
    };
    for (const auto &[text, value, date] : cases) {
        SCOPED_TRACE(text);
        // Must come before the lookups: operator[] would insert a null entry for an absent text,
        // and the cases that expect null could then pass unnoticed.
        ASSERT_EQ(seen.count(text), 1u);
        EXPECT_EQ(seen[text][0], value);
        EXPECT_EQ(seen[text][1], date);
    }
}

TEST_F(DecodeTool, RepeatPrintsFramesAndRecordsPerSecond) {
    const Run_Result run =
        Decode({Corpus + "GWF-MTKcoder.hex", Corpus + "kamstrup_multical_601.hex", "--repeat", "50"});
    ASSERT_EQ(run.status, 0) << run.err;
    unsigned long frames = 0, records = 0;
    double seconds = -1, frames_per_second = -1, records_per_second = -1;
    int consumed = 0;
    // %n stores how many characters were read and is not counted in the result, so five
    // conversions are expected. The rest of the output, from that position, must be a single
    // newline.
    ASSERT_EQ(std::sscanf(run.out.c_str(), "%lu frames, %lu records in %lf s: %lf frames/s, %lf records/s%n", &frames,
                          &records, &seconds, &frames_per_second, &records_per_second, &consumed),
              5)
        << run.out;
    // Two files repeated 50 times make 100 frames. One round has 29 records, 2 from the GWF frame
    // and 27 from the other, and 50 times 29 is 1450.
    EXPECT_EQ(frames, 100u);
    EXPECT_EQ(records, 1450u);
    // Zero is allowed, since a very short run may be printed as 0 seconds.
    EXPECT_GE(seconds, 0.0);
    EXPECT_GT(frames_per_second, 0.0);
    EXPECT_GT(records_per_second, frames_per_second);
    EXPECT_EQ(run.out.substr(static_cast<size_t>(consumed)), "\n");
}

// A wrong command line exits with 2, which callers can tell from the 1 given for files that can't
// be decoded.
TEST_F(DecodeTool, CommandLineErrors) {
    EXPECT_EQ(Decode({}).status, 2);                                              // no file
    EXPECT_EQ(Decode({Corpus + "GWF-MTKcoder.hex", "--repeat", "0"}).status, 2);  // not positive
    EXPECT_EQ(Decode({Corpus + "GWF-MTKcoder.hex", "--bogus"}).status, 2);
}

}  // namespace
