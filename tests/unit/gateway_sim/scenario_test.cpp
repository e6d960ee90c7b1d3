// Scenario files: the shipped demo installation and the loader's rules.
#include <filesystem>
#include <fstream>
#include <set>

#include "sim_test_support.h"

namespace {

using namespace simtest;
using gwsim::Scenario;
namespace fs = std::filesystem;

// Built from the source tree path, so the tests read the shipped scenarios whatever directory they
// run from.
const std::string kScenarios = std::string(KORVEX_SOURCE_DIR) + "/tools/gateway-sim/scenarios";

// Each BCD nibble is one decimal digit, so printing the value as hex gives the number as written:
// 0x31000077 becomes "31000077". Zero padding keeps all eight places, which the prefix comparison
// below relies on; the ninth char is the terminator.
std::string Digits(uint32_t bcd) {
    char s[9];
    std::snprintf(s, sizeof s, "%08X", bcd);
    return s;
}

// Gives the tests their own reading of a corpus file to compare with what the loader produced. A
// file that cannot be opened reads as empty text here, not as an error.
Bytes Parse_Hex_File(const std::string &path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return gwsim::Parse_Hex(text);
}

// The scenario of every cause the library reports (tried with mbus-scan demo --scenario):
// one meter per diagnosis, each telegram as long as its L-field says, the slaves' frames valid.
TEST(GatewaySimScenario, CausesScenarioLoads) {
    const Scenario sc = Scenario::Load_File(kScenarios + "/causes.json");
    // The counts are asserted, not just expected, because the lines after them index into the
    // vectors.
    ASSERT_EQ(sc.slaves.size(), 2u);
    EXPECT_EQ(sc.slaves[1].telegrams.size(), 2u);
    for (const auto &s : sc.slaves)
        for (const auto &t : s.telegrams) EXPECT_TRUE(Valid_Long_Frame(t)) << s.name;
    ASSERT_EQ(sc.meters.size(), 11u);
    // The L-field counts the bytes after itself, so a telegram with L = 0x0A is 11 bytes long.
    for (const auto &m : sc.meters) EXPECT_EQ(m.telegrams.at(0).size(), size_t(m.telegrams[0][0]) + 1) << m.name;
}

TEST(GatewaySimScenario, DemoInstallationIsBuiltFromTheCorpus) {
    const Scenario sc = Scenario::Load_File(kScenarios + "/demo.json");
    ASSERT_GE(sc.slaves.size(), 6u);
    std::set<int> primaries;
    std::set<std::string> numbers;
    // Points into sc.slaves, which stays unchanged for the whole test. It ends up at the last
    // slave with more than one telegram.
    const gwsim::WiredSlave *multi = nullptr;
    for (const auto &s : sc.slaves) {
        SCOPED_TRACE(s.name);
        // insert().second is false when the value was already in the set, so a duplicate fails
        // under the name of the slave that repeats it.
        EXPECT_TRUE(primaries.insert(s.primary_address).second) << "primary addresses are unique";
        EXPECT_TRUE(numbers.insert(Digits(s.Header_Identity().id)).second) << "identification numbers are unique";
        for (const auto &t : s.telegrams) EXPECT_TRUE(Valid_Long_Frame(t));
        if (s.telegrams.size() > 1) multi = &s;
    }
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->telegrams.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Bytes &t = multi->telegrams[i];
        // A long frame ends with checksum and stop byte, so size - 3 is the last byte of user
        // data. Telegrams 0 and 1 must end in 0x1F there; telegram 2, the last, must not.
        EXPECT_EQ(t[t.size() - 3] == 0x1F, i < 2) << "telegram " << i << ": DIF 0x1F announces more records";
        // Offsets 7 to 14 hold identification number, manufacturer, version and medium. The range
        // stops before offset 15, because the access number that follows may differ between
        // telegrams.
        EXPECT_TRUE(std::equal(t.begin() + 7, t.begin() + 15, multi->telegrams[0].begin() + 7)) << "same header";
    }
    // The search must descend: two numbers share their first digits.
    bool shared = false;
    // Compares each pair once; starting b after a keeps a number from matching itself. For
    // example, 31000077 and 31012345 share "310", so a wildcard search has to fix a fourth digit
    // to part them.
    for (auto a = numbers.begin(); a != numbers.end(); ++a)
        for (auto b = std::next(a); b != numbers.end(); ++b) shared |= a->substr(0, 3) == b->substr(0, 3);
    EXPECT_TRUE(shared);

