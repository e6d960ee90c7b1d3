// The simulator's radio service: configuration mode, both modules' dialogues byte by byte,
// telegram forwarding and the module's own mode-5 decryption. The host side binds
// 127.0.1.N on the radio port, the simulator 127.0.0.N on the same port, as a host and a
// gateway on two machines would. Addresses 127.0.0.50..59 belong to these tests.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <cctype>

#include "sim_test_support.h"

namespace {

using namespace simtest;
using gwsim::GatewaySimulator;
using gwsim::ModuleState;
using gwsim::RadioMake;
using gwsim::Scenario;

// Plays the host against a running gateway simulator over loopback UDP and checks its answers
// datagram by datagram. A Rig owns one simulator and one host socket; a test enters configuration
// mode, sends a set-up dialogue and, where needed, a key loading, then reads the statistics or the
// forwarded telegrams. Telegrams can arrive between the answers, so Rig sorts them apart and keeps
// them for later reading. Once a module has refused a datagram it stays failed until configuration
// mode is entered again, which is why the tests re-enter it or build a new Rig between cases.
const Bytes kOk = Text("OK\r");
const Bytes kTelitError = Text("ERROR\r");
const Bytes kPrompt{0x3E};

struct Rig {
    std::string sim_ip, host_ip;
    uint16_t port;
    std::unique_ptr<GatewaySimulator> sim;
    std::unique_ptr<UdpPeer> host;
    std::deque<Bytes> telegrams;  // telegrams that came in among the answers

