// mbus-scan demo, run as a program: the quick start's command. It must find every slave and
// every meter of the shipped demo scenario, decode every meter whose key the scenario
// carries, and leave the four files.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <set>

#include "cli_support.h"

namespace {

using namespace cli_test;

TEST(CliDemo, FindsTheWholeInstallationAndWritesTheFourFiles) {
    const std::string scenario_path = std::string(GATEWAY_SIM_SCENARIO_DIR) + "/demo.json";
    const gwsim::Scenario scenario = gwsim::Scenario::Load_File(scenario_path);
    Temp_Dir dir;
    const std::string out_dir = dir.File("demo-output");
    // A free address of our own: the demo binds it itself.
    std::string address;
    uint16_t port = 0;
    {
        Gateway probe(gwsim::Scenario{}, 107, 47407);
        address = probe.Ip();
        port = probe.Port();
    }
    const Run_Result r =
        Run_Tool({"demo", "--address", address, "--port", std::to_string(port), "--out-dir", out_dir, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(No_Animation(r.err));
    const nlohmann::json j = Json_Of(r);
    EXPECT_EQ(j["gateway"], address);
    for (const char *file : {"wired-scan.xml", "wired-config.xml", "wireless-scan.xml", "wireless-config.xml"})
        EXPECT_TRUE(fs::is_regular_file(fs::path(out_dir) / file)) << file;
    EXPECT_EQ(j["files"].size(), 4u);
    // And the installation report beside them.
    EXPECT_EQ(j["report"], (fs::path(out_dir) / "report.html").string());
    EXPECT_TRUE(fs::is_regular_file(fs::path(out_dir) / "report.html"));

    // Every wired slave, by its identification number (bytes 7..10 of its first telegram).
    std::set<std::string> wired_ids, found_ids;
    for (const gwsim::WiredSlave &s : scenario.slaves) {
        const Bytes &f = s.telegrams.front();
        wired_ids.insert(Hex8(uint32_t(f[7]) | uint32_t(f[8]) << 8 | uint32_t(f[9]) << 16 | uint32_t(f[10]) << 24));
    }
    for (const auto &s : j["wired"]["slaves"]) found_ids.insert(s["secondary_address"].get<std::string>());
    EXPECT_EQ(found_ids, wired_ids);
    EXPECT_EQ(j["wired"]["result"], "completed");

    // Every radio meter heard; every one with a key decoded.
    const auto &meters = j["wireless"]["meters"];
    for (const gwsim::WirelessMeter &m : scenario.meters) {
        const std::string id = Telegram_Id(m.telegrams.front());
        const nlohmann::json *found = nullptr;
        for (const auto &row : meters)
            if (row["identification"] == id || row.value("link_identification", "") == id) found = &row;
        ASSERT_NE(found, nullptr) << m.name << " not heard";
        if (m.key) {
            EXPECT_FALSE((*found)["encrypted"].get<bool>()) << m.name;
            EXPECT_TRUE((*found)["key"]["given"].get<bool>()) << m.name;
            EXPECT_EQ((*found)["diagnosis"]["code"], "decoded") << m.name;
            EXPECT_EQ(r.err.find(Key_Hex(*m.key)), std::string::npos) << "a key was printed";
        }
    }
    // The CI 0x78 heat cost allocator has no transport header: it is listed under its own
    // link-layer identity, with no second "sent by" identity.
    const nlohmann::json *allocator = nullptr;
    for (const auto &row : meters)
        if (row["identification"] == "90919293") allocator = &row;
    ASSERT_NE(allocator, nullptr) << "the CI 0x78 meter under its own id";
    EXPECT_EQ((*allocator)["manufacturer"], "QDS");
    EXPECT_EQ((*allocator)["link_identification"], "90919293") << "no second identity";
    EXPECT_EQ(meters.size(), scenario.meters.size()) << "one row per meter";
    EXPECT_EQ(j["wireless"]["exit_status"], 0);

    // What the demo shows is what the library really did, told by its diagnostic interface as
    // in a real scan: every wired read-out ends (no telegram announces records that never
    // come, which would have them read again), and the meters the library leaves undecoded
    // are told with the library's cause.
    for (const gwsim::WiredSlave &s : scenario.slaves) {
        const Bytes &last = s.telegrams.back();
        EXPECT_NE(last[last.size() - 3], 0x1F) << s.name << ": its read-out never ends";
    }
    for (const auto &s : j["wired"]["slaves"]) EXPECT_EQ(s["diagnosis"]["code"], "complete") << s;
    EXPECT_EQ(j["wired"]["outcome"]["ended"], "completed");
    EXPECT_EQ(j["wired"]["outcome"]["gateway_restored"], true);
    EXPECT_EQ(j["wireless"]["outcome"]["ended"], "stopped");
    EXPECT_EQ(j["wireless"]["outcome"]["gateway_restored"], true);
    EXPECT_EQ((*allocator)["diagnosis"]["code"], "unsupported_layout");
    for (const char *cause : {"not decoded: CI 0x72 not encrypted, but its data block does not start with 2F 2F",
                              "not decoded: CI 0x78, a data block straight after the link layer without a "
                              "transport header"}) {
        EXPECT_NE(r.err.find(cause), std::string::npos) << r.err;
        size_t in_json = 0;
        for (const auto &row : meters) in_json += row["diagnosis"]["text"].get<std::string>().rfind(cause, 0) == 0;
        EXPECT_EQ(in_json, 1u) << cause;
    }
    // A meter heard before its key is in is told as the library judges it, not guessed at.
    EXPECT_NE(r.err.find("dBm, encrypted (security mode 5) and no key handed in"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("encrypted, or a layout"), std::string::npos) << r.err;
    // The report says each meter's state in the library's words, and has no banner: both scans
    // ended as they should.
    std::ifstream page(fs::path(out_dir) / "report.html");
    const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("<p class=\"state state-bad\">not decoded: CI 0x78"), std::string::npos);
    EXPECT_NE(html.find("<p class=\"state\">Read-out: read out completely (3 telegrams)</p>"), std::string::npos);
    EXPECT_EQ(html.find("class=\"banner\""), std::string::npos);
}

// Ctrl-C during the wired scan: the reception never runs, and the summary says so instead of
// reporting a reception that heard nothing.
TEST(CliDemo, CtrlCDuringThePrimaryScanSkipsTheReceptionAndSaysSo) {
    Temp_Dir dir;
    std::string address;
    {
        Gateway probe(gwsim::Scenario{}, 109);
        address = probe.Ip();
    }
    const Run_Result r = Run_Tool({"demo", "--primary", "--address", address, "--out-dir", dir.File("out")},
                                  [](const std::string &out, const std::string &) {
                                      return out.find("address 1: slave read") != std::string::npos;
                                  });
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.out.find("Wireless: no reception (stopped with Ctrl-C before it)."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("0 meters heard"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("== Wireless"), std::string::npos) << r.out;
}

}  // namespace

#endif  // MBUS_SCAN_PATH
