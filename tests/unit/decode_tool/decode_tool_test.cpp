// mbus-scan decode, run as a program: the JSON lines mirror the decoded records exactly,
// bad files get one error line each, the table and the speed line have their form.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "decode/decoder.h"

namespace {

namespace fs = std::filesystem;
using korvex::TSlave_MBus;
using korvex::TVariable_MBus;

const std::string Corpus = std::string(KORVEX_CORPUS_DIR) + "/wired/";

struct Run_Result {
    int status = -1;
    std::string out, err;
};

std::string Read_File(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string Quoted(const std::string &text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

class DecodeTool : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef MBUS_SCAN_PATH
        GTEST_SKIP() << "mbus-scan is not built";
#else
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("mbus_scan_decode_" + std::string(info->name()) + "_" +
                                            std::to_string(static_cast<long>(::getpid())));
        fs::create_directories(dir_);
#endif
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    std::string Write(const std::string &name, const std::string &content) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // Runs "mbus-scan decode <args>", optionally with a file on standard input.
    Run_Result Decode(const std::vector<std::string> &args, const std::string &stdin_file = "") {
        std::string command;
#ifdef MBUS_SCAN_PATH
        command = Quoted(MBUS_SCAN_PATH);
#endif
        command += " decode";
        for (const std::string &arg : args) command += " " + Quoted(arg);
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        command += " >" + Quoted(out.string()) + " 2>" + Quoted(err.string());
        command += " <" + Quoted(stdin_file.empty() ? std::string("/dev/null") : stdin_file);
        Run_Result result;
        const int raw = std::system(command.c_str());
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = Read_File(out);
        result.err = Read_File(err);
        return result;
    }

    fs::path dir_;
};

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<uint8_t> Hex(const std::string &text) {
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    for (std::string token; in >> token;) bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    return bytes;
}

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

std::string Hex_Byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", value & 0xFFu);
    return text;
}

std::vector<std::string> Corpus_Files() {
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(Corpus))
        if (entry.path().extension() == ".hex") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The same frame decoded in this process, the way the tool must decode it.
bool Decode_Here(const std::string &file, TSlave_MBus &slave) {
    const std::vector<uint8_t> frame = Hex(Read_File(file));
    korvex::TDecoder decoder;
    decoder.Decode_Wired_Header(frame.data(), slave);
    return decoder.Decode_Data_Block(slave.List_Var, static_cast<int32_t>(frame.size()) - 22, frame.data() + 19);
}

std::vector<std::string> Keys(const nlohmann::ordered_json &object) {
    std::vector<std::string> keys;
    for (const auto &item : object.items()) keys.push_back(item.key());
    return keys;
}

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

