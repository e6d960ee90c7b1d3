// Every cause a scan or a meter can report, end to end over loopback: each row runs against
// the simulated gateway twice, once through the C exports as a host application calls them
// and once through mbus-scan's JSON summary, and both must tell the same cause.
#include <map>
#include <set>

#include "e2e/e2e_support.h"
#include "support/taken_port.h"
#include "unit/cli/cli_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// ---- wired causes ---------------------------------------------------------------------------

// Two slaves whose numbers share their first digits (the search meets a collision) and one
// read in two telegrams.
gwsim::Scenario Wired_Installation() {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;  // empty selections answered at once
    s.slaves.push_back(Slave("water", 1, {Wired_Frame("kamstrup_multical_601", 1, 0x11110001)}));
    s.slaves.push_back(Slave("heat", 2, {Wired_Frame("EDC", 2, 0x11110002)}));
    s.slaves.push_back(Slave("two telegrams", 3,
                             {cli_test::With_More_Records(Wired_Frame("GWF-MTKcoder", 3, 0x22220003)),
                              Wired_Frame("GWF-MTKcoder", 3, 0x22220003)}));
    return s;
}

struct Wired_Cause {
    const char *name;
    std::function<void(gwsim::GatewayFaults &)> fault;
    int32_t cut_after;
    bool file_blocked;  // a folder stands where the scan result file goes
    // through the exports
    int32_t ended, restored, file;
    int32_t two_telegram_slave;  // KORVEX_SLAVE_* of the slave read in two telegrams, 0: not found
    // through mbus-scan
    const char *json_ended;
    const char *json_slave;  // the diagnosis code of that slave, or null
    int exit_status;
};

const std::vector<Wired_Cause> &Wired_Rows() {
    static const std::vector<Wired_Cause> rows = {
        Wired_Cause{"Completed",
                    {},
                    3,
                    false,
                    KORVEX_ENDED_COMPLETED,
                    KORVEX_RESTORE_CONFIRMED,
                    KORVEX_FILE_WRITTEN,
                    KORVEX_SLAVE_COMPLETE,
                    "completed",
                    "complete",
                    0},
        Wired_Cause{"CutAfterReached",
                    {},
                    1,
                    false,
                    KORVEX_ENDED_COMPLETED,
                    KORVEX_RESTORE_CONFIRMED,
                    KORVEX_FILE_WRITTEN,
                    KORVEX_SLAVE_CUT_LIMIT,
                    "completed",
                    "cut_limit",
                    0},
        Wired_Cause{"GatewayNeverSwitchedBack", [](gwsim::GatewayFaults &f) { f.confirm_disable_at = 0; }, 3, false,
                    KORVEX_ENDED_COMPLETED, KORVEX_RESTORE_NOT_CONFIRMED, KORVEX_FILE_WRITTEN, KORVEX_SLAVE_COMPLETE,
                    "completed", "complete", 1},
        Wired_Cause{"AnalyzerModeNotConfirmed", [](gwsim::GatewayFaults &f) { f.never_confirm_enable = true; }, 3,
                    false, KORVEX_ENDED_NOT_CONFIRMED, KORVEX_RESTORE_CONFIRMED, KORVEX_FILE_WRITTEN, 0,
                    "not_confirmed", nullptr, 1},
        Wired_Cause{"ResultFileNotWritten",
                    {},
                    3,
                    true,
                    KORVEX_ENDED_COMPLETED,
                    KORVEX_RESTORE_CONFIRMED,
                    KORVEX_FILE_NOT_WRITTEN,
                    KORVEX_SLAVE_COMPLETE,
                    "completed",
                    "complete",
                    3}};
    return rows;
}

// Each row its own loopback address.
template <class Row>
int Row_Index(const std::vector<Row> &rows, const Row &row) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (std::string(rows[i].name) == row.name) return static_cast<int>(i);
    return 0;
}

class Wired_Causes : public ::testing::TestWithParam<Wired_Cause> {};

int32_t Slave_Code_Of(uint32_t id) {
    int32_t count = 0;
    In_Scan(&count);
    for (int32_t i = 0; i < count; ++i) {
        int32_t primary = 0, secondary = 0;
        if (Get_ID_MBus_Wired(i, &primary, &secondary) != 1 || static_cast<uint32_t>(secondary) != id) continue;
        TSlaveDiagnosis d{};
        d.Size = sizeof d;
        EXPECT_EQ(Get_Slave_Diagnosis(i, &d), 1);
        return d.Code;
    }
    return 0;
}

