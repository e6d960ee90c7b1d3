// Wired scans end to end: the exports drive the engine, which talks UDP to the simulated
// gateway on loopback; the tests check the callbacks, the exported reads and the files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

// What the slave record takes from a frame's fixed header, computed here independently.
struct Header {
    uint8_t primary;
    uint32_t id;
    uint16_t manufacturer;
    uint8_t version, medium;
};

Header Header_Of(const Bytes &f) {
    return {f[5], uint32_t(f[7]) | uint32_t(f[8]) << 8 | uint32_t(f[9]) << 16 | uint32_t(f[10]) << 24,
            static_cast<uint16_t>(f[11] | f[12] << 8), f[13], f[14]};
}

std::string Secondary_Text(uint32_t id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", id);
    return buf;
}

std::string Letters(uint16_t code) {
    std::string s;
    for (int shift : {10, 5, 0}) s += static_cast<char>(((code >> shift) & 31) + 64);
    return s;
}

// Registers a "Dim" code takes in the configuration file (variable length: nbyte in Length).
int Registers(int dim, int length) {
    switch (dim) {
        case 0:
        case 1: return 1;
        case 2:
        case 4:
        case 6: return 2;
        case 5: return 3;
        case 3: return 4;
        case 7: return static_cast<int>(std::nearbyint((length + 1) / 2.0));  // half to even
        default: return 0;
    }
}

void Expect_Scan_Node(const pugi::xml_node &node, const Header &h, const std::string &where) {
    EXPECT_EQ(Attribute_Names(node),
              (std::vector<std::string>{"Primary_Address", "Secondary_Address", "Manufacturer", "Version", "Type"}))
        << where;
    EXPECT_EQ(Attr(node, "Primary_Address"), std::to_string(h.primary)) << where;
    EXPECT_EQ(Attr(node, "Secondary_Address"), Secondary_Text(h.id)) << where;
    EXPECT_EQ(Attr(node, "Manufacturer"), Letters(h.manufacturer) + " (" + std::to_string(h.manufacturer) + ")")
        << where;
    EXPECT_EQ(Attr(node, "Version"), std::to_string(h.version)) << where;
    EXPECT_EQ(Attr(node, "Type"), std::to_string(h.medium)) << where;
    for (const auto &v : Children(node, "Variable")) Expect_Scan_Variable(v, where);
}

// The register counter runs on from variable to variable and from node to node.
void Expect_Register_Chain(const pugi::xml_node &root, int mod_start) {
    int r = mod_start;
    for (const auto &nodo : Children(root, "Nodo"))
        for (const auto &v : Children(nodo, "Variabile")) {
            EXPECT_EQ(Attr(v, "ModReg"), std::to_string(r)) << Attr(v, "Desc");
            r += Registers(std::stoi(Attr(v, "Dim")), std::stoi(Attr(v, "Length")));
        }
}

const std::vector<std::string> &Variabile_Attributes() {
    static const std::vector<std::string> names = {"Enable", "Position", "Desc",     "Type", "VIF_ASCII", "Fun_Field",
                                                   "Length", "ModReg",   "Dim",      "Unit", "StoNumber", "Tariff",
                                                   "VIFE",   "ModScale", "BCDtoINT", "SWAP"};
    return names;
}

uint64_t Gateway_Commands(const gwsim::GatewaySimulator &sim) {
    return sim.Get_Stats().Count(gwsim::Request::GatewayCommand);
}

bool End_Reported() {
    const auto events = Wired_Recorder::Get().Events();
    return !events.empty() && events.back().event == 3;
}

class WiredEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { Wired_Recorder::Get().Reset(); }
    void TearDown() override { Wired_Recorder::Get().Reset(); }
};

