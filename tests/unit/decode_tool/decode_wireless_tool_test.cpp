// mbus-scan decode --wireless, run as a program on corpus telegrams: the record's fields,
// the library's own decryption of CI 0x8C/0x7A, the module's decryption of CI 0x7A/0x72
// with --key, a wrong key, refusals, and no key ever printed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// Starts the built mbus-scan program as a child process and compares its exit status and output
// with what is expected for known telegrams. A test looks up a telegram and its key by name in the
// corpus table, writes the hex to a file in its own temporary directory and passes that path on a
// command line. JSON checks read standard output alone, while checks on messages and the table
// read both streams merged. The directory exists only between SetUp and TearDown, so files have to
// be written inside the test body. Without MBUS_SCAN_PATH the tests are skipped.
struct CorpusTelegram {
    std::string hex;  // no separators
    std::string key;  // 32 hex digits or NOKEY
};

// Reads the table afresh on every call and returns the first row whose column 0 equals the name.
// The result takes column 4 as the hex and column 3 as the key, so the order is reversed against
// the table.
CorpusTelegram Corpus_Row(const std::string &name) {
    std::ifstream in(std::string(KORVEX_CORPUS_DIR) + "/wireless/telegrams.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        // A row that ends right after its fourth tab yields only four columns, because getline
        // delivers no empty last field. Such a row counts as not found.
        if (cols.size() >= 5 && cols[0] == name) return {cols[4], cols[3]};
    }
    // ADD_FAILURE is used because the fatal macros need a function returning void. The caller
    // therefore goes on with an empty hex and key, and later failures in that test follow from
    // this one.
    ADD_FAILURE() << "no corpus row " << name;
    return {};
}

class DecodeWirelessTool : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef MBUS_SCAN_PATH
        // A skip in SetUp keeps the test body from running, but TearDown still runs and then meets
        // an empty dir_.
        GTEST_SKIP() << "mbus-scan is not built";
#else
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id together keep apart tests that run at the same time in separate
        // processes.
        dir_ = fs::temp_directory_path() / ("mbus_scan_wireless_" + std::string(info->name()) + "_" +
                                            std::to_string(static_cast<long>(::getpid())));
        fs::create_directories(dir_);
#endif
    }
    void TearDown() override {
        // The error_code overload does not throw, so a directory that can't be removed does not
        // fail the test.
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    // The telegram as a hex dump, bytes separated by blanks, as the tool reads captures.
    std::string Write_Telegram(const std::string &name, std::string hex) {
        std::string dump;
        // `i` counts hex digits in steps of two, so `i % 32 == 30` holds at the sixteenth byte (i
        // = 30, then 62): 16 bytes to a line. One telegram may thus span several lines. An odd
        // last digit would be dropped.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) dump += hex.substr(i, 2) + (i % 32 == 30 ? "\n" : " ");
        const fs::path path = dir_ / (name + ".hex");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the program reads it. A second call with the same name overwrites the
        // file, as the loops below do.
        std::ofstream(path) << dump;
        return path.string();
    }

    struct Result {
        // Stays -1 when the pipe can't be opened or the program ends by a signal, so it matches no
        // exit status a test expects.
        int status = -1;
        std::string out;  // standard output and standard error together
    };
    // Standard error goes with standard output, or away with `only_stdout`.
    Result Run(const std::string &args, bool only_stdout = false) {
        Result r;
#ifdef MBUS_SCAN_PATH
        // The command goes through the shell, so arguments holding blanks need quotes from the
        // caller.
        const std::string command =
            std::string(MBUS_SCAN_PATH) + " decode --wireless " + args + (only_stdout ? " 2>/dev/null" : " 2>&1");
        FILE *pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return r;
        char buffer[4096];
        // Reading goes on to the end of the stream before pclose, so the program can't block on a
        // full pipe. Appending by length keeps zero bytes too.
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
        const int status = ::pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
        (void)args;
#endif
        return r;
    }
    // Expects exactly one JSON document, as trailing content makes the parse fail. Standard error
    // is dropped because a message would spoil the JSON. Parsing with exceptions off returns a
    // discarded value on bad input, which is_object() reports as false. A wrong exit status is
    // recorded, yet the record is still returned.
    nlohmann::json Run_Json(const std::string &args, int status = 0) {
        const Result r = Run("--json " + args, true);
        EXPECT_EQ(r.status, status) << r.out;
        return nlohmann::json::parse(r.out, nullptr, false);
    }

    fs::path dir_;
};