TEST_P(Wired_Causes, TellTheSameThroughTheExportsAndTheTool) {
    const Wired_Cause &c = GetParam();
    gwsim::Scenario s = Wired_Installation();
    if (c.fault) c.fault(s.faults);
    Gateway gw(s, 160 + Row_Index(Wired_Rows(), c));
    Temp_Dir dir;
    const std::string file = dir.File("scan.xml");
    if (c.file_blocked) fs::create_directories(file);

    {
        Library_Session lib;
        Wired_Start_Args args = Primary_Scan(gw.Ip(), file, c.cut_after);
        args.in.ScanT = 2;  // the secondary search
        Wired_Recorder::Get().Reset();
        ASSERT_EQ(Start_Scan(args.Get()), 1);
        ASSERT_TRUE(Wait_Scan_End());
        TScanOutcome o{};
        o.Size = sizeof o;
        ASSERT_EQ(Get_Scan_Outcome(KORVEX_KIND_WIRED, &o), 1);
        EXPECT_EQ(o.Ended, c.ended) << o.Text;
        EXPECT_EQ(o.Gateway_Restored, c.restored) << o.Text;
        EXPECT_EQ(o.Restore_Attempts, c.restored == KORVEX_RESTORE_CONFIRMED ? 1 : 3);
        EXPECT_EQ(o.Result_File, c.file) << o.Result_File_Text;
        EXPECT_EQ(std::string(o.Result_File_Text),
                  c.file == KORVEX_FILE_NOT_WRITTEN ? "cannot write the file: a folder has its name" : "");
        EXPECT_GT(o.Requests_Sent, 0u);
        if (c.ended == KORVEX_ENDED_COMPLETED) {
            EXPECT_GT(o.Collisions, 0u) << "11110001 and 11110002 answer the same selections";
            EXPECT_EQ(o.Records, 3);
        }
        EXPECT_EQ(Slave_Code_Of(0x22220003), c.two_telegram_slave);
    }

    const fs::path out = c.file_blocked ? fs::path(file) : fs::path(dir.File("tool.xml"));
    const cli_test::Run_Result r = cli_test::Run_Tool({"wired", "--gateway", gw.Ip(), "--secondary", "--cut-after",
                                                       std::to_string(c.cut_after), "--out", out.string(), "--json"});
    EXPECT_EQ(r.status, c.exit_status) << r.err;
    const nlohmann::json j = cli_test::Json_Of(r);
    ASSERT_TRUE(j.contains("outcome")) << r.out;
    EXPECT_EQ(j["outcome"]["ended"], c.json_ended);
    EXPECT_EQ(j["outcome"]["gateway_restored"], c.restored == KORVEX_RESTORE_CONFIRMED);
    EXPECT_EQ(j["outcome"]["result_file_written"], c.file == KORVEX_FILE_WRITTEN);
    const nlohmann::json *slave = nullptr;
    for (const nlohmann::json &x : j["slaves"])
        if (x["secondary_address"] == "22220003") slave = &x;
    if (c.json_slave == nullptr) {
        EXPECT_EQ(slave, nullptr);
    } else {
        ASSERT_NE(slave, nullptr) << r.out;
        EXPECT_EQ((*slave)["diagnosis"]["code"], c.json_slave);
        EXPECT_FALSE((*slave)["diagnosis"]["text"].get<std::string>().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Scan, Wired_Causes, ::testing::ValuesIn(Wired_Rows()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- reception causes -----------------------------------------------------------------------

using test_support::Taken_Port;

gwsim::WirelessMeter Plain_Meter() {
    gwsim::WirelessMeter m;
    m.name = "plain";
    m.telegrams = {Wireless_Corpus("abbb23_ABBmeter_33221100").telegram};
    m.interval_ms = 500;
    return m;
}

struct Reception_Cause {
    const char *name;
    std::function<void(gwsim::GatewayFaults &)> fault;
    bool port_taken;
    int32_t ended, restored;
    int32_t failed_exchange;  // with KORVEX_ENDED_RADIO_SETUP
    const char *json_ended;
    int exit_status;
};

const std::vector<Reception_Cause> &Reception_Rows() {
    static const std::vector<Reception_Cause> rows = {
        {"StoppedAndSwitchedBack", {}, false, KORVEX_ENDED_STOPPED, KORVEX_RESTORE_CONFIRMED, 0, "stopped", 0},
        {"ConfigurationModeNeverLeft", [](gwsim::GatewayFaults &f) { f.confirm_disable_at = 0; }, false,
         KORVEX_ENDED_STOPPED, KORVEX_RESTORE_NOT_CONFIRMED, 0, "stopped", 1},
        // Module datagrams: "+++" is the first, "ATR" the second; the scan's exchanges count
        // the gateway's enable and type query before them.
        {"RadioSetUpFailsAtItsSecondExchange",
         [](gwsim::GatewayFaults &f) {
             f.module_fault_at = 2;
             f.module_fault = gwsim::ModuleFault::Error;
         },
         false, KORVEX_ENDED_RADIO_SETUP, KORVEX_RESTORE_CONFIRMED, 4, "radio_setup_failed", 1},
        {"LocalPortTaken", {}, true, KORVEX_ENDED_SOCKET, KORVEX_RESTORE_NOT_CONFIRMED, 0, "socket_failed", 1},
    };
    return rows;
}

class Reception_Causes : public ::testing::TestWithParam<Reception_Cause> {};

TEST_P(Reception_Causes, TellTheSameThroughTheExportsAndTheTool) {
    const Reception_Cause &c = GetParam();
    gwsim::Scenario s;
    s.meters.push_back(Plain_Meter());
    if (c.fault) c.fault(s.faults);
    const int row = Row_Index(Reception_Rows(), c);
    Gateway gw(s, 165 + row, static_cast<uint16_t>(47465 + row));
    std::unique_ptr<Taken_Port> taken;
    if (c.port_taken) {
        taken = std::make_unique<Taken_Port>(gw.Port());
        ASSERT_TRUE(taken->Bound());
    }
    Temp_Dir dir;
    {
        Library_Session lib;
        Wireless_Start_Args args = Wireless_Scan(gw.Ip(), gw.Port(), dir.File("wireless.xml"));
        ASSERT_EQ(Start_Scan_Wireless(args.Get()), 1);
        // A reception ends only when stopped, or by a failure; the plain meter shows it runs.
        Wait_Until([] { return !Scan_Running() || Num_MBus_Wireless_Device(nullptr) > 0; }, std::chrono::seconds(30));
        Stop_Scan_Wireless();
        ASSERT_TRUE(Wait_Scan_End());
        TScanOutcome o{};
        o.Size = sizeof o;
        ASSERT_EQ(Get_Scan_Outcome(KORVEX_KIND_WIRELESS, &o), 1);
        EXPECT_EQ(o.Ended, c.ended) << o.Text;
        EXPECT_EQ(o.Gateway_Restored, c.restored) << o.Text;
        EXPECT_EQ(o.Result_File, KORVEX_FILE_WRITTEN);
        if (c.ended == KORVEX_ENDED_RADIO_SETUP) {
            EXPECT_EQ(o.Failed_Phase, KORVEX_PHASE_MODULE_SETUP);
            EXPECT_EQ(o.Failed_Exchange, c.failed_exchange) << o.Text;
            ASSERT_EQ(o.Failed_Answer_Length, 6);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(o.Failed_Answer), 6), "ERROR\r");
        }
        if (c.ended == KORVEX_ENDED_STOPPED) {
            EXPECT_GT(o.Telegrams_Received, 0u);
        }
    }

    const cli_test::Run_Result r =
        cli_test::Run_Tool({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "1",
                            "--channel", "3", "--duration", "3", "--out", dir.File("tool.xml"), "--json"});
    EXPECT_EQ(r.status, c.exit_status) << r.err;
    if (c.port_taken) return;  // the tool finds the port taken before it starts anything
    const nlohmann::json j = cli_test::Json_Of(r);
    ASSERT_TRUE(j.contains("outcome")) << r.out;
    EXPECT_EQ(j["outcome"]["ended"], c.json_ended);
    EXPECT_EQ(j["outcome"]["gateway_restored"], c.restored == KORVEX_RESTORE_CONFIRMED);
    if (c.ended == KORVEX_ENDED_RADIO_SETUP) {
        EXPECT_EQ(j["outcome"]["failed_phase"], "module_setup");
        EXPECT_EQ(j["outcome"]["failed_exchange"], c.failed_exchange);
        EXPECT_EQ(j["outcome"]["failed_answer"], "45 52 52 4F 52 0D");
    }
}

INSTANTIATE_TEST_SUITE_P(Reception, Reception_Causes, ::testing::ValuesIn(Reception_Rows()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- meter causes ---------------------------------------------------------------------------

// A telegram of our own: link layer (C 0x44, manufacturer 0x2C2D, version 0x1B, type 0x07)
// for identification number `id`, then `rest` from the CI on; L is set to fit.
Bytes Telegram(uint32_t id, const std::string &rest) {
    Bytes t = gwsim::Parse_Hex("00 44 2D 2C");
    for (int i = 0; i < 4; ++i) t.push_back(static_cast<uint8_t>(id >> (8 * i)));
    t.push_back(0x1B);
    t.push_back(0x07);
    for (uint8_t b : gwsim::Parse_Hex(rest)) t.push_back(b);
    t[0] = static_cast<uint8_t>(t.size() - 1);
    return t;
}

const std::string Sixteen = "11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 01";

struct Meter_Cause {
    const char *name;
    std::function<gwsim::WirelessMeter()> meter;
    bool hand_in_key;  // the host hands in the meter's key (the row's key) as soon as it is heard
    int32_t code;      // KORVEX_METER_*
    const char *json_code;
};

gwsim::WirelessMeter From_Corpus(const std::string &row, uint32_t count = 0) {
    gwsim::WirelessMeter m;
    m.name = row;
    const gwsim::CorpusTelegram c = Wireless_Corpus(row);
    m.telegrams = {c.telegram};
    m.key = c.key;
    m.interval_ms = 700;
    m.count = count;
    return m;
}

gwsim::WirelessMeter Own(uint32_t id, const std::string &rest) {
    gwsim::WirelessMeter m;
    m.name = Hex8(id);
    m.telegrams = {Telegram(id, rest)};
    m.interval_ms = 700;
    return m;
}

const std::vector<Meter_Cause> &Meter_Rows() {
    static const std::vector<Meter_Cause> rows = {
        {"Decoded", [] { return From_Corpus("abbb23_ABBmeter_33221100"); }, false, KORVEX_METER_DECODED, "decoded"},
        {"DecodedWithItsKey", [] { return From_Corpus("elf2_Heato_24271170"); }, true, KORVEX_METER_DECODED, "decoded"},
        {"NoKey", [] { return Own(0x75000005, "7A 01 00 10 05 " + Sixteen); }, false, KORVEX_METER_NO_KEY, "no_key"},
        // Its only telegram came before the key.
        {"KeyPending", [] { return From_Corpus("caltose_Caltos_80081991", 1); }, true, KORVEX_METER_KEY_PENDING,
         "key_pending"},
        {"WrongKey", [] { return From_Corpus("fhkvdataiv_room_03065716_wrongkey"); }, true, KORVEX_METER_WRONG_KEY,
         "wrong_key"},
        {"SecurityMode7", [] { return Own(0x71000001, "7A 01 00 10 07 " + Sixteen); }, false,
         KORVEX_METER_UNSUPPORTED_SECURITY, "unsupported_security"},
        {"Ci78WithoutTransportHeader", [] { return From_Corpus("qcaloric_MyElement2_90919293"); }, false,
         KORVEX_METER_UNSUPPORTED_LAYOUT, "unsupported_layout"},
        {"Ci72Without2F2F", [] { return Own(0x72000002, "72 02 00 00 72 2D 2C 1B 07 01 00 00 00 04 13 01 00 00 00"); },
         false, KORVEX_METER_UNSUPPORTED_LAYOUT, "unsupported_layout"},
        {"ExtendedLinkLayerEncryptingItself",
         [] { return Own(0x73000003, "8D 20 01 00 00 00 20 AB CD 99 " + Sixteen); }, false,
         KORVEX_METER_UNSUPPORTED_LAYOUT, "unsupported_layout"},
        {"ManufacturerCi", [] { return From_Corpus("izarv2_IzarWater_21242472"); }, false,
         KORVEX_METER_UNSUPPORTED_LAYOUT, "unsupported_layout"},
        {"EndsInsideARecord", [] { return Own(0x74000004, "7A 01 00 00 00 04 13 01 00 00 00 04 13 01"); }, false,
         KORVEX_METER_INCOMPLETE, "incomplete"},
    };
    return rows;
}

std::string Id_Of(const gwsim::WirelessMeter &m) {
    const Bytes &t = m.telegrams.front();
    // CI 0x72 names the meter in its transport header.
    if (t[10] == 0x72)
        return Hex8(uint32_t(t[11]) | uint32_t(t[12]) << 8 | uint32_t(t[13]) << 16 | uint32_t(t[14]) << 24);
    return Hex8(uint32_t(t[4]) | uint32_t(t[5]) << 8 | uint32_t(t[6]) << 16 | uint32_t(t[7]) << 24);
}

// One reception of every meter of the table, through the exports or through the tool, once
// for all rows: meter (identification) -> diagnosis code.
struct Reception_Result {
    std::map<std::string, int32_t> codes;
    std::map<std::string, std::string> texts;
    std::map<std::string, std::string> json_codes;
    std::string problems;
};

const Reception_Result &Every_Meter() {
    static const Reception_Result result = [] {
        Reception_Result r;
        gwsim::Scenario s;
        std::map<std::string, std::u16string> keys;  // the host's keys by identification
        std::vector<std::string> key_args;
        for (const Meter_Cause &c : Meter_Rows()) {
            gwsim::WirelessMeter m = c.meter();
            if (c.hand_in_key && m.key) {
                keys[Id_Of(m)] = Key_Text(*m.key);
                key_args.push_back("--key");
                key_args.push_back(Id_Of(m) + "=" + cli_test::Key_Hex(*m.key));
            }
            m.key.reset();  // the module has no key until the host loads one
            s.meters.push_back(m);
        }
        Temp_Dir dir;
        {
            Gateway gw(s, 170, 47470);
            Library_Session lib;
            Wireless_Start_Args args = Wireless_Scan(gw.Ip(), gw.Port(), dir.File("wireless.xml"));
            if (Start_Scan_Wireless(args.Get()) != 1) r.problems += "not started; ";
            // Keys go in as their meters are heard, again while the engine did not take one
            // (it takes none while it loads another); the reception ends once every meter is
            // heard, every key taken and every keyed meter heard since.
            const auto settled = [&] {
                const int32_t n = Num_MBus_Wireless_Device(nullptr);
                if (n < static_cast<int32_t>(Meter_Rows().size())) return false;
                bool done = true;
                for (int32_t i = 0; i < n; ++i) {
                    const TSlaveWirelessID id = Wireless_Record(i);
                    const std::string name = Hex8(static_cast<uint32_t>(id.ALA_Address));
                    TMeterDiagnosis d{};
                    d.Size = sizeof d;
                    Get_Meter_Diagnosis(i, &d);
                    const auto key = keys.find(name);
                    if (key == keys.end()) continue;
                    if (d.Key_Given == 0) {
                        Insert_MBus_Wireless_Key(i, key->second.c_str());
                        done = false;
                    } else if (d.Code == KORVEX_METER_KEY_PENDING && name != "80081991") {
                        done = false;  // its next telegram is still to come
                    }
                }
                return done;
            };
            if (!Wait_Until(settled, std::chrono::seconds(60))) r.problems += "the reception did not settle; ";
            Stop_Scan_Wireless();
            Wait_Scan_End();
            for (int32_t i = 0; i < Num_MBus_Wireless_Device(nullptr); ++i) {
                const TSlaveWirelessID id = Wireless_Record(i);
                TMeterDiagnosis d{};
                d.Size = sizeof d;
                if (Get_Meter_Diagnosis(i, &d) != 1) r.problems += "no diagnosis; ";
                const std::string name = Hex8(static_cast<uint32_t>(id.ALA_Address));
                r.codes[name] = d.Code;
                r.texts[name] = d.Text;
            }
        }
        // A simulator of its own for the tool: a meter that sends once has sent its telegram.
        // The tool hands the keys in as it hears their meters; 20 s leave room for three key
        // loadings and the telegrams after them in a sanitizer build on a slow machine.
        Gateway gw(s, 170, 47470);
        std::vector<std::string> args = {
            "wireless", "--gateway",  gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "1", "--channel",
            "3",        "--duration", "20",    "--out",  dir.File("tool.xml"),      "--json"};
        args.insert(args.end(), key_args.begin(), key_args.end());
        const cli_test::Run_Result run = cli_test::Run_Tool(args);
        if (run.status != 0) r.problems += "mbus-scan exit " + std::to_string(run.status) + ": " + run.err;
        const nlohmann::json j = cli_test::Json_Of(run);
        if (j.contains("meters"))
            for (const nlohmann::json &m : j["meters"])
                if (m.contains("diagnosis") && m["diagnosis"].is_object())
                    r.json_codes[m.value("identification", "")] = m["diagnosis"].value("code", "");
        return r;
    }();
    return result;
}

// One reception serves every row: the rows are checked in one test rather than each in a
// process of its own that would receive all over again.
TEST(Meter_Causes, TellTheSameThroughTheExportsAndTheTool) {
    const Reception_Result &r = Every_Meter();
    EXPECT_EQ(r.problems, "");
    for (const Meter_Cause &c : Meter_Rows()) {
        SCOPED_TRACE(c.name);
        const std::string id = Id_Of(c.meter());
        if (!r.codes.count(id)) {
            ADD_FAILURE() << id << " not heard";
            continue;
        }
        EXPECT_EQ(r.codes.at(id), c.code) << r.texts.at(id);
        EXPECT_FALSE(r.texts.at(id).empty());
        if (!r.json_codes.count(id)) {
            ADD_FAILURE() << id << " not in the tool's summary";
            continue;
        }
        EXPECT_EQ(r.json_codes.at(id), c.json_code);
    }
}

}  // namespace
}  // namespace e2e