    EXPECT_NE(sc.wireless_port, 0);
    std::set<std::string> kinds;
    int with_keys = 0;
    for (const auto &m : sc.meters) {
        SCOPED_TRACE(m.name);
        const Bytes &t = m.telegrams.at(0);
        EXPECT_EQ(t.size(), size_t(t[0]) + 1);
        // The CI field sits at offset 10. For 0x8C, a short extended link layer, two more bytes
        // (CC and ACC) follow and the next CI is at offset 13, so such a meter is recorded as
        // "8C/7A".
        kinds.insert(gwsim::Hex(Bytes{t[10]}) + (t[10] == 0x8C ? "/" + gwsim::Hex(Bytes{t[13]}) : ""));
        with_keys += m.key.has_value();
    }
    for (const char *k : {"7A", "72", "8C/7A"}) EXPECT_TRUE(kinds.count(k)) << "a meter with CI " << k;
    EXPECT_GE(with_keys, 3);
    const auto caltose = gwsim::Read_Corpus_Telegram(Corpus("wireless/telegrams.tsv"), "caltose_Caltos_80081991");
    bool found = false;
    // Meters are matched by telegram bytes, not by name, and the loop does not stop at the first
    // match: each meter sending this telegram must carry the row's key.
    for (const auto &m : sc.meters)
        if (m.telegrams[0] == caltose.telegram) {
            found = true;
            EXPECT_EQ(m.key, caltose.key) << "the key comes with the corpus row";
        }
    EXPECT_TRUE(found);
}

TEST(GatewaySimScenario, TelegramsFromFilesAndTheIdentificationNumberOverride) {
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("gwsim_scenario_" + std::to_string(getpid()));
    fs::create_directories(dir / "frames");
    fs::copy_file(Corpus("wired/GWF-MTKcoder.hex"), dir / "frames/gwf.hex", fs::copy_options::overwrite_existing);
    // The same file is named in both accepted forms, a bare string and an object with "file".
    // Relative paths resolve against the directory passed as second argument.
    const Scenario sc = Scenario::Parse(R"({
        "slaves": [
          {"primary": 1, "telegrams": ["frames/gwf.hex"]},
          {"primary": 2, "telegrams": [{"file": "frames/gwf.hex"}], "id": "31000077"}
        ]})",
                                        dir.string());
    // Removed before the checks, which therefore also show that the scenario holds the telegram
    // bytes itself and needs the files no longer.
    fs::remove_all(dir);
    const Bytes original = Parse_Hex_File(Corpus("wired/GWF-MTKcoder.hex"));
    EXPECT_EQ(sc.slaves[0].telegrams[0], original);
    const Bytes &patched = sc.slaves[1].telegrams[0];
    EXPECT_EQ(sc.slaves[1].Header_Identity().id, 0x31000077u);
    EXPECT_TRUE(Valid_Long_Frame(patched)) << "checksum recomputed";
    // Skips the identification number at offsets 7 to 10, which the override replaces, and the
    // last two bytes, since the checksum changes with it. Everything between must be untouched.
    EXPECT_TRUE(std::equal(patched.begin() + 11, patched.end() - 2, original.begin() + 11));
    EXPECT_EQ(sc.slaves[0].Header_Identity().manufacturer, sc.slaves[1].Header_Identity().manufacturer);
}

