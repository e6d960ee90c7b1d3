// mbus-scan wireless, run as a program against the simulated gateway: keys prepared by
// identification number reach the encrypted meter, the summary and the files show it, the
// key itself is never printed, and the reception ends by its duration, by Ctrl-C, or by a
// failed set-up with its message.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <algorithm>
#include <cctype>

#include "cli_support.h"

namespace {

using namespace cli_test;

gwsim::WirelessMeter Meter(const std::string &corpus, uint32_t interval_ms, uint32_t offset_ms) {
    const gwsim::CorpusTelegram c = Wireless_Corpus(corpus);
    gwsim::WirelessMeter m;
    m.name = corpus;
    m.telegrams = {c.telegram};
    m.key = c.key;
    m.interval_ms = interval_ms;
    m.offset_ms = offset_ms;
    m.rssi_dbm = -60;
    return m;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A plain meter and one sending CI 0x8C mode-5 telegrams, which the library decrypts once
// the key is in; the key comes from a keys file as an installer writes it.
TEST(CliWireless, KeyFromTheKeysFileDecodesTheEncryptedMeterAndIsNeverPrinted) {
    gwsim::Scenario s;
    s.radio = gwsim::RadioMake::Telit;
    s.meters = {Meter("iperl_WaterWater_33225544", 500, 0), Meter("waterstarm_water_50496629", 500, 250)};
    const gwsim::Key key = *s.meters[1].key;
    const std::string encrypted_id = Telegram_Id(s.meters[1].telegrams[0]);
    Gateway gw(s, 104, 47404);
    Temp_Dir dir;
    const std::string keys = dir.File("keys.txt"), scan = dir.File("wireless.xml"), conf = dir.File("conf.xml");
    std::string spaced;  // "ffeeddcc bbaa0099 ...": the way key sheets print them
    const std::string hex = Key_Hex(key);
    for (size_t i = 0; i < hex.size(); i += 8) spaced += (i ? " " : "") + Lower(hex.substr(i, 8));
    std::ofstream(keys) << "# keys of the installation\n" << encrypted_id << " " << spaced << "\n";

    const Run_Result r =
        Run_Tool({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "1", "--channel",
                  "3", "--keys", keys, "--duration", "6", "--out", scan, "--config", conf, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &secret : {hex, Lower(hex), spaced, hex.substr(4)}) {
        EXPECT_EQ(r.out.find(secret), std::string::npos) << "the key was printed";
        EXPECT_EQ(r.err.find(secret), std::string::npos) << "the key was printed";
    }
    EXPECT_TRUE(No_Animation(r.err));
    EXPECT_NE(r.err.find("key " + hex.substr(0, 4) + "\u2026 (16 bytes) handed in for meter " + encrypted_id),
              std::string::npos)
        << r.err;

    const nlohmann::json j = Json_Of(r);
    EXPECT_EQ(j["result"], "completed");
    ASSERT_EQ(j["meters"].size(), 2u) << r.out;
    for (const auto &m : j["meters"]) {
        EXPECT_FALSE(m["encrypted"].get<bool>()) << m["identification"];
        EXPECT_FALSE(m["variables"].empty()) << m["identification"];
        EXPECT_GE(m["telegrams"].get<int>(), 1);
        EXPECT_EQ(m["rssi_dbm"], -60);  // as the module reported it
    }
    const auto &enc = j["meters"][1];
    EXPECT_EQ(enc["identification"], encrypted_id);
    EXPECT_TRUE(enc["key"]["given"].get<bool>());
    EXPECT_EQ(enc["key"]["masked"], hex.substr(0, 4) + "\u2026 (16 bytes)");
    EXPECT_FALSE(j["meters"][0]["key"]["given"].get<bool>());

    // What the module was told, as the simulated gateway saw it.
    const gwsim::Stats st = gw.Sim().Get_Stats();
    EXPECT_EQ(st.module_mode, 5);  // selector 1
    EXPECT_EQ(st.module_channel, 3);
    EXPECT_EQ(st.module_keys, 1u);
    EXPECT_FALSE(st.configuration_mode);  // taken out of it at the end

    pugi::xml_document doc, config;
    ASSERT_TRUE(doc.load_file(scan.c_str()));
    const auto nodes = Children(doc.child("SCAN_M-Bus_Wireless"), "Node");
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(nodes[1].attribute("Address").value(), encrypted_id.c_str());
    EXPECT_STREQ(nodes[1].attribute("Cripted").value(), "False");
    ASSERT_TRUE(config.load_file(conf.c_str()));
    const auto nodi = Children(config.child("M-Bus_Network"), "Nodo");
    ASSERT_EQ(nodi.size(), 2u);
    EXPECT_STREQ(nodi[1].attribute("wMBus_En_Key").value(), "1");
    EXPECT_EQ(std::string(nodi[1].attribute("wMBus_Key_1").value()), std::to_string(key[0]));
    EXPECT_STREQ(nodi[0].attribute("wMBus_En_Key").value(), "0");
}

// Without a duration the reception lasts until Ctrl-C, which is then its normal end: exit
// status 0, the table, and the file.
TEST(CliWireless, CtrlCEndsAReceptionWithoutDuration) {
    gwsim::Scenario s;
    s.meters = {Meter("iperl_WaterWater_33225544", 300, 0)};
    Gateway gw(s, 105, 47405);
    Temp_Dir dir;
    const std::string scan = dir.File("wireless.xml");
    const Run_Result r = Run_Tool(
        {"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "2", "--channel", "1",
         "--out", scan},
        [](const std::string &out, const std::string &) { return out.find(" heard, RSSI") != std::string::npos; });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(No_Animation(r.out)) << r.out;
    for (const char *text : {"until Ctrl-C", "meter 33225544", "Stopping", "1 meter heard:", "Scan result file: "})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(scan.c_str()));
    EXPECT_EQ(Children(doc.child("SCAN_M-Bus_Wireless"), "Node").size(), 1u);
    EXPECT_EQ(gw.Sim().Get_Stats().module_mode, 15);  // selector 2
}

// Nobody answers at that address: the set-up cannot complete.
TEST(CliWireless, GatewayThatDoesNotAnswerFailsTheSetUp) {
    const Run_Result r = Run_Tool({"wireless", "--gateway", "127.0.0.106", "--port", "47406", "--mode", "1",
                                   "--channel", "1", "--duration", "30", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mbus-scan: the gateway at 127.0.0.106 did not complete the wireless set-up"),
              std::string::npos)
        << r.err;
    const nlohmann::json j = Json_Of(r);
    EXPECT_EQ(j["result"], "failed");
    EXPECT_TRUE(j["meters"].empty());
}

}  // namespace

#endif  // MBUS_SCAN_PATH
