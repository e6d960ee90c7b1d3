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

struct CorpusTelegram {
    std::string hex;  // no separators
    std::string key;  // 32 hex digits or NOKEY
};

CorpusTelegram Corpus_Row(const std::string &name) {
    std::ifstream in(std::string(KORVEX_CORPUS_DIR) + "/wireless/telegrams.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        if (cols.size() >= 5 && cols[0] == name) return {cols[4], cols[3]};
    }
    ADD_FAILURE() << "no corpus row " << name;
    return {};
}

class DecodeWirelessTool : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef MBUS_SCAN_PATH
        GTEST_SKIP() << "mbus-scan is not built";
#else
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("mbus_scan_wireless_" + std::string(info->name()) + "_" + std::to_string(static_cast<long>(::getpid())));
        fs::create_directories(dir_);
#endif
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    // The telegram as a hex dump, bytes separated by blanks, as the tool reads captures.
    std::string Write_Telegram(const std::string &name, std::string hex) {
        std::string dump;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) dump += hex.substr(i, 2) + (i % 32 == 30 ? "\n" : " ");
        const fs::path path = dir_ / (name + ".hex");
        std::ofstream(path) << dump;
        return path.string();
    }

    struct Result {
        int status = -1;
        std::string out;  // standard output and standard error together
    };
    Result Run(const std::string &args) {
        Result r;
#ifdef MBUS_SCAN_PATH
        const std::string command = std::string(MBUS_SCAN_PATH) + " decode --wireless " + args + " 2>&1";
        FILE *pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return r;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
        const int status = ::pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
        (void)args;
#endif
        return r;
    }
    nlohmann::json Run_Json(const std::string &args) {
        const Result r = Run("--json " + args);
        EXPECT_EQ(r.status, 0) << r.out;
        return nlohmann::json::parse(r.out, nullptr, false);
    }

    fs::path dir_;
};

TEST_F(DecodeWirelessTool, PlainTelegramGivesTheRecordFieldsAndVariables) {
    const std::string file = Write_Telegram("iperl", Corpus_Row("iperl_WaterWater_33225544").hex);
    const nlohmann::json r = Run_Json(file);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["Message_Type"], 0x44);
    EXPECT_EQ(r["LLA_Manufacturer"], 0x4CAE);
    EXPECT_EQ(r["LLA_Manu_str"], "SEN");
    EXPECT_EQ(r["LLA_Address"], "33225544");
    EXPECT_EQ(r["ALA_Address"], "33225544");
    EXPECT_EQ(r["ALA_Version"], 0x68);
    EXPECT_EQ(r["ALA_DeviceType"], 7);
    EXPECT_EQ(r["RSSI"], -2);  // signal strength byte 0 from a Telit module
    EXPECT_EQ(r["Cripted"], false);
    ASSERT_EQ(r["Variables"].size(), 2u);
    EXPECT_EQ(r["Variables"][0]["VIF"], "$13");
    EXPECT_EQ(r["Variables"][0]["DATA"], "$89E20100");
    EXPECT_EQ(r["Variables"][0]["Real"], true);
    for (const char *key : {"Storage_Number", "Tariff", "Unit", "Data_Field", "Function_Field", "Type", "Value", "DIF",
                            "DIFE", "VIFE", "Type_Code", "VIFE_Code", "Error"})
        EXPECT_TRUE(r["Variables"][0].contains(key)) << key;
}

TEST_F(DecodeWirelessTool, EllTelegramIsDecryptedByTheLibraryWithTheKey) {
    const CorpusTelegram t = Corpus_Row("waterstarm_water_50496629");
    const std::string file = Write_Telegram("ell", t.hex);
    EXPECT_EQ(Run_Json(file)["Cripted"], true);
    const nlohmann::json r = Run_Json("--key " + t.key + " " + file);
    EXPECT_EQ(r["Cripted"], false);
    ASSERT_GT(r["Variables"].size(), 2u);
    EXPECT_EQ(r["Variables"][0]["Real"], false);  // the 2F 2F check bytes
    EXPECT_EQ(r["Variables"][2]["Real"], true);
}

TEST_F(DecodeWirelessTool, ShortAndLongHeaderTelegramsAreDecryptedTheModulesWay) {
    for (const char *name : {"kaden_KadenD10_23800604", "aventieswm_Votten_61070071"}) {
        SCOPED_TRACE(name);
        const CorpusTelegram t = Corpus_Row(name);
        const std::string file = Write_Telegram("module", t.hex);
        EXPECT_EQ(Run_Json(file)["Cripted"], true);
        const nlohmann::json r = Run_Json("--key " + t.key + " " + file);
        EXPECT_EQ(r["Cripted"], false);
        EXPECT_GT(r["Variables"].size(), 2u);
    }
}

TEST_F(DecodeWirelessTool, WrongKeyStaysCriptedAndNoKeyIsEverPrinted) {
    const CorpusTelegram t = Corpus_Row("fhkvdataiv_room_03065716_wrongkey");
    const std::string file = Write_Telegram("wrong", t.hex);
    const Result table = Run("--key " + t.key + " " + file);
    EXPECT_EQ(table.status, 0);
    std::string upper = table.out;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(upper.find(t.key.substr(0, 8)), std::string::npos) << table.out;
    const nlohmann::json r = Run_Json("--key " + t.key + " " + file);
    EXPECT_EQ(r["Cripted"], true);
    EXPECT_TRUE(r["Variables"].empty());
}

TEST_F(DecodeWirelessTool, RefusesABadKeyAndATelegramWhoseLengthDisagreesWithItsL) {
    const std::string file = Write_Telegram("iperl", Corpus_Row("iperl_WaterWater_33225544").hex);
    const Result bad_key = Run("--key 0011223344556677 " + file);
    EXPECT_EQ(bad_key.status, 2);
    EXPECT_EQ(bad_key.out.find("0011223344556677"), std::string::npos);
    const std::string cut = Write_Telegram("cut", Corpus_Row("iperl_WaterWater_33225544").hex.substr(0, 40));
    const Result r = Run(cut + " " + file);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not a radio telegram"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("== "), std::string::npos) << "the good file is still printed";
}

}  // namespace