// A primary scan cut short: the stop given while address 3 is reported lets that address
// finish; the closing states run and report the end. Both slaves are read, the result file
// and the configuration file show them field by field.
TEST_F(WiredEndToEnd, PrimaryScanStoppedEarlyWithFilesAndIdentification) {
    const Bytes kam = Wired_Frame("kamstrup_multical_601", 0);
    const Bytes lug = Wired_Frame("landis+gyr_ultraheat_t230", 2);
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;  // empty addresses answered at once
    s.slaves = {Slave("kamstrup", 0, {kam}), Slave("landis", 2, {lug})};
    Gateway gw(s, 60);
    gwsim::GatewaySimulator &sim = gw.Sim();
    const std::string ip = gw.Ip();
    Temp_Dir dir;
    const std::string scan_file = dir.File("scan/wired.xml");  // the folder is made by the start

    Wired_Recorder::Get().Reset([](const Wired_Event &e) {
        if (e.event == 2 && e.address == 3) {
            EXPECT_EQ(Stop_Scan(), 1);
        }
    });
    Library_Session lib;
    auto args = Primary_Scan(ip, scan_file);
    ASSERT_EQ(Start_Scan(args.Get()), 1);
    ASSERT_TRUE(Wait_Scan_End());
    // The end event comes after the result file has been written.
    ASSERT_TRUE(Wait_Until(End_Reported));

    const std::vector<Wired_Event> expected = {{1, 0, 0, 1}, {2, 0, 1, 1}, {2, 1, 0, 1},
                                               {2, 2, 1, 1}, {2, 3, 0, 1}, {3, 0, 0, 1}};
    EXPECT_EQ(Wired_Recorder::Get().Events(), expected);
    EXPECT_EQ(sim.Get_Stats().Count(gwsim::Request::ReqUd2), 4u) << "addresses 4 to 250 are not polled";

    int32_t count = -1;
    EXPECT_EQ(In_Scan(&count), 0);
    EXPECT_EQ(count, 2);
    const Header hk = Header_Of(kam), hl = Header_Of(lug);
    int32_t primary = -1, secondary = -1;
    ASSERT_EQ(Get_ID_MBus_Wired(0, &primary, &secondary), 1);
    EXPECT_EQ(primary, 0);
    EXPECT_EQ(secondary, static_cast<int32_t>(hk.id));
    ASSERT_EQ(Get_ID_MBus_Wired(1, &primary, &secondary), 1);
    EXPECT_EQ(primary, 2);
    EXPECT_EQ(secondary, static_cast<int32_t>(hl.id));
    primary = secondary = 4242;
    EXPECT_EQ(Get_ID_MBus_Wired(2, &primary, &secondary), 0);
    EXPECT_EQ(primary, 4242);
    EXPECT_STREQ(Get_Name_Manufacturer(hk.manufacturer), Letters(hk.manufacturer).c_str());

    // The scan result file.
    pugi::xml_document scan;
    Expect_Plain_Document(scan_file, scan);
    const pugi::xml_node root = scan.child("SCAN_M-Bus_Wired");
    ASSERT_TRUE(root);
    EXPECT_EQ(Attribute_Names(root).size(), 0u);
    const auto nodes = Children(root, "Node");
    ASSERT_EQ(nodes.size(), 2u);
    Expect_Scan_Node(nodes[0], hk, "kamstrup");
    Expect_Scan_Node(nodes[1], hl, "landis");
    const auto kvars = Children(nodes[0], "Variable");
    ASSERT_GT(kvars.size(), 12u);
    // 0C 78 17 58 85 06: fabrication number, 8-digit BCD, the bytes as received.
    EXPECT_EQ(Child_Text(kvars[0], "DIF"), "$0C");
    EXPECT_EQ(Child_Text(kvars[0], "VIF"), "$78");
    EXPECT_EQ(Child_Text(kvars[0], "DIFE"), "");
    EXPECT_EQ(Child_Text(kvars[0], "VIFE"), "");
    EXPECT_EQ(Child_Text(kvars[0], "DATA"), "$17588506");
    EXPECT_EQ(Attr(kvars[0], "UST"), "(U0S0T0)");
    // 04 06 E7 91 00 00: a 32-bit integer, instantaneous.
    EXPECT_EQ(Child_Text(kvars[1], "DIF"), "$04");
    EXPECT_EQ(Child_Text(kvars[1], "VIF"), "$06");
    EXPECT_EQ(Child_Text(kvars[1], "DATA"), "$E7910000");
    EXPECT_EQ(Child_Text(kvars[1], "Data_Field"), "32 Bit Integer");
    EXPECT_EQ(Child_Text(kvars[1], "Function_Field"), "Istantaneous value");
    // 84 10 06 00 00 00 00: one DIFE carrying tariff 1.
    EXPECT_EQ(Child_Text(kvars[11], "DIF"), "$84");
    EXPECT_EQ(Child_Text(kvars[11], "DIFE"), "$10 ");
    EXPECT_EQ(Child_Text(kvars[11], "Tariff"), "1");
    EXPECT_EQ(Attr(kvars[11], "UST"), "(U0S0T1)");

    // The configuration file for model 20252, BCD marked for conversion.
    const std::string conf_file = dir.File("conf/wired.xml");
    ASSERT_EQ(Save_XML_Configuration(20252, 0, 1, U16(conf_file).c_str(), 1, 0), 1);
    pugi::xml_document conf;
    Expect_Plain_Document(conf_file, conf);
    const pugi::xml_node net = conf.child("M-Bus_Network");
    const auto nodos = Children(net, "Nodo");
    ASSERT_EQ(nodos.size(), 2u);
    const std::vector<std::string> nodo_attributes = {"Node_Enable",  "ID_Primary",  "ID_Secondary",
                                                      "Node_ID_Type", "Descrizione", "Send_SND_NKE",
                                                      "Reset_App",    "Cut_After",   "MBus_Type"};
    const Header hs[2] = {hk, hl};
    for (size_t i = 0; i < 2; ++i) {
        const pugi::xml_node &n = nodos[i];
        EXPECT_EQ(Attribute_Names(n), nodo_attributes);
        EXPECT_EQ(Attr(n, "Node_Enable"), "1");
        EXPECT_EQ(Attr(n, "ID_Primary"), std::to_string(hs[i].primary));
        EXPECT_EQ(Attr(n, "ID_Secondary"), Secondary_Text(hs[i].id));
        EXPECT_EQ(Attr(n, "Node_ID_Type"), "0") << "a primary scan";
        EXPECT_EQ(Attr(n, "Descrizione"), Letters(hs[i].manufacturer));
        EXPECT_EQ(Attr(n, "Send_SND_NKE"), "0");
        EXPECT_EQ(Attr(n, "Reset_App"), "0");
        EXPECT_EQ(Attr(n, "Cut_After"), "3");
        EXPECT_EQ(Attr(n, "MBus_Type"), "1");
        const auto vars = Children(n, "Variabile");
        EXPECT_EQ(vars.size(), Children(nodes[i], "Variable").size()) << "every variable of the slave";
        for (size_t k = 0; k < vars.size(); ++k) {
            EXPECT_EQ(Attribute_Names(vars[k]), Variabile_Attributes());
            EXPECT_EQ(Attr(vars[k], "Position"), std::to_string(k + 1));
            EXPECT_EQ(Attr(vars[k], "ModScale"), "0");
            EXPECT_EQ(Attr(vars[k], "SWAP"), "0");
        }
    }
    const auto cvars = Children(nodos[0], "Variabile");
    // The description is the scan file's quantity text with the record's label.
    EXPECT_EQ(Attr(cvars[0], "Desc"), Attr(kvars[0], "Type") + " (U0S0T0)");
    EXPECT_EQ(Attr(cvars[0], "Dim"), "2") << "8-digit BCD";
    EXPECT_EQ(Attr(cvars[0], "BCDtoINT"), "1");
    EXPECT_EQ(Attr(cvars[0], "ModReg"), "1");
    EXPECT_EQ(Attr(cvars[1], "Dim"), "2") << "32-bit integer";
    EXPECT_EQ(Attr(cvars[1], "BCDtoINT"), "0");
    EXPECT_EQ(Attr(cvars[1], "ModReg"), "3");
    EXPECT_EQ(Attr(cvars[11], "Tariff"), "1");
    EXPECT_EQ(Attr(cvars[11], "Desc"), Attr(kvars[11], "Type") + " (U0S0T1)");
    Expect_Register_Chain(net, 1);
}