    const std::vector<std::string> frame_keys = {"file",         "Primary_Address", "Secondary_Address",
                                                 "Manufacturer", "Manufacturer_Code", "Version",
                                                 "Medium",       "Medium_Text",     "Status",
                                                 "Complete",     "Variables"};
    const std::vector<std::string> variable_keys = {"Storage_Number", "Tariff", "Unit", "Data_Field",
                                                    "Function_Field", "Type",   "Value", "DIF",
                                                    "VIF",            "DIFE",   "VIFE",  "DATA",
                                                    "Type_Code",      "VIFE_Code", "Error"};
    for (size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f]);
        const auto json = nlohmann::ordered_json::parse(lines[f]);
        EXPECT_EQ(Keys(json), frame_keys);
        TSlave_MBus slave;
        const bool complete = Decode_Here(files[f], slave);
        EXPECT_EQ(json["file"], files[f]);
        EXPECT_EQ(json["Primary_Address"], slave.Primary_Addresss);
        EXPECT_EQ(json["Secondary_Address"], slave.Secondary_Addresss);
        EXPECT_EQ(json["Manufacturer"], slave.descManufacture);
        EXPECT_EQ(json["Manufacturer_Code"], slave.Manufacture);
        EXPECT_EQ(json["Version"], slave.Version);
        EXPECT_EQ(json["Medium"], slave.Medium);
        EXPECT_EQ(json["Medium_Text"], Utf8(slave.descmedium));
        EXPECT_EQ(json["Status"], slave.Status);
        EXPECT_EQ(json["Complete"], complete);
        ASSERT_TRUE(json["Variables"].is_array());
        ASSERT_EQ(json["Variables"].size(), slave.List_Var.size());
        for (size_t i = 0; i < slave.List_Var.size(); ++i) {
            SCOPED_TRACE("variable " + std::to_string(i));
            const TVariable_MBus &var = *slave.List_Var[i];
            const auto &v = json["Variables"][i];
            EXPECT_EQ(Keys(v), variable_keys);
            EXPECT_TRUE(v["Storage_Number"].is_number_integer());
            EXPECT_EQ(v["Storage_Number"], var.storage_number);
            EXPECT_EQ(v["Tariff"], var.tarif);
            EXPECT_EQ(v["Unit"], var.device);
            EXPECT_EQ(v["Data_Field"], Utf8(var.DataFieldStr));
            EXPECT_EQ(v["Function_Field"], Utf8(var.FunctionFieldStr));
            EXPECT_EQ(v["Type"], Utf8(var.Desc_Type_Data));
            EXPECT_EQ(v["Value"], Utf8(var.ValueStr));
            EXPECT_EQ(v["DIF"], var.DIF);
            EXPECT_EQ(v["VIF"], Hex_Byte(var.VIF));
            EXPECT_EQ(v["DIFE"], var.DIFE);
            EXPECT_EQ(v["VIFE"], var.VIFE);
            EXPECT_EQ(v["DATA"], "$" + var.totdati);
            EXPECT_EQ(v["Type_Code"], var.type_data);
            EXPECT_EQ(v["VIFE_Code"], var.Type_Data_Vife);
            EXPECT_EQ(v["Error"], var.sterror);
        }
    }
}