    // The scenario is taken by value: setting the port here, or changing the caller's copy
    // afterwards, does not affect the other side.
    Rig(int n, Scenario sc, std::function<void(const std::string &)> log = {})
        : sim_ip("127.0.0." + std::to_string(n)), host_ip("127.0.1." + std::to_string(n)), port(uint16_t(20000 + n)) {
        sc.wireless_port = port;
        gwsim::Options o;
        o.address = sim_ip;
        o.time_scale = 0;
        o.log = std::move(log);
        sim = std::make_unique<GatewaySimulator>(sc, o);
        sim->Start();
        host = std::make_unique<UdpPeer>(host_ip, port);
    }
    // Telegrams set aside by Answer come first and in order of arrival; the socket is read when
    // none are left. An empty result means nothing arrived within the limit.
    std::optional<Bytes> Receive() {
        if (telegrams.empty()) return host->Receive(5000);
        Bytes d = telegrams.front();
        telegrams.pop_front();
        return d;
    }
    // Returns whatever came back, telegrams included. Use Answer once a meter may be sending.
    std::vector<Bytes> Send(const Bytes &b) { return Exchange(*sim, *host, sim_ip, port, b); }
    // What the module answered, leaving out telegrams that were on their way before.
    std::vector<Bytes> Answer(const Bytes &b) {
        std::vector<Bytes> out;
        for (auto &d : Send(b))
            if (Is_Telegram(d))
                telegrams.push_back(d);
            else
                out.push_back(d);
        return out;
    }
    // Tells a telegram from an answer by its length byte. Telit leaves that byte as it was and
    // appends two bytes, so the size is L + 3; Radiocrafts has already counted the two in, so it
    // is L + 1. The 257-byte memory answer can't be mistaken for a telegram, as a Radiocrafts
    // telegram has at most 255 + 1 bytes.
    bool Is_Telegram(const Bytes &d) const {
        // Keeps out short answers such as the prompt or OK, whose first byte is no length.
        if (d.size() < 13) return false;
        const auto make = sim->Get_Scenario().radio;
        return d.size() == size_t(d[0]) + (make == RadioMake::Telit ? 3 : 1);
    }
    // Also works when the mode is already on, and brings a failed module back to the start of its
    // dialogue. A failed assertion leaves this helper but not the calling test.
    void Enter_Configuration_Mode() {
        ASSERT_EQ(Answer(Text("Korvex_Enable_Configuration_Mode")),
                  std::vector<Bytes>{Text("\n\rConfiguration_Mode Enabled!\n\r")});
    }
};

// Builds a meter from one corpus row. With a count of 1 it sends a single telegram; the default 0
// lets it go on sending, which the decryption test needs because it reads the same meters before
// and after the keys are loaded. The key stays empty when the row has none.
gwsim::WirelessMeter Meter(const std::string &row, uint32_t interval_ms, int rssi, uint32_t count = 0) {
    auto c = gwsim::Read_Corpus_Telegram(Corpus("wireless/telegrams.tsv"), row);
    gwsim::WirelessMeter m;
    m.name = row;
    m.telegrams = {c.telegram};
    m.key = c.key;
    m.interval_ms = interval_ms;
    m.rssi_dbm = rssi;
    m.count = count;
    return m;
}

// The expected answer of each Radiocrafts set-up datagram (nullopt: none).
std::optional<Bytes> RadioCrafts_Answer(const Bytes &sent, size_t index) {
    // The exit byte 0x58 is 88 and the positions run from 1 to 63, so it can't be mistaken for a
    // position.
    if (index == 3 || sent == Bytes{0x58}) return std::nullopt;                       // setting list, exit
    // From index 5 the set-up goes in groups of three, and the middle one of a group is the
    // position byte: index 6, 9, 12 and so on.
    if (sent.size() == 1 && index >= 5 && (index - 5) % 3 == 1) return std::nullopt;  // a position byte
    return kPrompt;
}

// Covers the gateway's own texts for both makes. Outside configuration mode neither the type
// question nor a module's first command gets an answer, and the module counts as off.
TEST(GatewaySimRadio, ConfigurationModeTextsAndTypeAnswer) {
    for (auto make : {RadioMake::Telit, RadioMake::RadioCrafts}) {
        SCOPED_TRACE(gwsim::Radio_Make_Name(make));
        Scenario sc;
        sc.radio = make;
        Rig rig(50, sc);
        EXPECT_TRUE(rig.Send(Text("Korvex_Type_Radio_Module")).empty()) << "outside configuration mode";
        EXPECT_TRUE(rig.Send(make == RadioMake::Telit ? Text("+++") : Bytes{0x00}).empty());
        EXPECT_EQ(rig.sim->Get_Stats().module_state, ModuleState::Off);
        rig.Enter_Configuration_Mode();
        EXPECT_EQ(rig.sim->Get_Stats().module_state, ModuleState::Idle);
        EXPECT_EQ(rig.Send(Text("Korvex_Type_Radio_Module")),
                  std::vector<Bytes>{Text(make == RadioMake::Telit ? "\n\rTELIT\n\r" : "\n\rRADIOCRAFTS\n\r")});
        EXPECT_EQ(rig.Send(Text("Korvex_Disable_Configuration_Mode")),
                  std::vector<Bytes>{Text("\n\rConfiguration_Mode Disabled!\n\r")});
        const auto st = rig.sim->Get_Stats();
        EXPECT_FALSE(st.configuration_mode);
        EXPECT_EQ(st.module_state, ModuleState::Off);

        // The mode faults apply to the configuration mode as to the analyzer mode.
        gwsim::GatewayFaults never_disable;
        // Zero means that no attempt is confirmed, so the three tries below all stay silent.
        never_disable.confirm_disable_at = 0;
        rig.sim->Set_Faults(never_disable);
        rig.Enter_Configuration_Mode();
        for (int attempt = 1; attempt <= 3; ++attempt)
            EXPECT_TRUE(rig.Send(Text("Korvex_Disable_Configuration_Mode")).empty()) << "attempt " << attempt;
        EXPECT_FALSE(rig.sim->Get_Stats().configuration_mode) << "obeyed, only never confirmed";
        gwsim::GatewayFaults never_enable;
        // Unlike the missing confirmation of the disable command, this fault also keeps the mode
        // from being entered, as the last check shows.
        never_enable.never_confirm_enable = true;
        rig.sim->Set_Faults(never_enable);
        EXPECT_TRUE(rig.Send(Text("Korvex_Enable_Configuration_Mode")).empty());
        EXPECT_FALSE(rig.sim->Get_Stats().configuration_mode);
    }
}

TEST(GatewaySimRadio, TelitSetupIsAcceptedForEveryModeAndChannel) {
    Rig rig(51, Scenario{});
    rig.Enter_Configuration_Mode();
    // Pairs of mode and channel. Zero and negative channels are included, since they must come
    // through to the statistics unchanged.
    const std::vector<std::pair<int, int>> cases = {{5, 1}, {11, 0}, {1, 3}, {15, 12}, {17, -2}};
    for (auto [mode, channel] : cases) {
        SCOPED_TRACE("mode " + std::to_string(mode) + ", channel " + std::to_string(channel));
        const auto setup = Telit_Setup(mode, channel);
        // Modes 15 and 17 leave out three of the registers; ATS421 is one that mode 15 skips.
        EXPECT_EQ(setup.size(), mode == 15 || mode == 17 ? 14u : 17u);  // "+++" counts as the first exchange
        // The next set-up starts while the module is still receiving from the last one, without
        // entering configuration mode again: its leading "+++" is enough.
        for (const auto &cmd : setup) EXPECT_EQ(rig.Answer(cmd), std::vector<Bytes>{kOk}) << gwsim::Hex(cmd);
        const auto st = rig.sim->Get_Stats();
        EXPECT_EQ(st.module_state, ModuleState::Receiving);
        EXPECT_EQ(st.module_mode, mode);
        EXPECT_EQ(st.module_channel, channel);
        EXPECT_EQ(st.dialogue_errors, 0u) << st.last_dialogue_error;
    }
}

TEST(GatewaySimRadio, TelitRefusesEveryCommandOutOfItsDialogue) {
    Rig rig(52, Scenario{});
    // Puts a wrong command at index i and cuts the dialogue behind it, so that the wrong one is
    // the last sent. It works on its own copy.
    auto replace = [](std::vector<Bytes> s, size_t i, const std::string &with) {
        s[i] = Text(with);
        s.resize(i + 1);
        return s;
    };
    auto mode15 = Telit_Setup(15, 1);
    // Index 6 is where mode 5 sends ATS421; for mode 15 the same command must be refused there.
    // The cut to 7 makes it the last one.
    mode15.insert(mode15.begin() + 6, Text("ATS421=0\r"));
    mode15.resize(7);
    // With ATS421 gone, the register after it moves up to index 6 and arrives too early, so that
    // one is refused.
    auto mode5 = Telit_Setup(5, 1);
    mode5.erase(mode5.begin() + 6);  // ATS421=0 left out
    mode5.resize(7);
    struct Case {
        const char *name;
        std::vector<Bytes> sent;  // all answered OK but the last
    };
    const std::vector<Case> cases = {
        {"a wrong register value", replace(Telit_Setup(5, 1), 3, "ATS401=1\r")},
        {"a leading zero", replace(Telit_Setup(5, 1), 2, "ATS400=05\r")},
        {"a mode no host sends", replace(Telit_Setup(5, 1), 2, "ATS400=7\r")},
        {"a line feed for the carriage return", replace(Telit_Setup(5, 1), 3, "ATS401=0\n")},
        {"lower case", replace(Telit_Setup(5, 1), 3, "ats401=0\r")},
        {"CR LF after OK-style commands", replace(Telit_Setup(5, 1), 1, "ATR\r\n")},
        {"a register sent that mode 15 skips", mode15},
        {"a register left out that mode 5 needs", mode5},
        {"commands without \"+++\"", {Text("ATR\r")}},
        {"a key loading before any set-up", {Text("+++"), Text("ATS461=1\r")}},
        {"\"+++\" twice", {Text("+++"), Text("+++")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left the module failed, and entering the mode again is what makes it
        // answer once more.
        rig.Enter_Configuration_Mode();
        rig.Answer(Text("+++"));  // leave any earlier set-up behind: a fresh set-up forgets it
        rig.Answer(Text("ATR\r"));
        // Entered a second time so that the module waits for "+++" again. The case that sends ATR
        // without it depends on this; otherwise the command would follow the "+++" sent above.
        rig.Enter_Configuration_Mode();
        // Stops before the last command, and does nothing for a case with a single command.
        for (size_t i = 0; i + 1 < c.sent.size(); ++i) ASSERT_EQ(rig.Answer(c.sent[i]), std::vector<Bytes>{kOk}) << i;
        EXPECT_EQ(rig.Answer(c.sent.back()), std::vector<Bytes>{kTelitError});
        // ATO is refused although it belongs to the dialogue: after one error nothing is accepted
        // until configuration mode is entered again.
        EXPECT_EQ(rig.Answer(Text("ATO\r")), std::vector<Bytes>{kTelitError}) << "stays failed";
        const auto st = rig.sim->Get_Stats();
        EXPECT_EQ(st.module_state, ModuleState::Failed);
        EXPECT_FALSE(st.last_dialogue_error.empty());
    }
}

TEST(GatewaySimRadio, RadioCraftsSetupIsAcceptedByteByByte) {
    Scenario sc;
    sc.radio = RadioMake::RadioCrafts;
    Rig rig(53, sc);
    rig.Enter_Configuration_Mode();
    // The setting byte sent to the module, paired with the mode code the statistics report for it;
    // setting 0x0A, for instance, shows up as mode 11.
    const std::vector<std::pair<uint8_t, int>> modes = {{0x01, 5}, {0x0A, 11}, {0x11, 15}, {0x10, 17}, {0x03, 1}};
    for (auto [setting, code] : modes) {
        SCOPED_TRACE("mode setting " + std::to_string(setting));
        const auto setup = RadioCrafts_Setup(setting);
        // Five opening datagrams, three for each of the positions 1 to 63, and the exit: 195.
        ASSERT_EQ(setup.size(), 5u + 63 * 3 + 1);
        for (size_t i = 0; i < setup.size(); ++i) {
            // Answer waits out the exchange, so an unexpected reply to a silent datagram is
            // noticed here and not taken for the reply to the next one.
            const auto got = rig.Answer(setup[i]);
            if (i == 1) {  // memory read: 256 bytes and the prompt
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0].size(), 257u);
                EXPECT_EQ(got[0].back(), 0x3E);
                continue;
            }
            const auto want = RadioCrafts_Answer(setup[i], i);
            if (want)
                ASSERT_EQ(got, std::vector<Bytes>{*want}) << "datagram " << i << ": " << gwsim::Hex(setup[i]);
            else
                ASSERT_TRUE(got.empty()) << "datagram " << i << ": " << gwsim::Hex(setup[i]);
        }
        const auto st = rig.sim->Get_Stats();
        EXPECT_EQ(st.module_state, ModuleState::Receiving);
        EXPECT_EQ(st.module_mode, code);
        EXPECT_EQ(st.dialogue_errors, 0u) << st.last_dialogue_error;
    }
    // The memory read shows the settings written.
    rig.Answer({0x00});
    const auto memory = rig.Answer({0x30});
    ASSERT_EQ(memory.size(), 1u);
    // The setting list is made of pairs of address and value. Address 0x03 holds the mode setting,
    // so this is the 0x03 of the last entry in the table above; address 0x16 got the fixed value
    // 0x17.
    EXPECT_EQ(memory[0][0x03], 0x03);
    EXPECT_EQ(memory[0][0x16], 0x17);
}

TEST(GatewaySimRadio, RadioCraftsRefusesEveryByteOutOfItsDialogue) {
    Scenario sc;
    sc.radio = RadioMake::RadioCrafts;
    std::unique_ptr<Rig> rig;
    const gwsim::Key key{};
    const MeterId meter{0x1234, 0x12345678, 1, 7};
    // The first n datagrams of a correct set-up, so that the faulty one can follow at index n.
    auto setup_until = [](size_t n) {
        auto s = RadioCrafts_Setup(0x01);
        s.resize(n);
        return s;
    };
    auto with = [](std::vector<Bytes> s, Bytes last) {
        s.push_back(std::move(last));
        return s;
    };
    // Like setup_until, for a key loading at position 7: n correct datagrams and then the faulty
    // one in place of the next.
    auto key_until = [&](size_t n, Bytes last) {
        auto s = RadioCrafts_Key_Loading(7, meter, key);
        s.resize(n);
        s.push_back(std::move(last));
        return s;
    };
    struct Case {
        const char *name;
        bool set_up_first;
        std::vector<Bytes> sent;  // the last one is wrong
    };
    // The index in each case marks the spot. After 6 datagrams the first position byte, 0x01, is
    // due, and 0x02 comes instead. After 7 the empty entry is due, one byte longer than the one
    // sent. After 8 + 30 = 38, which is 5 + 3 * 11, eleven positions are cleared, so 0x58 comes
    // too early.
    const std::vector<Case> cases = {
        {"a wrong fixed setting", false,
         with(setup_until(3),
              {0x03, 0x01, 0x04, 0x01, 0x05, 0x01, 0x12, 0x01, 0x16, 0x17, 0x3A, 0x01, 0x3D, 0x02, 0x37, 0x01})},
        {"a mode setting no host sends", false,
         with(setup_until(3),
              {0x03, 0x02, 0x04, 0x00, 0x05, 0x01, 0x12, 0x01, 0x16, 0x17, 0x3A, 0x01, 0x3D, 0x02, 0x37, 0x01})},
        {"the memory read left out", false, {{0x00}, {0x4D}}},
        {"positions cleared out of order", false, with(setup_until(6), {0x02})},
        {"seven zero bytes for an empty entry", false, with(setup_until(7), Bytes(7, 0x00))},
        {"leaving before the table is cleared", false, with(setup_until(8 + 3 * 10), {0x58})},
        {"position 0 in a key loading", true, key_until(2, {0x00})},
        {"another position for the key than for the identity", true, key_until(5, {0x08})},
        {"a key of 15 bytes", true, key_until(6, Bytes(15, 0xAA))},
        {"flags other than 00 40", true, key_until(9, {0x00, 0x41})},
        {"a key loading before any set-up", false, {{0x00}, {0x42}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The old rig has to go before the new one is built. Assigning directly would construct
        // the new rig first, while the old one still holds the same addresses and port.
        rig.reset();  // a fresh module for every case, nothing set up
        rig = std::make_unique<Rig>(54, sc);
        rig->Enter_Configuration_Mode();
        if (c.set_up_first)
            for (const auto &d : RadioCrafts_Setup(0x01)) rig->Answer(d);
        for (size_t i = 0; i + 1 < c.sent.size(); ++i) rig->Answer(c.sent[i]);
        // Shows that the datagrams before the last were accepted, so the failure below belongs to
        // the last one.
        ASSERT_EQ(rig->sim->Get_Stats().dialogue_errors, 0u) << rig->sim->Get_Stats().last_dialogue_error;
        const auto got = rig->Answer(c.sent.back());
        // An error is answered even where a correct datagram gets no reply, such as a position
        // byte or the exit.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0][0], 0x3E) << "an error answer never starts with the prompt";
        EXPECT_EQ(rig->Answer({0x4B}), got) << "stays failed";
        EXPECT_EQ(rig->sim->Get_Stats().module_state, ModuleState::Failed);
    }
}

// Until the meter's next telegram arrives; telegrams of other meters are skipped.
std::optional<Bytes> Next_Telegram_Of(Rig &rig, const Bytes &original) {
    // The bound ends the search when other meters keep sending but the wanted one does not.
    for (int i = 0; i < 1000; ++i) {
        auto d = rig.Receive();
        if (!d) return std::nullopt;
        // Compares bytes 2 to 9, the sender's identity in the link layer, and byte 10, the CI
        // field. Byte 0 is left out because Radiocrafts raises it by two, and the payload because
        // the module may have decrypted it. With CI 0x72 a second identity follows in bytes 11 to
        // 18 and must match too.
        if (d->size() >= original.size() && std::equal(original.begin() + 2, original.begin() + 10, d->begin() + 2) &&
            (*d)[10] == original[10] &&
            (original[10] != 0x72 || std::equal(original.begin() + 11, original.begin() + 19, d->begin() + 11)))
            return d;
    }
    return std::nullopt;
}

TEST(GatewaySimRadio, TelegramsAreForwardedWithTheModulesFraming) {
    struct Case {
        RadioMake make;
        int rssi;
        // The byte the module appends for rssi. Telit: 254 - 60 = 194, which read as a signed byte
        // is -62. Radiocrafts: 0x50 is 80, and 80 / 2 + 1 = 41; 0xA0 is -96 as signed, and -96 / 2
        // + 1 = -47.
        uint8_t rssi_byte;
    };
    // Telit: the host reads 254 - s; Radiocrafts: s / 2 + 1 as signed.
    const std::vector<Case> cases = {{RadioMake::Telit, -62, 60},
                                     {RadioMake::Telit, 54, 200},
                                     {RadioMake::RadioCrafts, 41, 0x50},
                                     {RadioMake::RadioCrafts, -47, 0xA0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(gwsim::Radio_Make_Name(c.make)) + " rssi " + std::to_string(c.rssi));
        Scenario sc;
        sc.radio = c.make;
        sc.reception_settle_ms = 0;
        // A count of 1 for both meters, which makes the totals checked at the end exact.
        sc.meters.push_back(Meter("iperl_WaterWater_33225544", 10, c.rssi, 1));
        sc.meters.push_back(Meter("sontex868_MyHeatCoster_27282728", 10, c.rssi, 1));
        Rig rig(55, sc);
        rig.Enter_Configuration_Mode();
        if (c.make == RadioMake::Telit)
            for (const auto &d : Telit_Setup(5, 1)) rig.Answer(d);
        else
            for (const auto &d : RadioCrafts_Setup(0x01)) rig.Answer(d);
        ASSERT_EQ(rig.sim->Get_Stats().module_state, ModuleState::Receiving);
        for (const auto &m : sc.meters) {
            const Bytes &t = m.telegrams[0];
            const size_t l = t[0];
            auto d = Next_Telegram_Of(rig, t);
            ASSERT_TRUE(d) << m.name;
            // Both makes append two bytes but differ in the first one. For a telegram with L = 30,
            // Telit sends 33 bytes starting with 30, and Radiocrafts sends 33 bytes starting with
            // 32.
            if (c.make == RadioMake::Telit) {
                ASSERT_EQ(d->size(), l + 3);
                EXPECT_TRUE(std::equal(t.begin(), t.end(), d->begin()));
            } else {
                ASSERT_EQ(d->size(), size_t((*d)[0]) + 1);
                // Telegram bytes are compared from index 1 on, because the length byte is the one
                // that changed.
                EXPECT_EQ((*d)[0], l + 2);
                EXPECT_TRUE(std::equal(t.begin() + 1, t.end(), d->begin() + 1));
            }
            EXPECT_EQ((*d)[d->size() - 2], 0x00);
            EXPECT_EQ(d->back(), c.rssi_byte);
            EXPECT_EQ(d->size() - 3, l) << "the telegram ends 3 bytes before the datagram's end";
        }
        EXPECT_EQ(rig.sim->Get_Stats().telegrams_per_meter, (std::vector<uint64_t>{1, 1}));
    }
}

// Whether the data block starts with the 2F 2F check bytes.
bool Plain(const Bytes &d) {
    // Start of the data block by CI field: 11 bytes up to and including the CI, then a header of 4
    // bytes for 0x7A or 12 for 0x72. For 0x8C it starts at 18. Any other CI gives 0, which counts
    // as not plain.
    const size_t at = d[10] == 0x7A ? 15 : d[10] == 0x72 ? 23 : d[10] == 0x8C ? 18 : 0;
    return at && d.size() > at + 1 && d[at] == 0x2F && d[at + 1] == 0x2F;
}

// Reads a telegram of each meter before and after loading the keys. The order of the rows carries
// meaning: the first two must come out decrypted, the third has CI 0x8C and the fourth a wrong
// key, and these two must come through as sent.
void Load_Keys_And_Check_Decryption(RadioMake make, int n) {
    const std::vector<std::string> rows = {"caltose_Caltos_80081991", "aventieswm_Votten_61070071",
                                           "waterstarm_water_50496629", "fhkvdataiv_room_03065716_wrongkey"};
    Scenario sc;
    sc.radio = make;
    sc.reception_settle_ms = 0;
    for (const auto &r : rows) sc.meters.push_back(Meter(r, 20, -60));
    // Declared before the rig, so that mutex and log outlive the simulator that writes to them
    // through the callback.
    std::mutex log_mutex;
    std::vector<std::string> log;
    Rig rig(n, sc, [&](const std::string &line) {
        std::lock_guard<std::mutex> lock(log_mutex);
        log.push_back(line);
    });
    rig.Enter_Configuration_Mode();
    if (make == RadioMake::Telit)
        for (const auto &d : Telit_Setup(5, 1)) rig.Answer(d);
    else
        for (const auto &d : RadioCrafts_Setup(0x01)) rig.Answer(d);

    for (const auto &m : sc.meters) {
        auto d = Next_Telegram_Of(rig, m.telegrams[0]);
        ASSERT_TRUE(d) << m.name;
        // Without this baseline, a telegram that was plain from the start would pass for a
        // decrypted one later.
        EXPECT_FALSE(Plain(*d)) << m.name << " before its key is loaded";
    }
    // Radiocrafts: position 64 is never cleared by the set-up, so use it too.
    const uint8_t positions[] = {1, 64, 2, 3};
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto &m = sc.meters[i];
        ASSERT_TRUE(m.key) << m.name;
        const MeterId id = Meter_Of(m.telegrams[0]);
        // Telit is given identity and key alone; Radiocrafts also needs a table position, a
        // different one for each meter.
        const auto dialogue = make == RadioMake::Telit ? Telit_Key_Loading(id, *m.key)
                                                       : RadioCrafts_Key_Loading(positions[i], id, *m.key);
        // The answers are not compared here. A refused datagram shows in the error count below,
        // and telegrams that arrive meanwhile go into the rig's queue.
        for (const auto &d : dialogue) rig.Answer(d);
        ASSERT_EQ(rig.sim->Get_Stats().dialogue_errors, 0u) << rig.sim->Get_Stats().last_dialogue_error;
        ASSERT_EQ(rig.sim->Get_Stats().module_state, ModuleState::Receiving);
    }
    // The wrong key is counted as well: the module takes it without an error, and it shows only in
    // the telegrams.
    EXPECT_EQ(rig.sim->Get_Stats().module_keys, 4u);
    // Telegrams from before the last key was loaded may still be encrypted. They can wait in the
    // socket or in the rig's queue, so both have to be emptied.
    rig.host->Drain();
    rig.telegrams.clear();
    const auto before = rig.sim->Get_Stats().telegrams_decrypted;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Bytes &t = sc.meters[i].telegrams[0];
        // Every telegram after the last ATO / 58 comes after all keys were loaded.
        auto d = Next_Telegram_Of(rig, t);
        ASSERT_TRUE(d) << rows[i];
        // Leaves out the length byte, which Radiocrafts changes, and the two bytes the module
        // appended.
        const Bytes body(d->begin() + 1, d->begin() + long(t.size()));
        const Bytes original(t.begin() + 1, t.end());
        if (i < 2) {
            EXPECT_TRUE(Plain(*d)) << rows[i] << ": the module decrypts CI 0x7A and 0x72";
            const size_t data = t[10] == 0x7A ? 15 : 23;
            EXPECT_TRUE(std::equal(t.begin() + 1, t.begin() + long(data), d->begin() + 1)) << "headers unchanged";
            // The high nibble of the byte two before the data block is the number of encrypted
            // 16-byte blocks. With a nibble of 2 the comparison starts 32 bytes into the data;
            // from there on nothing may have changed.
            EXPECT_TRUE(std::equal(t.begin() + long(data) + long(16 * (t[data - 2] >> 4)), t.end(),
                                   d->begin() + long(data) + long(16 * (t[data - 2] >> 4))))
                << "bytes behind the encrypted blocks unchanged";
        } else {
            EXPECT_EQ(body, original) << rows[i] << (i == 2 ? ": CI 0x8C is left to the host" : ": a wrong key");
        }
    }
    // At least two and not exactly two, because the meters keep on sending.
    EXPECT_GE(rig.sim->Get_Stats().telegrams_decrypted, before + 2);

    // The verbose log never shows a key: no key register value, no key bytes.
    rig.sim->Stop();
    std::lock_guard<std::mutex> lock(log_mutex);
    // An empty log would let the loop below pass without checking anything.
    ASSERT_FALSE(log.empty());
    for (const auto &line : log) {
        // Sixteen registers, as many as a key has bytes. A register's name may appear in the log,
        // but no digit may follow its equals sign.
        for (int r = 470; r <= 485; ++r) {
            const std::string reg = "ATS" + std::to_string(r) + "=";
            // The test for npos has to come first, as it keeps the index valid. If the line ends
            // right after the equals sign, the character read is the terminating zero, which is
            // not a digit.
            const size_t at = line.find(reg);
            EXPECT_TRUE(at == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[at + reg.size()])))
                << line;
        }
        // Looks for the first six key bytes as one run of hex, so a dump that breaks off early is
        // noticed too.
        for (const auto &m : sc.meters)
            EXPECT_EQ(line.find(gwsim::Hex(Bytes(m.key->begin(), m.key->begin() + 6))), std::string::npos) << line;
    }
}