// A secondary search among corpus slaves whose numbers share their first digit: the search
// refines that digit after the collision, reads both, and goes on to the third slave.
TEST_F(WiredEndToEnd, SecondarySearchWithCollisions) {
    gwsim::Scenario s;
    s.slaves = {Slave("a", 5, {Wired_Frame("kamstrup_multical_601", 5, 0x31000001)}),
                Slave("b", 6, {Wired_Frame("engelmann_sensostar2c", 6, 0x32000002)}),
                Slave("c", 7, {Wired_Frame("ELS_Elster-F96-Plus", 7, 0x50000003)})};
    Gateway gw(s, 66);  // .61 is taken by the wired scan benchmark
    gwsim::GatewaySimulator &sim = gw.Sim();
    const std::string ip = gw.Ip();
    Temp_Dir dir;

    Library_Session lib;
    auto args = Primary_Scan(ip, "");
    args.in.ScanT = 2;  // anything but 1: a secondary search
    args.in.SNDNKE = 1;
    args.in.AppReset = 2;  // 2 means no
    args.in.CutAfter = 5;
    ASSERT_EQ(Start_Scan(args.Get()), 1);
    ASSERT_TRUE(Wait_Scan_End());
    ASSERT_TRUE(Wait_Until(End_Reported));

    const std::vector<Wired_Event> expected = {
        {1, 0, 0, 2}, {2, 0x31000001, 1, 2}, {2, 0x32000002, 1, 2}, {2, 0x50000003, 1, 2}, {3, 0, 0, 2}};
    EXPECT_EQ(Wired_Recorder::Get().Events(), expected);
    const gwsim::Stats st = sim.Get_Stats();
    EXPECT_GE(st.Count(gwsim::Sent::Collision), 1u) << "the selection with first digit 3 collides";
    EXPECT_EQ(st.Count(gwsim::Request::AppReset), 0u) << "AppReset 2 sends no application reset";
    EXPECT_EQ(st.Count(gwsim::Request::ReqUd2), 3u);

    const int32_t ids[3] = {0x31000001, 0x32000002, 0x50000003};
    for (int32_t i = 0; i < 3; ++i) {
        int32_t primary = -1, secondary = -1;
        ASSERT_EQ(Get_ID_MBus_Wired(i, &primary, &secondary), 1);
        EXPECT_EQ(primary, 5 + i);
        EXPECT_EQ(secondary, ids[i]);
    }

    // The configuration file carries the options of this search.
    const std::string conf_file = dir.File("conf.xml");
    ASSERT_EQ(Save_XML_Configuration(20158, 0, 0, U16(conf_file).c_str(), 100, 0), 1);
    pugi::xml_document conf;
    Expect_Plain_Document(conf_file, conf);
    const auto nodos = Children(conf.child("M-Bus_Network"), "Nodo");
    ASSERT_EQ(nodos.size(), 3u);
    for (const auto &n : nodos) {
        EXPECT_EQ(Attr(n, "Node_ID_Type"), "1");
        EXPECT_EQ(Attr(n, "Send_SND_NKE"), "1");
        EXPECT_EQ(Attr(n, "Reset_App"), "0");
        EXPECT_EQ(Attr(n, "Cut_After"), "5");
        EXPECT_FALSE(n.attribute("MBus_Type")) << "model 20158";
        for (const auto &v : Children(n, "Variabile")) EXPECT_EQ(Attr(v, "BCDtoINT"), "0") << "Check_BCD 0";
    }
    Expect_Register_Chain(conf.child("M-Bus_Network"), 100);

    // Appending the same slaves: under the same root, registers from their own start.
    ASSERT_EQ(Save_XML_Configuration(20158, 0, 0, U16(conf_file).c_str(), 1, 1), 1);
    pugi::xml_document appended;
    ASSERT_TRUE(appended.load_file(conf_file.c_str()));
    const auto all = Children(appended.child("M-Bus_Network"), "Nodo");
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(Attr(all[0].child("Variabile"), "ModReg"), "100");
    EXPECT_EQ(Attr(all[3].child("Variabile"), "ModReg"), "1");
}