TEST(GatewaySimScenario, RejectsWhatItCannotSimulate) {
    // A quoted JSON string for cases whose error must come from elsewhere in the slave entry. The
    // checksum is right (08 + 03 + 72 = 7D), and the zeros extend it to 15 bytes, through the
    // medium at offset 14.
    const std::string tel = R"("68 03 03 68 08 03 72 7D 16 00 00 00 00 00 00")";
    struct Case {
        const char *name;
        std::string json;
        const char *message;  // part of the error
    };
    // Each entry should break one rule only. The radio telegram starting 0A has the 11 bytes its
    // L-field asks for, so the interval and key cases get past the length check; with 0B the same
    // bytes are one short. The colon in "faults.module_fault:" keeps an error about
    // module_fault_at from matching.
    const std::vector<Case> cases = {
        {"not JSON", "{", "not JSON"},
        {"an unknown key", R"({"slave": []})", "unknown key \"slave\""},
        {"an unknown slave key", R"({"slaves": [{"primary": 1, "telegram": [)" + tel + "]}]}", "unknown key"},
        {"a primary address above 250", R"({"slaves": [{"primary": 251, "telegrams": [)" + tel + "]}]}", "primary"},
        {"a slave without telegrams", R"({"slaves": [{"primary": 1, "telegrams": []}]})", "at least one telegram"},
        {"a first telegram without the fixed header", R"({"slaves": [{"primary": 1, "telegrams": ["68 03 03 68"]}]})",
         "fixed header"},
        {"a telegram file that does not exist", R"({"slaves": [{"primary": 1, "telegrams": ["nowhere.hex"]}]})",
         "cannot read"},
        {"bad hex", R"({"slaves": [{"primary": 1, "telegrams": [{"hex": "68 0G"}]}]})", "not a hex digit"},
        {"an odd number of hex digits", R"({"slaves": [{"primary": 1, "telegrams": ["68 0"]}]})", "odd number"},
        {"an unknown radio make", R"({"radio": "other"})", "radio"},
        {"a radio telegram whose L-field does not fit", R"({"meters": [{"telegram": "0B44010203040506070809"}]})",
         "L + 1"},
        {"a zero interval", R"({"meters": [{"telegram": "0A44010203040506070809", "interval_ms": 0}]})", "interval_ms"},
        {"a key of the wrong length", R"({"meters": [{"telegram": "0A44010203040506070809", "key": "0011"}]})",
         "32 hex digits"},
        {"a corpus row without the corpus", R"({"meters": [{"corpus": "x"}]})", "wireless_corpus"},
        {"a drop rate above 1", R"({"faults": {"drop_rate": 2}})", "drop_rate"},
        {"a negative interval", R"({"meters": [{"telegram": "0A44010203040506070809", "interval_ms": -5}]})",
         "interval_ms"},
        {"an unknown module fault", R"({"faults": {"module_fault_at": 3, "module_fault": "noise"}})",
         "faults.module_fault:"},
        {"a module fault that is not a string", R"({"faults": {"module_fault": 1}})", "faults.module_fault:"},
        {"a negative module fault datagram", R"({"faults": {"module_fault_at": -1}})", "faults.module_fault_at"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The base directory does not exist, so "nowhere.hex" cannot be found by chance.
            Scenario::Parse(c.json, "/nonexistent");
            // Reached only when Parse returns without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const gwsim::ScenarioError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(GatewaySimScenario, ModuleFaultEntries) {
    using gwsim::ModuleFault;
    struct Case {
        std::string faults;  // the "faults" object
        int at;
        ModuleFault fault;
    };
    // The first two rows pin the defaults: datagram 0 and Error when the entries are absent. The
    // last row shows that a fault kind is kept even with datagram 0.
    const std::vector<Case> cases = {
        {"{}", 0, ModuleFault::Error},
        {R"({"module_fault_at": 3})", 3, ModuleFault::Error},
        {R"({"module_fault_at": 3, "module_fault": "error"})", 3, ModuleFault::Error},
        {R"({"module_fault_at": 1, "module_fault": "silence"})", 1, ModuleFault::Silence},
        {R"({"module_fault_at": 203, "module_fault": "garbage"})", 203, ModuleFault::Garbage},
        {R"({"module_fault_at": 0, "module_fault": "short"})", 0, ModuleFault::Short},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.faults);
        const Scenario sc = Scenario::Parse(R"({"faults": )" + c.faults + "}", "");
        EXPECT_EQ(sc.faults.module_fault_at, c.at);
        EXPECT_EQ(sc.faults.module_fault, c.fault);
        // Name and parser must be inverses, so a new fault kind needs an entry in both.
        EXPECT_EQ(gwsim::Parse_Module_Fault(gwsim::Module_Fault_Name(c.fault)), c.fault);
    }
    Scenario built;
    built.faults.module_fault_at = -2;
    EXPECT_THROW(built.Validate(), gwsim::ScenarioError) << "a scenario built in code is checked too";
}

TEST(GatewaySimScenario, CorpusRowsCarryTheirKeys) {
    const std::string tsv = Corpus("wireless/telegrams.tsv");
    const auto plain = gwsim::Read_Corpus_Telegram(tsv, "iperl_WaterWater_33225544");
    EXPECT_FALSE(plain.key);
    EXPECT_EQ(plain.telegram.size(), 25u);
    const auto keyed = gwsim::Read_Corpus_Telegram(tsv, "waterstarm_water_50496629");
    // Stops the test before the empty optional would be dereferenced below.
    ASSERT_TRUE(keyed.key);
    EXPECT_EQ(gwsim::Hex(Bytes(keyed.key->begin(), keyed.key->end()), false), "FFEEDDCCBBAA00998877665544332211");
    // An unknown row name must throw, not come back as an empty telegram.
    EXPECT_THROW(gwsim::Read_Corpus_Telegram(tsv, "no_such_row"), gwsim::ScenarioError);
}

}  // namespace