TEST(GatewaySimRadio, TelitModuleDecryptsMode5OnceItsKeyIsLoaded) {
    Load_Keys_And_Check_Decryption(RadioMake::Telit, 56);
}

TEST(GatewaySimRadio, RadioCraftsModuleDecryptsMode5OnceItsKeyIsLoaded) {
    Load_Keys_And_Check_Decryption(RadioMake::RadioCrafts, 57);
}

// Loads a key, confirms that it is counted, and repeats the whole set-up. The second command of
// that set-up is ATR, and afterwards the count must be back at zero.
TEST(GatewaySimRadio, TelitFactoryResetForgetsTheKeys) {
    Scenario sc;
    sc.meters.push_back(Meter("caltose_Caltos_80081991", 1000, -60));
    Rig rig(58, sc);
    rig.Enter_Configuration_Mode();
    for (const auto &d : Telit_Setup(5, 1)) rig.Answer(d);
    for (const auto &d : Telit_Key_Loading(Meter_Of(sc.meters[0].telegrams[0]), *sc.meters[0].key)) rig.Answer(d);
    EXPECT_EQ(rig.sim->Get_Stats().module_keys, 1u);
    rig.Enter_Configuration_Mode();
    // The module still has a key at this point and must nevertheless accept the set-up from its
    // first command.
    for (const auto &d : Telit_Setup(5, 1)) EXPECT_EQ(rig.Answer(d), std::vector<Bytes>{kOk});
    EXPECT_EQ(rig.sim->Get_Stats().module_keys, 0u);
}