// A read-out over three telegrams: the first two announce more records (DIF 1F).
Bytes Telegram_Of_Three(uint8_t primary, uint8_t number, bool more) {
    Bytes data = {0x78, 0x56, 0x34, 0x12, 0x2D, 0x2C, 0x01, 0x07, number, 0x00, 0x00, 0x00};
    const Bytes record = {0x04, 0x13, number, 0x00, 0x00, 0x00};  // volume, 32-bit integer
    data.insert(data.end(), record.begin(), record.end());
    if (more) data.push_back(0x1F);
    return gwsim::Long_Frame(0x08, primary, 0x72, data);
}

struct CutAfterCase {
    const char *name;
    int32_t cut_after;
    uint64_t requests;
    std::vector<std::string> data;
};

TEST_F(WiredEndToEnd, ThreeTelegramReadLimitedByCutAfter) {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    s.slaves = {Slave("three", 0,
                      {Telegram_Of_Three(0, 1, true), Telegram_Of_Three(0, 2, true), Telegram_Of_Three(0, 3, false)})};
    const std::vector<CutAfterCase> cases = {
        {"cut_after_3_reads_all_three", 3, 3, {"$01000000", "$02000000", "$03000000"}},
        {"cut_after_1_reads_one", 1, 1, {"$01000000"}},
    };
    for (const auto &c : cases) {
        Gateway gw(s, 62);
        gwsim::GatewaySimulator &sim = gw.Sim();
        const std::string ip = gw.Ip();
        Temp_Dir dir;
        const std::string scan_file = dir.File("scan.xml");
        Wired_Recorder::Get().Reset([](const Wired_Event &e) {
            if (e.event == 2 && e.address == 0) Stop_Scan();
        });
        {
            Library_Session lib;
            auto args = Primary_Scan(ip, scan_file, c.cut_after);
            ASSERT_EQ(Start_Scan(args.Get()), 1) << c.name;
            ASSERT_TRUE(Wait_Scan_End()) << c.name;
        }
        EXPECT_EQ(Wired_Recorder::Get().Events(), (std::vector<Wired_Event>{{1, 0, 0, 1}, {2, 0, 1, 1}, {3, 0, 0, 1}}))
            << c.name;
        const gwsim::Stats st = sim.Get_Stats();
        EXPECT_EQ(st.Count(gwsim::Request::ReqUd2), c.requests) << c.name;
        // Frame count bit: set, clear, set.
        std::vector<uint8_t> c_fields;
        for (const auto &d : st.recent)
            if (d.service == gwsim::Service::Wired && d.bytes.size() == 5 && (d.bytes[1] & 0xDF) == 0x5B)
                c_fields.push_back(d.bytes[1]);
        const std::vector<uint8_t> fcb = {0x7B, 0x5B, 0x7B};
        EXPECT_EQ(c_fields, std::vector<uint8_t>(fcb.begin(), fcb.begin() + static_cast<long>(c.requests))) << c.name;

        pugi::xml_document scan;
        Expect_Plain_Document(scan_file, scan);
        const auto nodes = Children(scan.child("SCAN_M-Bus_Wired"), "Node");
        ASSERT_EQ(nodes.size(), 1u) << c.name << ": one slave however many telegrams";
        std::vector<std::string> data;
        for (const auto &v : Children(nodes[0], "Variable"))
            if (Child_Text(v, "VIF") == "$13") data.push_back(Child_Text(v, "DATA"));
        EXPECT_EQ(data, c.data) << c.name;
    }
}

