// Scratch directories, file contents, xmllint, and record builders for the XML tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "decode/records.h"
#include "decode/slave_lists.h"

namespace korvex::xml_test {

namespace fs = std::filesystem;

// The two slave lists the writers take, on their own.
struct Lists {
    TSlaveLists lists;
};

// A directory of its own per test (ctest runs tests in parallel), removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("korvex_xml_") + std::to_string(::getpid()) + "_" +
                           (info ? std::string(info->test_suite_name()) + "_" + info->name() : "x");
        for (char &c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string &file) const { return (dir_ / file).string(); }

private:
    fs::path dir_;
};

inline std::string Read_File(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void Write_File(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline bool Have_Xmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

// True when xmllint finds the file well-formed.
inline bool Xmllint_Well_Formed(const std::string &path) {
    return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

// What xmllint's own parser reads at the XPath expression (a string() expression).
inline std::string Xmllint_Xpath(const std::string &path, const std::string &xpath) {
    std::string out;
    if (FILE *p = ::popen(("xmllint --xpath '" + xpath + "' '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();  // xmllint ends its output with one
    return out;
}

#define EXPECT_WELL_FORMED(path)                                                  \
    do {                                                                          \
        if (::korvex::xml_test::Have_Xmllint()) {                                 \
            EXPECT_TRUE(::korvex::xml_test::Xmllint_Well_Formed(path)) << (path); \
        }                                                                         \
    } while (0)

// A variable record with the structural fields a writer reads; texts as the parser
// builds them.
struct VarSpec {
    Text Desc_Type_Data;
    Text ValueStr;
    uint8_t dimension = 4;
    uint16_t function_fild = 0;
    int64_t storage_number = 0;
    uint16_t tarif = 0;
    uint16_t device = 0;
    uint16_t type_data = 0;
    int32_t Type_Data_Vife = 0;
    int32_t nbyte = 4;
    uint8_t VIF = 0;
    Text DIF = "$04";
    Text DIFE;
    Text VIFE;
    Text totdati;
    Text VIF_ASCII;
    Text DataFieldStr = "32 Bit Integer";
    Text FunctionFieldStr = "Instantaneous value";
    bool Is_BCD = false;
    bool Real_Wireless_Var = true;
    bool Enable = true;
};

inline std::unique_ptr<TVariable_MBus> Make_Var(const VarSpec &s) {
    auto v = std::make_unique<TVariable_MBus>();
    v->Desc_Type_Data = s.Desc_Type_Data;
    v->ValueStr = s.ValueStr;
    v->dimension = s.dimension;
    v->function_fild = s.function_fild;
    v->storage_number = s.storage_number;
    v->tarif = s.tarif;
    v->device = s.device;
    v->type_data = s.type_data;
    v->Type_Data_Vife = s.Type_Data_Vife;
    v->nbyte = s.nbyte;
    v->VIF = s.VIF;
    v->DIF = s.DIF;
    v->DIFE = s.DIFE;
    v->VIFE = s.VIFE;
    v->totdati = s.totdati;
    v->VIF_ASCII = s.VIF_ASCII;
    v->DataFieldStr = s.DataFieldStr;
    v->FunctionFieldStr = s.FunctionFieldStr;
    v->Is_BCD = s.Is_BCD;
    v->Real_Wireless_Var = s.Real_Wireless_Var;
    v->Enable = s.Enable;
    return v;
}

}  // namespace korvex::xml_test