TEST_F(DecodeTool, JsonTextsAreUtf8OfTheLatin1Characters) {
    const Run_Result run = Decode({Corpus + "ACW_Itron-CYBLE-M-Bus-14.hex", Corpus + "kamstrup_multical_601.hex", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    const auto acw = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(acw["Variables"][3]["Value"], "\xC3\x94\t");  // bytes D4 09 as characters
    EXPECT_NE(lines[0].find("\\t"), std::string::npos);      // control characters escaped
    const auto kam = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(kam["Variables"][4]["Type"], "Flow Temperature \xC2\xB0" "C");
    EXPECT_EQ(kam["Variables"][4]["Value"], "101.69");
    EXPECT_EQ(kam["Variables"][4]["DATA"], "$B9270000");
    EXPECT_EQ(kam["Manufacturer"], "KAM");
    EXPECT_EQ(kam["Complete"], true);
}

TEST_F(DecodeTool, ReadableTableOfAFrame) {
    const std::string file = Corpus + "GWF-MTKcoder.hex";
    const Run_Result run = Decode({file});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string expected =
        "== " + file + "\n"
        "Primary address    1\n"
        "Secondary address  182007\n"
        "Manufacturer       GWF (7910)\n"
        "Version            53\n"
        "Medium             7 Water\n"
        "Status             0x00\n"
        "Complete           yes\n"
        "Variables          2\n"
        "#  U  S  T  Type            Value   Function            Data field   DIF  DIFE  VIF  VIFE  VIF text  DATA      Error\n"
        "1  0  0  0  Fabrication No  182007  Istantaneous value  8 Digit BCD  $0C        $78                  07201800\n"
        "2  0  0  0  Volume m3       269     Istantaneous value  8 Digit BCD  $0C        $16                  69020000\n";
    EXPECT_EQ(run.out, expected);
}

TEST_F(DecodeTool, TableShowsControlCharactersAsDots) {
    const Run_Result run = Decode({Corpus + "ACW_Itron-CYBLE-M-Bus-14.hex"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\xC3\x94.  "), std::string::npos);
    EXPECT_EQ(run.out.find('\t'), std::string::npos);
    EXPECT_NE(run.out.find("cust. ID"), std::string::npos);
}

TEST_F(DecodeTool, BadFilesGetOneErrorLineEachAndTheOthersAreDecoded) {
    const std::string good = Corpus + "GWF-MTKcoder.hex";
    const std::string missing = (dir_ / "missing.hex").string();
    const std::string not_hex = Write("not_hex.hex", "68 1B 1B 68\nZZ 01\n");
    const std::string empty = Write("empty.hex", " \n\n");
    // A token of many hex digits is refused as a whole (its value would not fit an int).
    const std::string long_token = Write("long_token.hex", "68 123456789ABCDEF0123456789\n");
    std::string frame = Read_File(good);
    const std::string bad_checksum = Write("bad_checksum.hex", frame.substr(0, frame.size() - 7) + " 97 16\n");
    const std::string short_frame = Write("short.hex", "68 03 03 68 53 FE 50 A1 16\n");
    const std::string bad_stop = Write("bad_stop.hex", frame.substr(0, frame.size() - 4) + " 17\n");

    const Run_Result run = Decode({missing, good, not_hex, empty, long_token, bad_checksum, short_frame, bad_stop, "--json"});
    EXPECT_EQ(run.status, 1);
    const auto out = Lines(run.out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(out[0])["file"], good);

    const auto err = Lines(run.err);
    ASSERT_EQ(err.size(), 7u) << run.err;
    const std::pair<std::string, std::string> expected[] = {
        {missing, "cannot open"},
        {not_hex, "line 2: 'ZZ' is not a hex byte"},
        {empty, "no hex bytes"},
        {long_token, "line 1: '123456789ABCDEF0...' is not a hex byte"},
        {bad_checksum, "not a valid long frame: checksum 0x97"},
        {short_frame, "not a valid long frame: too short: 9 bytes"},
        {bad_stop, "not a valid long frame: stop byte 0x17"},
    };
    for (size_t i = 0; i < err.size(); ++i) {
        EXPECT_EQ(err[i].rfind("mbus-scan decode: " + expected[i].first + ": ", 0), 0u) << err[i];
        EXPECT_NE(err[i].find(expected[i].second), std::string::npos) << err[i];
    }
}

TEST_F(DecodeTool, StandardInputLineBreaksAndLowercaseHex) {
    // The GWF frame split over lines, in lowercase, with tabs and a CR LF line end.
    const std::string frame = "68 1b 1b 68\r\n08 01 72\t07 20 18 00 e6 1e 35 07 4c 00 00 00\n"
                              "0c 78 07 20 18 00\n0c 16 69 02 00 00\n96 16\n";
    const std::string input = Write("frame.txt", frame);
    const Run_Result run = Decode({"-", "--json"}, input);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["file"], "-");
    EXPECT_EQ(json["Secondary_Address"], "182007");
    ASSERT_EQ(json["Variables"].size(), 2u);
    EXPECT_EQ(json["Variables"][1]["Value"], "269");
}

TEST_F(DecodeTool, RepeatPrintsFramesAndRecordsPerSecond) {
    const Run_Result run =
        Decode({Corpus + "GWF-MTKcoder.hex", Corpus + "kamstrup_multical_601.hex", "--repeat", "50"});
    ASSERT_EQ(run.status, 0) << run.err;
    unsigned long frames = 0, records = 0;
    double seconds = -1, frames_per_second = -1, records_per_second = -1;
    int consumed = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "%lu frames, %lu records in %lf s: %lf frames/s, %lf records/s%n", &frames,
                          &records, &seconds, &frames_per_second, &records_per_second, &consumed),
              5)
        << run.out;
    EXPECT_EQ(frames, 100u);
    EXPECT_EQ(records, 1450u);
    EXPECT_GE(seconds, 0.0);
    EXPECT_GT(frames_per_second, 0.0);
    EXPECT_GT(records_per_second, frames_per_second);
    EXPECT_EQ(run.out.substr(static_cast<size_t>(consumed)), "\n");
}

TEST_F(DecodeTool, CommandLineErrors) {
    EXPECT_NE(Decode({}).status, 0);                                               // no file
    EXPECT_NE(Decode({Corpus + "GWF-MTKcoder.hex", "--repeat", "0"}).status, 0);  // not positive
    EXPECT_NE(Decode({Corpus + "GWF-MTKcoder.hex", "--bogus"}).status, 0);
}

}  // namespace
