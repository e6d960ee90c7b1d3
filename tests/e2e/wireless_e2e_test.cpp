// Wireless reception end to end, for both module makes: set-up through the gateway, meters
// heard and refreshed, keys handed in during reception, loaded into the module and used,
// stop with the result file, and both wireless files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

// One meter to simulate and what the test expects of it. hand_in_key and decoded_at_end are
// independent: a meter can be given its key and still end undecoded when that key is wrong.
struct Meter_Plan {
    std::string corpus;  // row of the wireless corpus
    int rssi;
    bool hand_in_key;     // the key published with the telegram goes to the library
    bool decoded_at_end;  // Cripted False at the end
};

// Unpacks three letters of 5 bits each, highest first, with 1 standing for 'A'. For example 0x0442
// splits into 1, 2, 2 and gives "ABB".
std::string Letters(uint16_t code) {
    std::string s;
    for (int shift : {10, 5, 0}) s += static_cast<char>(((code >> shift) & 31) + 64);
    return s;
}

struct Heard {
    gwsim::CorpusTelegram c;
    Meter_Plan plan;
    int32_t address() const { return Telegram_Address(c.telegram); }
    // Low byte first: bytes 42 04 at offsets 2 and 3 give 0x0442.
    uint16_t manufacturer() const { return static_cast<uint16_t>(c.telegram[2] | c.telegram[3] << 8); }
};

// The recorder is one instance shared by the tests, so it is reset on both sides: neither recorded
// indexes nor an installed callback carry over.
class WirelessEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { Wireless_Recorder::Get().Reset(); }
    void TearDown() override { Wireless_Recorder::Get().Reset(); }
};

// Waits for a telegram accepted after this call: the machine is then in reception, where a
// key is taken.
bool Wait_For_Reception() {
    uint8_t flag = 0;
    Num_MBus_Wireless_Device(&flag);  // clears it
    return Wait_Until([&] {
        Num_MBus_Wireless_Device(&flag);
        return flag == 1;
    });
}