// An abort while a slave is read over several telegrams: no further request, no report for
// that slave, no end event; the closing states still run and the file keeps what was read.
TEST_F(WiredEndToEnd, AbortInTheMiddleOfAReadOut) {
    gwsim::Scenario s;
    s.slaves = {Slave("endless", 0,
                      {Telegram_Of_Three(0, 1, true), Telegram_Of_Three(0, 2, true), Telegram_Of_Three(0, 3, true)})};
    Gateway gw(s, 63);
    gwsim::GatewaySimulator &sim = gw.Sim();
    const std::string ip = gw.Ip();
    Temp_Dir dir;
    const std::string scan_file = dir.File("scan.xml");

    Library_Session lib;
    auto args = Primary_Scan(ip, scan_file, 3);
    ASSERT_EQ(Start_Scan(args.Get()), 1);
    int32_t count = 0;
    ASSERT_TRUE(Wait_Until([&] {
        In_Scan(&count);
        return count >= 1;
    })) << "the first telegram is decoded";
    EXPECT_EQ(Abort_Scan(), 1);
    ASSERT_TRUE(Wait_Scan_End());

    EXPECT_EQ(Wired_Recorder::Get().Events(), (std::vector<Wired_Event>{{1, 0, 0, 1}}));
    const gwsim::Stats st = sim.Get_Stats();
    EXPECT_LE(st.Count(gwsim::Request::ReqUd2), 2u) << "no request after the abort was seen";
    EXPECT_FALSE(st.analyzer_mode) << "the gateway was switched back";
    In_Scan(&count);
    EXPECT_EQ(count, 1);
    lib.End();  // no end event after an abort: the thread's end says the file is complete

    pugi::xml_document scan;
    Expect_Plain_Document(scan_file, scan);
    const auto nodes = Children(scan.child("SCAN_M-Bus_Wired"), "Node");
    ASSERT_EQ(nodes.size(), 1u);
    const auto vars = Children(nodes[0], "Variable");
    ASSERT_FALSE(vars.empty());
    EXPECT_EQ(Child_Text(vars[0], "DATA"), "$01000000");
    for (const auto &v : vars) EXPECT_NE(Child_Text(v, "DATA"), "$03000000");
}