TEST_F(DecodeWirelessTool, PlainTelegramGivesTheRecordFieldsAndVariables) {
    const std::string file = Write_Telegram("iperl", Corpus_Row("iperl_WaterWater_33225544").hex);
    const nlohmann::json r = Run_Json(file);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["frame"], 1);
    EXPECT_EQ(r["message_type"], 0x44);
    // Three letters of five bits, A = 1: S = 19, E = 5, N = 14 gives 19 * 1024 + 5 * 32 + 14 =
    // 19630 = 0x4CAE.
    EXPECT_EQ(r["link_manufacturer_code"], 0x4CAE);
    EXPECT_EQ(r["link_manufacturer"], "SEN");
    EXPECT_EQ(r["link_identification"], "33225544");
    EXPECT_EQ(r["identification"], "33225544");
    EXPECT_EQ(r["manufacturer"], "SEN");
    EXPECT_EQ(r["version"], 0x68);
    EXPECT_EQ(r["medium"], 7);
    EXPECT_EQ(r["medium_name"], "Water");
    EXPECT_EQ(r["rssi_dbm"], nullptr);  // no radio, so no signal strength
    EXPECT_EQ(r["encrypted"], false);
    ASSERT_EQ(r["variables"].size(), 2u);
    EXPECT_EQ(r["variables"][0]["vif"], "$13");
    // The data bytes are least significant first: 89 E2 01 00 is 0x0001E289 = 123529, and a scale
    // of one thousandth gives the 123.529 expected below.
    EXPECT_EQ(r["variables"][0]["data"], "$89E20100");
    EXPECT_EQ(r["variables"][0]["value"], 123.529);
    EXPECT_EQ(r["variables"][0]["real"], true);
    for (const char *key :
         {"number", "storage_number", "tariff", "subunit", "data_field", "function_field", "description", "value_text",
          "date_time", "dif", "dife", "vife", "type_code", "vife_code", "error"})
        EXPECT_TRUE(r["variables"][0].contains(key)) << key;
    const Result table = Run(file);
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.out.find("RSSI"), std::string::npos) << table.out;
}

TEST_F(DecodeWirelessTool, EllTelegramIsDecryptedByTheLibraryWithTheKey) {
    const CorpusTelegram t = Corpus_Row("waterstarm_water_50496629");
    const std::string file = Write_Telegram("ell", t.hex);
    // Without a key the run still exits 0, which Run_Json checks by default.
    EXPECT_EQ(Run_Json(file)["encrypted"], true);
    // --all keeps the filler records in the list. Records 0 and 1 are then the two check bytes,
    // and index 2 is the first one with meter data.
    const nlohmann::json r = Run_Json("--all --key " + t.key + " " + file);
    EXPECT_EQ(r["encrypted"], false);
    ASSERT_GT(r["variables"].size(), 2u);
    EXPECT_EQ(r["variables"][0]["real"], false);  // the 2F 2F check bytes
    EXPECT_EQ(r["variables"][2]["real"], true);
}

TEST_F(DecodeWirelessTool, ShortAndLongHeaderTelegramsAreDecryptedTheModulesWay) {
    for (const char *name : {"kaden_KadenD10_23800604", "aventieswm_Votten_61070071"}) {
        SCOPED_TRACE(name);
        const CorpusTelegram t = Corpus_Row(name);
        const std::string file = Write_Telegram("module", t.hex);
        EXPECT_EQ(Run_Json(file)["encrypted"], true);
        const nlohmann::json r = Run_Json("--key " + t.key + " " + file);
        EXPECT_EQ(r["encrypted"], false);
        // No --all here, so filler records don't count towards these more than two.
        EXPECT_GT(r["variables"].size(), 2u);
    }
}