// Plans must not be empty, because meters[0] serves as the refresh probe, and their addresses must
// differ, because records are found by address. A failed ASSERT leaves only this function, so both
// tests call it as their last statement.
void Reception_With_Keys(gwsim::RadioMake make, int octet, uint16_t radio_port, const std::vector<Meter_Plan> &plans) {
    std::vector<Heard> meters;
    gwsim::Scenario s;
    s.radio = make;
    for (const auto &p : plans) {
        Heard h{Wireless_Corpus(p.corpus), p};
        gwsim::WirelessMeter m;
        m.name = p.corpus;
        m.telegrams = {h.c.telegram};
        // Both values use the count before this meter is added: the first gets 450 and 0 ms, the
        // second 500 and 30, the third 550 and 60. With unequal intervals the meters drift against
        // each other instead of sending in a fixed pattern.
        m.interval_ms = 450 + 50 * static_cast<uint32_t>(meters.size());
        m.offset_ms = 30 * static_cast<uint32_t>(meters.size());
        m.rssi_dbm = p.rssi;
        m.key = h.c.key;
        s.meters.push_back(m);
        // Pushed in step with s.meters, so index i means the same meter here and in
        // telegrams_per_meter. The library's list has its own order, hence the look-ups through
        // Wireless_Index.
        meters.push_back(h);
    }
    Gateway gw(s, octet, radio_port);
    gwsim::GatewaySimulator &sim = gw.Sim();
    const std::string ip = gw.Ip();
    const uint16_t port = gw.Port();
    Temp_Dir dir;
    // The start folder is not created here; the check after the scan starts expects the library to
    // have made it.
    const std::string start_file = dir.File("start/wireless.xml");
    const std::string demand_file = dir.File("wireless.xml");

    // The callback may read the list: it runs without the list's lock held.
    Wireless_Recorder::Get().Reset([](int32_t index) {
        TSlaveWirelessID id{};
        EXPECT_EQ(Get_ID_MBus_Wireless(index, &id), 1);
        // The record must already be in the list when its callback runs, so the count has to
        // exceed the index.
        EXPECT_GT(Num_MBus_Wireless_Device(nullptr), index);
    });
    // Declared after the gateway, so it is destroyed before it on every exit, including an early
    // return from a failed ASSERT.
    Library_Session lib;
    auto args = Wireless_Scan(ip, port, start_file);
    ASSERT_EQ(Start_Scan_Wireless(args.Get()), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("start")));
    ASSERT_TRUE(Wait_Until([&] { return Num_MBus_Wireless_Device(nullptr) == static_cast<int32_t>(meters.size()); }))
        << "every meter heard";
    const gwsim::Stats setup = sim.Get_Stats();
    EXPECT_EQ(setup.module_mode, 5) << "selector 1 gives radio mode 5";
    if (make == gwsim::RadioMake::Telit) {
        EXPECT_EQ(setup.module_channel, 3);
    }
    // Starts at a value no list can have, so a call that leaves it unwritten fails the comparison
    // below.
    int32_t count = -1;
    EXPECT_EQ(In_Scan(&count), 1);
    EXPECT_EQ(count, static_cast<int32_t>(meters.size())) << "In_Scan counts the wireless list";

    // Identities and signal strength as the telegrams carry them.
    for (const auto &m : meters) {
        const int32_t index = Wireless_Index(m.address());
        ASSERT_GE(index, 0) << m.plan.corpus;
        const TSlaveWirelessID id = Wireless_Record(index);
        EXPECT_EQ(id.Message_Type, m.c.telegram[1]) << m.plan.corpus;
        EXPECT_EQ(id.LLA_Manufacturer, m.manufacturer()) << m.plan.corpus;
        EXPECT_EQ(id.LLA_Address, m.address()) << m.plan.corpus;
        EXPECT_EQ(id.LLA_Version, m.c.telegram[8]) << m.plan.corpus;
        EXPECT_EQ(id.LLA_DeviceType, m.c.telegram[9]) << m.plan.corpus;
        EXPECT_EQ(id.ALA_Manufacturer, m.manufacturer()) << m.plan.corpus << ": CI 7A/8C, the link-layer address";
        EXPECT_EQ(id.RSSI, m.plan.rssi) << m.plan.corpus;
        EXPECT_GT(id.DateTime, 40000.0) << m.plan.corpus;
    }

    // Keys, one at a time: a key handed in while another is being loaded would be refused.
    size_t keys = 0;
    for (const auto &m : meters) {
        if (!m.plan.hand_in_key) continue;
        ASSERT_TRUE(m.c.key.has_value()) << m.plan.corpus;
        ASSERT_TRUE(Wait_For_Reception()) << m.plan.corpus;
        const std::u16string key = Key_Text(*m.c.key);
        ASSERT_EQ(Insert_MBus_Wireless_Key(Wireless_Index(m.address()), key.c_str()), 1) << m.plan.corpus;
        ++keys;
        // Waits for an exact total, so one loading too many also fails. The meter with the wrong
        // key counts too: the module takes the key whether or not it fits.
        ASSERT_TRUE(Wait_Until([&] { return sim.Get_Stats().module_keys == keys; })) << m.plan.corpus << ": loaded";
    }
    // Every keyed meter sends twice more after the last loading; by then each shows its end state.
    const gwsim::Stats loaded = sim.Get_Stats();
    // Compares against the snapshot taken after the last loading: a meter that stood at 7
    // telegrams must reach 9. The wait covers the meters without a key as well.
    ASSERT_TRUE(Wait_Until([&] {
        const gwsim::Stats now = sim.Get_Stats();
        for (size_t i = 0; i < meters.size(); ++i)
            if (now.telegrams_per_meter[i] < loaded.telegrams_per_meter[i] + 2) return false;
        return true;
    }));
    // The counters above say what the simulator sent, not what the library has processed. Waiting
    // for one more accepted telegram gives the library time to catch up before the records are
    // read.
    ASSERT_TRUE(Wait_For_Reception());
    for (const auto &m : meters) {
        const TSlaveWirelessID id = Wireless_Record(Wireless_Index(m.address()));
        EXPECT_EQ(id.Cripted, m.plan.decoded_at_end ? 0 : 1) << m.plan.corpus;
    }
    // The module decrypts the CI 7A meter; the CI 8C meter reaches the library encrypted.
    EXPECT_GT(sim.Get_Stats().telegrams_decrypted, 0u);
    EXPECT_EQ(Num_MBus_Wireless_Device(nullptr), static_cast<int32_t>(meters.size()))
        << "duplicates refresh their meter's record";
    // A refresh moves the record's time on.
    const int32_t first = Wireless_Index(meters[0].address());
    // Read before the send counter, so the telegram waited for is later than this time.
    const double before = Wireless_Record(first).DateTime;
    const uint64_t sent_before = sim.Get_Stats().telegrams_per_meter[0];
    ASSERT_TRUE(Wait_Until([&] { return sim.Get_Stats().telegrams_per_meter[0] >= sent_before + 1; }));
    ASSERT_TRUE(Wait_Until([&] { return Wireless_Record(first).DateTime > before; }));

    const auto calls = Wireless_Recorder::Get().Indexes();
    for (int32_t i : calls) EXPECT_TRUE(i >= 0 && i < static_cast<int32_t>(meters.size())) << i;
    // Three is a floor: one telegram put the meter on the list and at least two more followed the
    // last key loading.
    EXPECT_GE(std::count(calls.begin(), calls.end(), first), 3) << "one callback per telegram";

    // Saving during reception changes the path the scan writes at its end.
    ASSERT_EQ(Save_Slaves_Wireless_XML(U16(demand_file).c_str()), 1);
    ASSERT_TRUE(std::filesystem::exists(demand_file));
    std::filesystem::remove(demand_file);  // so that the file read below is the end-of-scan one
    ASSERT_EQ(Stop_Scan_Wireless(), 1);
    // Stopping only asks for the end; the scan finishes later, and the simulator's mode is checked
    // after that.
    ASSERT_TRUE(Wait_Scan_End());
    EXPECT_FALSE(sim.Get_Stats().configuration_mode) << "the gateway left its configuration mode";

    const std::string conf_file = dir.File("conf/wireless.xml");
    ASSERT_EQ(Save_XML_Configuration_Wireless(20252, 0, 1, U16(conf_file).c_str(), 1, 0), 1);
    std::vector<TSlaveWirelessID> records;
    // Copied in list order once the scan has ended, so nothing can change them, and before the
    // session closes. Both files are expected in this order, so records[i] belongs to node i in
    // each.
    for (size_t i = 0; i < meters.size(); ++i) records.push_back(Wireless_Record(static_cast<int32_t>(i)));
    lib.End();  // the result file is complete once the engine's thread has ended

    EXPECT_FALSE(std::filesystem::exists(start_file)) << "the scan wrote to the path saved last";
    pugi::xml_document scan;
    Expect_Plain_Document(demand_file, scan);
    const auto nodes = Children(scan.child("SCAN_M-Bus_Wireless"), "Node");
    ASSERT_EQ(nodes.size(), meters.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const TSlaveWirelessID &r = records[i];
        const pugi::xml_node &n = nodes[i];
        const std::string where = "node " + std::to_string(i);
        EXPECT_EQ(Attribute_Names(n),
                  (std::vector<std::string>{"Manufacturer", "Address", "Version", "Device_Type", "Cripted"}));
        EXPECT_EQ(Attr(n, "Manufacturer"), Letters(r.ALA_Manufacturer)) << where;
        EXPECT_EQ(Attr(n, "Address"), Hex8(static_cast<uint32_t>(r.ALA_Address))) << where;
        EXPECT_EQ(Attr(n, "Version"), std::to_string(r.ALA_Version)) << where;
        EXPECT_EQ(Attr(n, "Device_Type"), std::to_string(r.ALA_DeviceType)) << where;
        EXPECT_EQ(Attr(n, "Cripted"), r.Cripted ? "True" : "False") << where;
        const auto vars = Children(n, "Variable");
        EXPECT_EQ(vars.empty(), r.Cripted != 0) << where << ": variables exactly when decoded";
        for (const auto &v : vars) Expect_Scan_Variable(v, where);
    }

    pugi::xml_document conf;
    Expect_Plain_Document(conf_file, conf);
    const auto nodos = Children(conf.child("M-Bus_Network"), "Nodo");
    ASSERT_EQ(nodos.size(), meters.size());
    // With the sixteen key attributes added below this makes 30 names. The vectors are compared
    // whole, so order matters as well as presence.
    std::vector<std::string> nodo_attributes = {
        "Node_Enable", "ID_Primary", "ID_Secondary", "Node_ID_Type", "Descrizione", "Send_SND_NKE",  "Reset_App",
        "Cut_After",   "MBus_Type",  "wMBus_ManID",  "wMBus_Add",    "wMBus_Ver",   "wMBus_DevType", "wMBus_En_Key"};
    for (int k = 1; k <= 16; ++k) nodo_attributes.push_back("wMBus_Key_" + std::to_string(k));
    // Next expected register. It runs on across nodes and is not reset for each meter: variables
    // of Dim 2, then 3, start at 1 and 3, and the next one at 7.
    int reg = 1;
    for (size_t i = 0; i < nodos.size(); ++i) {
        const TSlaveWirelessID &r = records[i];
        const pugi::xml_node &n = nodos[i];
        // Records follow the library's list and meters follow the plan, so they are paired by
        // address, not by index.
        const auto plan =
            std::find_if(meters.begin(), meters.end(), [&](const Heard &h) { return h.address() == r.ALA_Address; });
        ASSERT_NE(plan, meters.end());
        const std::string where = plan->plan.corpus;
        EXPECT_EQ(Attribute_Names(n), nodo_attributes) << where;
        EXPECT_EQ(Attr(n, "Node_Enable"), "1") << where;
        EXPECT_EQ(Attr(n, "ID_Primary"), "1") << where;
        EXPECT_EQ(Attr(n, "ID_Secondary"), "1") << where;
        EXPECT_EQ(Attr(n, "Node_ID_Type"), "0") << where;
        EXPECT_EQ(Attr(n, "Descrizione"), Letters(r.ALA_Manufacturer)) << where;
        EXPECT_EQ(Attr(n, "Send_SND_NKE"), "0") << where;
        EXPECT_EQ(Attr(n, "Reset_App"), "0") << where;
        EXPECT_EQ(Attr(n, "Cut_After"), "3") << where;
        EXPECT_EQ(Attr(n, "MBus_Type"), "0") << where;
        EXPECT_EQ(Attr(n, "wMBus_ManID"), std::to_string(r.ALA_Manufacturer)) << where;
        // The scan file writes the same address as unsigned hex. Here the top bit makes it
        // negative: 0x80081991 reads -2146952815.
        EXPECT_EQ(Attr(n, "wMBus_Add"), std::to_string(r.ALA_Address)) << where << ": signed decimal";
        EXPECT_EQ(Attr(n, "wMBus_Ver"), std::to_string(r.ALA_Version)) << where;
        EXPECT_EQ(Attr(n, "wMBus_DevType"), std::to_string(r.ALA_DeviceType)) << where;
        EXPECT_EQ(Attr(n, "wMBus_En_Key"), plan->plan.hand_in_key ? "1" : "0") << where;
        for (int k = 1; k <= 16; ++k) {
            // The key is dereferenced only for meters whose key was handed in, and the loading
            // loop has already asserted that it exists. Attribute k holds byte k - 1 in decimal;
            // without a key all sixteen are 0.
            const int byte = plan->plan.hand_in_key ? (*plan->c.key)[static_cast<size_t>(k - 1)] : 0;
            EXPECT_EQ(Attr(n, ("wMBus_Key_" + std::to_string(k)).c_str()), std::to_string(byte)) << where << " " << k;
        }
        // Starting at 0 requires the first position to be at least 1.
        int last_position = 0;
        for (const auto &v : Children(n, "Variabile")) {
            const int position = std::stoi(Attr(v, "Position"));
            EXPECT_GT(position, last_position) << where << ": positions rise, with gaps for skipped entries";
            last_position = position;
            EXPECT_EQ(Attr(v, "Enable"), "1") << where;
            EXPECT_EQ(Attr(v, "ModReg"), std::to_string(reg)) << where;
            const int dim = std::stoi(Attr(v, "Dim"));
            const int length = std::stoi(Attr(v, "Length"));
            // Registers taken by one variable. For Dim 7 nearbyint rounds halves to even in the
            // default mode, so Length 4 gives 2.5 and 2 registers, while Length 6 gives 3.5 and 4.
            // An unlisted Dim takes none.
            const int regs = dim == 0 || dim == 1               ? 1
                             : dim == 2 || dim == 4 || dim == 6 ? 2
                             : dim == 5                         ? 3
                             : dim == 3                         ? 4
                             : dim == 7                         ? static_cast<int>(std::nearbyint((length + 1) / 2.0))
                                                                : 0;
            reg += regs;
        }
        // A node without variables leaves reg alone, so the next decoded meter continues from the
        // same register.
        if (r.Cripted) {
            EXPECT_TRUE(Children(n, "Variabile").empty()) << where;
        }
    }
}