struct GatewayFaultCase {
    const char *name;
    gwsim::GatewayFaults faults;
};

// A gateway that never confirms the analyzer mode, or confirms it framed the wrong way: no
// slave is polled, no begin or end event, and the host learns of the end from In_Scan. The
// result file is written all the same, empty.
TEST_F(WiredEndToEnd, GatewayThatNeverConfirmsAnalyzerMode) {
    gwsim::GatewayFaults silent;
    silent.never_confirm_enable = true;
    gwsim::GatewayFaults crlf;
    crlf.bad_text_framing = true;
    const std::vector<GatewayFaultCase> cases = {{"no_answer", silent}, {"answer_framed_cr_lf", crlf}};
    for (const auto &c : cases) {
        gwsim::Scenario s;
        s.slaves = {Slave("kamstrup", 0, {Wired_Frame("kamstrup_multical_601", 0)})};
        s.faults = c.faults;
        Gateway gw(s, 64);
        gwsim::GatewaySimulator &sim = gw.Sim();
        const std::string ip = gw.Ip();
        Temp_Dir dir;
        const std::string scan_file = dir.File("scan.xml");
        Wired_Recorder::Get().Reset();
        {
            Library_Session lib;
            auto args = Primary_Scan(ip, scan_file);
            ASSERT_EQ(Start_Scan(args.Get()), 1) << c.name;
            EXPECT_EQ(In_Scan(nullptr), 1) << c.name;
            ASSERT_TRUE(Wait_Scan_End()) << c.name;
            int32_t count = -1;
            EXPECT_EQ(In_Scan(&count), 0);
            EXPECT_EQ(count, 0) << c.name;
        }
        EXPECT_TRUE(Wired_Recorder::Get().Events().empty()) << c.name;
        const gwsim::Stats st = sim.Get_Stats();
        EXPECT_EQ(st.Count(gwsim::Request::SndNke) + st.Count(gwsim::Request::ReqUd2), 0u) << c.name;
        EXPECT_GE(Gateway_Commands(sim), 2u) << c.name << ": the disable command is still sent";
        EXPECT_EQ(Read_Text(scan_file), "<SCAN_M-Bus_Wired/>") << c.name;
    }
}

struct DisableCase {
    const char *name;
    int confirm_at;
    uint64_t disable_commands;
};

// The gateway confirms the disable command only at the third attempt, or never: the scan
// ends normally after at most three attempts and still reports its end.
TEST_F(WiredEndToEnd, DisableConfirmedOnlyAtTheThirdAttempt) {
    const std::vector<DisableCase> cases = {{"third_attempt", 3, 3}, {"never", 0, 3}, {"first_attempt", 1, 1}};
    for (const auto &c : cases) {
        gwsim::Scenario s;
        s.slaves = {Slave("kamstrup", 0, {Wired_Frame("kamstrup_multical_601", 0)})};
        s.faults.confirm_disable_at = c.confirm_at;
        Gateway gw(s, 65);
        gwsim::GatewaySimulator &sim = gw.Sim();
        const std::string ip = gw.Ip();
        Wired_Recorder::Get().Reset([](const Wired_Event &e) {
            if (e.event == 2 && e.address == 0) Stop_Scan();
        });
        {
            Library_Session lib;
            auto args = Primary_Scan(ip, "");
            ASSERT_EQ(Start_Scan(args.Get()), 1) << c.name;
            ASSERT_TRUE(Wait_Scan_End()) << c.name;
            int32_t count = -1;
            In_Scan(&count);
            EXPECT_EQ(count, 1) << c.name;
        }
        EXPECT_EQ(Wired_Recorder::Get().Events(), (std::vector<Wired_Event>{{1, 0, 0, 1}, {2, 0, 1, 1}, {3, 0, 0, 1}}))
            << c.name;
        EXPECT_EQ(Gateway_Commands(sim), 1 + c.disable_commands) << c.name << ": one enable, then the disables";
    }
}

}  // namespace