TEST_F(DecodeWirelessTool, WrongKeySaysSoExitsOneAndNoKeyIsEverPrinted) {
    const CorpusTelegram t = Corpus_Row("fhkvdataiv_room_03065716_wrongkey");
    const std::string file = Write_Telegram("wrong", t.hex);
    const Result table = Run("--key " + t.key + " " + file);
    EXPECT_EQ(table.status, 1);
    // Why, in the library's words.
    EXPECT_NE(table.out.find("the key given did not decrypt the telegram of meter 03065716: the key handed in did "
                             "not decrypt the telegram that followed (no 2F 2F after decryption)"),
              std::string::npos)
        << table.out;
    EXPECT_EQ(table.out.find("a wrong key, or a layout"), std::string::npos) << table.out;
    // Upper-casing the output finds a key printed in either case, provided the corpus key is in
    // upper case. Searching for its first 8 digits also catches a key that is printed only in
    // part.
    std::string upper = table.out;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(upper.find(t.key.substr(0, 8)), std::string::npos) << table.out;
    // A failed decryption still yields a record along with exit status 1: marked encrypted, with
    // no variables.
    const nlohmann::json r = Run_Json("--key " + t.key + " " + file, 1);
    EXPECT_EQ(r["encrypted"], true);
    EXPECT_TRUE(r["variables"].empty());
    // Without a key an encrypted telegram is no failure: it is shown as it is.
    EXPECT_EQ(Run_Json(file)["encrypted"], true);
}

// Every telegram carries the library's diagnosis of its record, in the JSON and as the
// table's Diagnosis line; one encrypted without its key names the options that give it.
TEST_F(DecodeWirelessTool, EachTelegramCarriesTheLibrarysDiagnosis) {
    struct Case {
        const char *corpus;
        bool with_key;
        // Holds for the JSON run and the table run alike.
        int status;
        const char *code;
        std::string text;         // the start of the library's text
        std::string table_extra;  // what the table line adds ("" nothing)
    } cases[] = {
        {"iperl_WaterWater_33225544", false, 0, "decoded", "decoded (2 records)", ""},
        {"caltose_Caltos_80081991", true, 0, "decoded", "decoded (12 records)", ""},
        {"caltose_Caltos_80081991", false, 0, "no_key",
         "encrypted (security mode 5) and no key handed in: hand in the meter's key",
         "; pass --key 80081991=KEY (32 hex digits) or --keys FILE"},
        {"fhkvdataiv_room_03065716_wrongkey", true, 1, "wrong_key",
         "the key handed in did not decrypt the telegram that followed (no 2F 2F after decryption)", ""},
        {"qcaloric_MyElement2_90919293", false, 0, "unsupported_layout",
         "not decoded: CI 0x78, a data block straight after the link layer without a transport header", ""},
        {"elf_Hetta_01885619", false, 0, "unsupported_layout",
         "not decoded: CI 0x72 not encrypted, but its data block does not start with 2F 2F", ""},
        {"bfw240radio_bfw_00707788", false, 0, "incomplete", "incomplete: the telegram ended inside a record", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.corpus) + (c.with_key ? " with its key" : ""));
        const CorpusTelegram t = Corpus_Row(c.corpus);
        const std::string file = Write_Telegram("telegram", t.hex);
        const std::string args = (c.with_key ? "--key " + t.key + " " : std::string()) + file;
        const nlohmann::json r = Run_Json(args, c.status);
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r["diagnosis"]["code"], c.code);
        const std::string text = r["diagnosis"]["text"];
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        // The JSON text is the library's; the table adds the options that give a key.
        EXPECT_EQ(text.find("--key"), std::string::npos) << text;
        const Result table = Run(args);
        EXPECT_EQ(table.status, c.status);
        // The line breaks at both ends make this a match of the whole line, so an empty
        // table_extra proves that nothing follows the text. Using the full text from the JSON also
        // ties both outputs to the same wording.
        EXPECT_NE(table.out.find("\nDiagnosis          " + text + c.table_extra + "\n"), std::string::npos)
            << table.out;
    }
}