TEST(GatewaySimRadio, ModuleFaultReplacesTheAnswerAtItsDatagram) {
    using gwsim::ModuleFault;
    const Bytes kGarbage{0x00, 0xFF, 0x13, 0x37};
    const MeterId meter{0x1234, 0x12345678, 1, 7};
    // Sixteen different bytes, so a match for the first six in the log can hardly be chance.
    const gwsim::Key key{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18,
                         0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90};
    // Joins two dialogues into one, so that a fault can be placed in the key loading by counting
    // on from the set-up.
    auto then = [](std::vector<Bytes> a, const std::vector<Bytes> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto telit = Telit_Setup(5, 1);                                                    // 17 datagrams
    const auto radiocrafts = RadioCrafts_Setup(0x01);                                        // 196 datagrams
    const auto telit_key = then(telit, Telit_Key_Loading(meter, key));                       // 19: ATS461
    const auto radiocrafts_key = then(radiocrafts, RadioCrafts_Key_Loading(7, meter, key));  // 203: the key bytes
    struct Case {
        const char *name;
        RadioMake make;
        ModuleFault fault;
        int at;  // counted from 1 among the module's datagrams
        // A reference to one of the four dialogues above, not a copy. The check for loaded keys
        // further down compares addresses, so a copy in this field would make it fail to recognise
        // the key dialogues.
        const std::vector<Bytes> &dialogue;
        std::optional<Bytes> answer;  // at the faulted datagram; nullopt: none
    };
    // A short answer depends on the usual one: OK shrinks to its first letter, the one-byte prompt
    // stays as it is, and the setting list, which normally gets no reply, is answered by a single
    // zero byte.
    const std::vector<Case> cases = {
        {"Telit error at ATS400", RadioMake::Telit, ModuleFault::Error, 3, telit, kTelitError},
        {"Telit silence at ATS400", RadioMake::Telit, ModuleFault::Silence, 3, telit, std::nullopt},
        {"Telit garbage at ATS400", RadioMake::Telit, ModuleFault::Garbage, 3, telit, kGarbage},
        {"Telit short at ATS400", RadioMake::Telit, ModuleFault::Short, 3, telit, Text("O")},
        {"Telit error in the key loading", RadioMake::Telit, ModuleFault::Error, 19, telit_key, kTelitError},
        {"Radiocrafts error at 4D", RadioMake::RadioCrafts, ModuleFault::Error, 3, radiocrafts, Text("ERROR")},
        {"Radiocrafts silence at 4D", RadioMake::RadioCrafts, ModuleFault::Silence, 3, radiocrafts, std::nullopt},
        {"Radiocrafts garbage at the setting list", RadioMake::RadioCrafts, ModuleFault::Garbage, 4, radiocrafts,
         kGarbage},
        {"Radiocrafts short at 4D", RadioMake::RadioCrafts, ModuleFault::Short, 3, radiocrafts, kPrompt},
        {"Radiocrafts short at the setting list", RadioMake::RadioCrafts, ModuleFault::Short, 4, radiocrafts,
         Bytes{0x00}},
        {"Radiocrafts silence at the key bytes", RadioMake::RadioCrafts, ModuleFault::Silence, 203, radiocrafts_key,
         std::nullopt},
    };
    // Turns the expected answer into the form Answer returns: a list with one datagram, or an
    // empty list for silence.
    auto answers = [](const std::optional<Bytes> &a) { return a ? std::vector<Bytes>{*a} : std::vector<Bytes>{}; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = size_t(c.at);
        // Guards the accesses to index n - 1 below.
        ASSERT_LE(n, c.dialogue.size());
        Scenario sc;
        sc.radio = c.make;
        // The usual answers, from a module without the fault.
        std::vector<std::vector<Bytes>> usual;
        {
            // Lives in its own block because the rig with the fault uses the same number, and so
            // the same addresses and port.
            Rig plain(59, sc);
            plain.Enter_Configuration_Mode();
            for (size_t i = 0; i < n; ++i) usual.push_back(plain.Answer(c.dialogue[i]));
        }
        // Set after the plain rig was built from the same scenario, so that one ran without the
        // fault.
        sc.faults.module_fault_at = c.at;
        sc.faults.module_fault = c.fault;
        std::mutex log_mutex;
        std::vector<std::string> log;
        Rig rig(59, sc, [&](const std::string &line) {
            std::lock_guard<std::mutex> lock(log_mutex);
            log.push_back(line);
        });
        rig.Enter_Configuration_Mode();
        ASSERT_EQ(rig.Answer(Text("Korvex_Type_Radio_Module")).size(), 1u) << "answered by the gateway, not counted";
        // Up to the faulted datagram the answers must equal those of the plain module; a fault
        // that strikes too early is caught here.
        for (size_t i = 0; i + 1 < n; ++i) ASSERT_EQ(rig.Answer(c.dialogue[i]), usual[i]) << "datagram " << i + 1;
        EXPECT_EQ(rig.Answer(c.dialogue[n - 1]), answers(c.answer)) << "the faulted datagram";

        // Sent again: an error leaves the module failed; any other fault left the dialogue
        // where it was, and the fault does not come back in this configuration mode.
        const bool error = c.fault == ModuleFault::Error;
        EXPECT_EQ(rig.Answer(c.dialogue[n - 1]), error ? answers(c.answer) : usual[n - 1]);
        // Plays the rest of the dialogue. After a fault other than an error this must bring the
        // module to receiving, which shows that the dialogue had kept its place.
        for (size_t i = n; i < c.dialogue.size(); ++i) rig.Answer(c.dialogue[i]);
        auto st = rig.sim->Get_Stats();
        EXPECT_EQ(st.module_state, error ? ModuleState::Failed : ModuleState::Receiving) << st.last_dialogue_error;
        EXPECT_EQ(st.dialogue_errors, error ? 1u : 0u);
        // Compares addresses to see whether this case's dialogue includes a key loading.
        const bool loads_key = &c.dialogue == &telit_key || &c.dialogue == &radiocrafts_key;
        // The condition is the whole of !error && loads_key. The Telit error in the key loading
        // expects 0 keys, and the Radiocrafts silence in it expects 1, as the repeated datagram
        // was accepted.
        EXPECT_EQ(st.module_keys, !error && loads_key ? 1u : 0u);

        // Entering the configuration mode again brings the fault back at the same datagram.
        rig.Enter_Configuration_Mode();
        // The count of module datagrams starts again with the new entry, so the same n - 1
        // datagrams lead up to the fault.
        for (size_t i = 0; i + 1 < n; ++i) rig.Answer(c.dialogue[i]);
        EXPECT_EQ(rig.Answer(c.dialogue[n - 1]), answers(c.answer)) << "after a new entry";

        // Stopped before the log is read, so that the lines of the whole run are in it.
        rig.sim->Stop();
        std::lock_guard<std::mutex> lock(log_mutex);
        for (const auto &line : log)
            EXPECT_EQ(line.find(gwsim::Hex(Bytes(key.begin(), key.begin() + 6))), std::string::npos) << line;
    }
}

}  // namespace
