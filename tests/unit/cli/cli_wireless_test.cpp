// mbus-scan wireless, run as a program against the simulated gateway: keys prepared by
// identification number reach the encrypted meter, the summary and the files show it, the
// key itself is never printed, and the reception ends by its duration, by Ctrl-C, or by a
// failed set-up with its message.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <algorithm>
#include <cctype>
#include <mutex>
#include <regex>

#include "cli_support.h"
#include "cli_terminal.h"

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
    const nlohmann::json &o = j["outcome"];
    EXPECT_EQ(o["ended"], "stopped");  // a reception ends only so
    EXPECT_EQ(o["gateway_restored"], true);
    EXPECT_EQ(o["result_file_written"], true);
    EXPECT_TRUE(o["result_file_error"].is_null());
    EXPECT_EQ(o["text"], "stopped by the host");
    EXPECT_GE(o["telegrams_received"].get<int>(), 2);
    EXPECT_EQ(o["telegrams_dropped"], 0);
    EXPECT_NE(r.err.find("The gateway confirmed leaving configuration mode."), std::string::npos) << r.err;
    ASSERT_EQ(j["meters"].size(), 2u) << r.out;
    for (const auto &m : j["meters"]) {
        EXPECT_FALSE(m["encrypted"].get<bool>()) << m["identification"];
        EXPECT_FALSE(m["variables"].empty()) << m["identification"];
        EXPECT_GE(m["telegrams"].get<int>(), 1);
        EXPECT_EQ(m["rssi_dbm"], -60);  // as the module reported it
        // The library's verdict, with its records counted as it counts them.
        EXPECT_EQ(m["diagnosis"]["code"], "decoded") << m["identification"];
        EXPECT_EQ(m["diagnosis"]["text"].get<std::string>().rfind("decoded (", 0), 0u) << m["diagnosis"];
        // Local ISO 8601, the first telegram no later than the last.
        const std::string first = m["first_heard"], last = m["last_heard"];
        EXPECT_EQ(first.size(), 19u);
        EXPECT_EQ(first[10], 'T');
        EXPECT_LE(first, last);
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

// Every meter told by its diagnosis: the State column in a word, the library's text under
// every meter not decoded, the keys option for a meter without its key, a key handed in after
// the meter's only telegram still pending, and a wrong key reported as wrong.
TEST(CliWireless, EachMeterIsToldByTheLibrarysDiagnosis) {
    gwsim::Scenario s;
    s.meters = {Meter("caltose_Caltos_80081991", 60000, 0), Meter("kaden_KadenD10_23800604", 500, 100),
                Meter("qcaloric_MyElement2_90919293", 500, 200), Meter("elf_Hetta_01885619", 500, 300),
                Meter("fhkvdataiv_room_03065716_wrongkey", 500, 400)};
    s.meters[0].count = 1;  // its only telegram comes before its key is in
    // Each key loading pauses the reception for about 2 s; the wrong key's meter is heard again
    // after the second.
    Gateway gw(s, 149, 47449);
    std::vector<std::string> args = {"wireless", "--gateway", gw.Ip(),     "--port", std::to_string(gw.Port()),
                                     "--mode",   "1",         "--channel", "1",      "--duration",
                                     "10"};
    for (int keyed : {0, 4}) {
        const gwsim::WirelessMeter &m = s.meters[static_cast<size_t>(keyed)];
        args.push_back("--key");
        args.push_back(Telegram_Id(m.telegrams[0]) + "=" + Key_Hex(*m.key));
    }
    const Run_Result r = Run_Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;  // a wrong key is reported, the reception is no failure
    struct Row {
        const char *meter, *state, *text;  // the State column, the text under the meter ("" none)
    } rows[] = {
        {"80081991", "key pending", "key handed in; no telegram has arrived since to try it on"},
        {"23800604", "no key",
         "encrypted (security mode 5) and no key handed in: hand in the meter's key; pass --key 23800604=KEY (32 "
         "hex digits) or --keys FILE"},
        {"90919293", "layout", "not decoded: CI 0x78, a data block straight after the link layer"},
        {"01885619", "layout", "not decoded: CI 0x72 not encrypted, but its data block does not start with 2F 2F"},
        {"03065716", "wrong key", "the key handed in did not decrypt the telegram that followed"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.meter);
        const std::regex line("\n  " + std::string(row.meter) + " .* dBm +[0-9]+ +" + row.state + "\n");
        EXPECT_TRUE(std::regex_search(r.out, line)) << r.out;
        const size_t head = r.out.find("\n  Meter " + std::string(row.meter));
        ASSERT_NE(head, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\n    " + std::string(row.text), head), r.out.find('\n', head + 1)) << r.out;
    }
    EXPECT_NE(r.err.find("mbus-scan: the key given for meter 03065716 is wrong: the key handed in did not decrypt"),
              std::string::npos)
        << r.err;
    // The guesses of earlier versions are gone.
    for (const char *guess : {"encrypted, or a layout", "still encrypted", "encrypted or not decodable"})
        EXPECT_EQ(r.out.find(guess), std::string::npos) << guess;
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

// On a terminal, with real signals: the first Ctrl-C stops the reception and says that a
// second one aborts; the second, while the library asks a gateway that never confirms to
// leave configuration mode (each of its three attempts waits over 10 s with
// --remote-timeout), aborts at once. The files hold the meter heard, and the library does
// not begin its closing exchanges again.
TEST(CliWireless, SecondCtrlCAbortsTheEndOfTheReceptionAndSaysSo) {
    gwsim::Scenario s;
    s.meters = {Meter("iperl_WaterWater_33225544", 300, 0)};
    s.faults.confirm_disable_at = 0;  // never confirms leaving configuration mode
    std::mutex mutex;
    int disables = 0;
    Gateway gw(s, 182, 47482, 0, [&](const std::string &line) {
        if (line.rfind("radio <- ", 0) == 0 && line.find("Korvex_Disable_Configuration_Mode") != std::string::npos) {
            std::lock_guard<std::mutex> lock(mutex);
            ++disables;
        }
    });
    Temp_Dir dir;
    const std::string scan = dir.File("wireless.xml");
    const Terminal_Result r = Run_In_Terminal_Interrupted(
        {"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "T1", "--channel", "1",
         "--remote-timeout", "--out", scan},
        {[](const std::string &raw) { return raw.find(" heard, RSSI") != std::string::npos; },
         [](const std::string &raw) { return Flowing_Text(raw).find("(Ctrl-C again aborts)") != std::string::npos; }});
    EXPECT_EQ(r.status, 130) << r.raw;
    const std::string text = Flowing_Text(r.raw);
    for (const char *told :
         {"Stopping: the library asks the gateway to leave configuration mode, then writes the file (Ctrl-C again "
          "aborts).",
          "Aborting: not waiting for the gateway to confirm leaving configuration mode",
          "1 meter heard:", "aborted with Ctrl-C before the gateway confirmed leaving configuration mode"})
        EXPECT_NE(text.find(told), std::string::npos) << told << "\n" << r.raw;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(scan.c_str()));
    EXPECT_EQ(Children(doc.child("SCAN_M-Bus_Wireless"), "Node").size(), 1u);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GE(disables, 1);
    EXPECT_LE(disables, 3) << "the closing exchanges began again";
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