// The key forms of wireless --key and its keys file: blanks, colons, METER=KEY, a file.
TEST_F(DecodeWirelessTool, KeysInEveryFormTheWirelessCommandTakes) {
    const CorpusTelegram t = Corpus_Row("waterstarm_water_50496629");
    const std::string file = Write_Telegram("ell", t.hex);
    std::string spaced, colons;
    // The separator goes before each pair but the first, so there is none at either end.
    for (size_t i = 0; i < t.key.size(); i += 2) {
        spaced += (i ? " " : "") + t.key.substr(i, 2);
        colons += (i ? ":" : "") + t.key.substr(i, 2);
    }
    const fs::path keys = dir_ / "keys.txt";
    std::ofstream(keys) << "# meter key\n50496629 " << spaced << "\n";
    // Forms with blanks are in single quotes so that the shell hands them over as one argument.
    const std::string forms[] = {"--key '" + spaced + "'", "--key " + colons, "--key 50496629=" + t.key,
                                 "--key '50496629=" + spaced + "'", "--keys " + keys.string()};
    for (const std::string &form : forms) {
        SCOPED_TRACE(form);
        EXPECT_EQ(Run_Json(form + " " + file)["encrypted"], false);
    }
    // A key for another meter is not used for this one, and that is said.
    const Result other = Run("--key 12345678=" + t.key + " " + file);
    // A key for a meter that does not turn up is reported but is no failure.
    EXPECT_EQ(other.status, 0);
    EXPECT_NE(other.out.find("no telegram of meter 12345678 was found"), std::string::npos) << other.out;
}

TEST_F(DecodeWirelessTool, SeveralTelegramsInAFileOnePerLine) {
    const std::string plain = Corpus_Row("iperl_WaterWater_33225544").hex;
    const CorpusTelegram ell = Corpus_Row("waterstarm_water_50496629");
    const fs::path path = dir_ / "two.hex";
    // Written directly because Write_Telegram would break a telegram over several lines, and here
    // a line has to be one telegram.
    std::ofstream(path) << plain << "\n" << ell.hex << "\n";
    // Run is used instead of Run_Json because the output holds one JSON document per line, which a
    // single parse would reject.
    const Result r = Run("--json --key 50496629=" + ell.key + " " + path.string(), true);
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream lines(r.out);
    std::vector<nlohmann::json> records;
    for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["identification"], "33225544");
    EXPECT_EQ(records[0]["frame"], 1);
    EXPECT_EQ(records[1]["identification"], "50496629");
    EXPECT_EQ(records[1]["frame"], 2);
    EXPECT_EQ(records[1]["encrypted"], false);
    // The 2F filler records are left out unless --all asks for them.
    const Result all = Run("--json --all --key 50496629=" + ell.key + " " + path.string(), true);
    std::istringstream all_lines(all.out);
    std::string first, second;
    std::getline(all_lines, first);
    std::getline(all_lines, second);
    const auto with_fillers = nlohmann::json::parse(second)["variables"];
    size_t fillers = 0;
    // The comparison adds 1 for a filler and 0 otherwise.
    for (const auto &v : with_fillers) fillers += v["dif"] == "$2F";
    EXPECT_GT(fillers, 0u);
    // The sizes must differ by exactly the fillers, which shows that the default output leaves out
    // nothing else.
    EXPECT_EQ(with_fillers.size(), records[1]["variables"].size() + fillers);
    for (const auto &v : records[1]["variables"]) EXPECT_NE(v["dif"], "$2F");
}

TEST_F(DecodeWirelessTool, RefusesABadKeyAndATelegramWhoseLengthDisagreesWithItsL) {
    const std::string file = Write_Telegram("iperl", Corpus_Row("iperl_WaterWater_33225544").hex);
    // 16 hex digits are half a key. The refusal has its own exit status, 4, apart from the 1 for a
    // telegram that fails, and must not echo the digits.
    const Result bad_key = Run("--key 0011223344556677 " + file);
    EXPECT_EQ(bad_key.status, 4);
    EXPECT_EQ(bad_key.out.find("0011223344556677"), std::string::npos);
    // 40 hex digits keep the first 20 bytes, while the length byte at the front still states the
    // full telegram.
    const std::string cut = Write_Telegram("cut", Corpus_Row("iperl_WaterWater_33225544").hex.substr(0, 40));
    // The cut file comes first, so output for the good one shows that the run continues after a
    // refusal. The exit status is 1 all the same.
    const Result r = Run(cut + " " + file);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not a radio telegram"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("== "), std::string::npos) << "the good file is still printed";
}

}  // namespace