// The last entry is the negative case: its key is loaded and written to the configuration file,
// yet its record must stay encrypted and without variables.
const std::vector<Meter_Plan> &Telit_Plan() {
    static const std::vector<Meter_Plan> plan = {
        {"abbb23_ABBmeter_33221100", -45, false, true},           // plain
        {"caltose_Caltos_80081991", -60, true, true},             // CI 7A mode 5: the module decrypts
        {"waterstarm_water_50496629", -72, true, true},           // CI 8C/7A mode 5: the library decrypts
        {"fhkvdataiv_room_03065716_wrongkey", -80, true, false},  // the published key is wrong
    };
    return plan;
}

TEST_F(WirelessEndToEnd, TelitReceptionKeysAndFiles) {
    // The octet and radio port differ from those of the other test, so the two gateways do not
    // share them.
    Reception_With_Keys(gwsim::RadioMake::Telit, 70, 47270, Telit_Plan());
}

TEST_F(WirelessEndToEnd, RadioCraftsReceptionKeysAndFiles) {
    // The Radiocrafts set-up clears the module's key table first: some 18 s of dialogue.
    const std::vector<Meter_Plan> plan = {
        {"abbb23_ABBmeter_33221100", -41, false, true},
        {"caltose_Caltos_80081991", -47, true, true},
        {"waterstarm_water_50496629", -63, true, true},
    };
    // No wrong key in this plan, so all three meters must end decoded and the module must reach
    // exactly two loaded keys.
    Reception_With_Keys(gwsim::RadioMake::RadioCrafts, 71, 47271, plan);
}

}  // namespace
