// The simulator's wired service, driven over loopback UDP like a host would drive a gateway.
// Each test binds its own loopback address so that tests can run in parallel.
#include <map>

#include "sim_test_support.h"

namespace {

using namespace simtest;
using gwsim::GatewayFaults;
using gwsim::GatewaySimulator;
using gwsim::Request;
using gwsim::Scenario;
using gwsim::Sent;

constexpr uint16_t kWired = 10000;
const Bytes kEnable = Text("Korvex_Enable_Analyzer_Mode");
const Bytes kDisable = Text("Korvex_Disable_Analyzer_Mode");
// Line feed comes before carriage return at both ends. The order is part of what is compared, and
// the framing fault below turns it round.
const Bytes kEnabled = Text("\n\rAnalyzer_Mode Enabled!\n\r");
const Bytes kDisabled = Text("\n\rAnalyzer_Mode Disabled!\n\r");
const Bytes kNoSlave{0x4E, 0x4F, 0x5F, 0x53, 0x4C, 0x41, 0x56, 0x45, 0x0A, 0x0D};
const Bytes kAck{0xE5};

// Each test passes an address of its own. The time scale of 0 removes the simulated delays, so
// Exchange finds the answers without real waiting.
gwsim::Options Fast(const std::string &ip) {
    gwsim::Options o;
    o.address = ip;
    o.time_scale = 0;
    return o;
}

gwsim::WiredSlave Slave(int primary, std::vector<Bytes> telegrams, bool ignore_fcb = false) {
    gwsim::WiredSlave s;
    s.primary_address = primary;
    s.telegrams = std::move(telegrams);
    s.ignore_fcb = ignore_fcb;
    return s;
}

// Telegram k of a read-out: a recognisable one-record block (a 1-byte value k).
Bytes Part(uint8_t address, uint32_t id, uint8_t k, bool more) {
    // The telegram number k appears as the record's value and as the access number, so telegrams
    // of one slave differ and can be told apart. The closing 0x1F announces that another telegram
    // follows.
    Bytes records{0x01, 0xFD, 0x17, k};
    if (more) records.push_back(0x1F);
    return Rsp_Ud(address, id, 0x2C2D, 1, 7, k, records);
}

// Which telegram of a slave a datagram is; -1 for anything else.
int Which(const std::vector<Bytes> &telegrams, const std::vector<Bytes> &got) {
    // Silence and several datagrams both give -1, so a duplicated answer does not pass for the
    // right telegram.
    if (got.size() != 1) return -1;
    for (size_t i = 0; i < telegrams.size(); ++i)
        if (telegrams[i] == got[0]) return int(i);
    return -1;
}

// Checks the frame helpers against literal bytes, since the other tests rest on them. For SND_NKE
// to 255 the sum is 0x40 + 0xFF = 0x13F, sent as 0x3F.
TEST(GatewaySimWired, RequestFramesOfTheTestsAreTheHostsOwn) {
    EXPECT_EQ(Snd_Nke(255), (Bytes{0x10, 0x40, 0xFF, 0x3F, 0x16}));
    EXPECT_EQ(Req_Ud2(5, true), (Bytes{0x10, 0x7B, 0x05, 0x80, 0x16}));
    EXPECT_EQ(Req_Ud2(5, false), (Bytes{0x10, 0x5B, 0x05, 0x60, 0x16}));
    EXPECT_EQ(App_Reset(255), (Bytes{0x68, 0x03, 0x03, 0x68, 0x73, 0xFF, 0x50, 0xC2, 0x16}));
    EXPECT_EQ(Select("3FFFFFFF"), (Bytes{0x68, 0x0B, 0x0B, 0x68, 0x73, 0xFD, 0x52, 0xFF, 0xFF, 0xFF, 0x3F, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFA, 0x16}));
    // Index 15 is the checksum. 0x73 + 0xFD + 0x52 is 0x1C2, the four number bytes add 0x114 and
    // the four 0xFF add 0x3FC, together 0x6D2, of which 0xD2 is kept.
    EXPECT_EQ(Select("12345678")[15], 0xD2);
}

// Walks through one session in order: off at the start, on, off again. The same kind of request is
// sent in each state, so the difference in the answer comes from the mode alone.
TEST(GatewaySimWired, AnalyzerModeIsSwitchedByItsTextsAndGatesTheBus) {
    const std::string ip = "127.0.0.40";
    Scenario sc;
    sc.slaves.push_back(Slave(5, {Part(5, 0x11111111, 0, false)}));
    GatewaySimulator sim(sc, Fast(ip));
    sim.Start();
    UdpPeer host("127.0.0.1");

    EXPECT_TRUE(Exchange(sim, host, ip, kWired, Req_Ud2(5, true)).empty()) << "frames before the analyzer mode";
    // The datagram was handled and counted, though it did not reach the bus.
    EXPECT_EQ(sim.Get_Stats().Count(Request::Ignored), 1u);

    auto a = Exchange(sim, host, ip, kWired, kEnable);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], kEnabled);
    EXPECT_EQ(a[0].size(), 26u);
    EXPECT_TRUE(sim.Get_Stats().analyzer_mode);
    EXPECT_EQ(Exchange(sim, host, ip, kWired, Req_Ud2(5, true)), std::vector<Bytes>{sc.slaves[0].telegrams[0]});

    a = Exchange(sim, host, ip, kWired, kDisable);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], kDisabled);
    EXPECT_EQ(a[0].size(), 27u);
    EXPECT_TRUE(Exchange(sim, host, ip, kWired, Req_Ud2(5, false)).empty()) << "frames after the analyzer mode";
    EXPECT_FALSE(sim.Get_Stats().analyzer_mode);
    // One extra carriage return is enough for the command not to be recognised, so it meets
    // silence.
    EXPECT_TRUE(Exchange(sim, host, ip, kWired, Text("Korvex_Enable_Analyzer_Mode\r")).empty())
        << "texts are compared as a whole";
}

// Runs lists of commands with their expected texts against one simulator, changing the faults
// between the cases.
TEST(GatewaySimWired, GatewayTextFaults) {
    const std::string ip = "127.0.0.41";
    const Bytes cr_lf_enabled = Text("\r\nAnalyzer_Mode Enabled!\r\n");
    const Bytes cr_lf_disabled = Text("\r\nAnalyzer_Mode Disabled!\r\n");
    struct Case {
        const char *name;
        GatewayFaults faults;
        std::vector<std::pair<Bytes, std::optional<Bytes>>> exchanges;  // command, answer (none)
    };
    // confirm_disable_at is the number of the first disable that is confirmed, counted since the
    // last enable. With 3, two attempts meet silence and the third and later ones are answered; 0
    // means that none is.
    GatewayFaults framing, never_enable, third, never_disable, second;
    framing.bad_text_framing = true;
    never_enable.never_confirm_enable = true;
    third.confirm_disable_at = 3;
    never_disable.confirm_disable_at = 0;
    second.confirm_disable_at = 2;
    const std::vector<Case> cases = {
        {"no fault", {}, {{kEnable, kEnabled}, {kDisable, kDisabled}, {kDisable, kDisabled}}},
        {"bad framing puts CR before LF", framing, {{kEnable, cr_lf_enabled}, {kDisable, cr_lf_disabled}}},
        {"never confirmed enable", never_enable, {{kEnable, std::nullopt}, {kEnable, std::nullopt}}},
        {"disable confirmed from the third attempt on",
         third,
         {{kEnable, kEnabled},
          {kDisable, std::nullopt},
          {kDisable, std::nullopt},
          {kDisable, kDisabled},
          {kDisable, kDisabled}}},
        {"disable never confirmed",
         never_disable,
         {{kEnable, kEnabled},
          {kDisable, std::nullopt},
          {kDisable, std::nullopt},
          {kDisable, std::nullopt},
          {kDisable, std::nullopt}}},
        {"enable starts the attempt count again",
         second,
         {{kEnable, kEnabled},
          {kDisable, std::nullopt},
          {kEnable, kEnabled},
          {kDisable, std::nullopt},
          {kDisable, kDisabled}}},
    };
    // No slaves are needed, because the mode texts are answered by the gateway itself.
    GatewaySimulator sim(Scenario{}, Fast(ip));
    sim.Start();
    UdpPeer host("127.0.0.1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The new settings replace the previous ones. Cases that count disables begin with an
        // enable, which starts the count again.
        sim.Set_Faults(c.faults);
        for (size_t i = 0; i < c.exchanges.size(); ++i) {
            SCOPED_TRACE("exchange " + std::to_string(i));
            const auto got = Exchange(sim, host, ip, kWired, c.exchanges[i].first);
            if (c.exchanges[i].second)
                EXPECT_EQ(got, std::vector<Bytes>{*c.exchanges[i].second});
            else
                EXPECT_TRUE(got.empty());
        }
    }
    // The disable comes first so that the mode is known to be off. The results of both exchanges
    // are ignored, because the mode in the statistics is what matters.
    sim.Set_Faults(never_enable);
    Exchange(sim, host, ip, kWired, kDisable);
    Exchange(sim, host, ip, kWired, kEnable);
    EXPECT_FALSE(sim.Get_Stats().analyzer_mode) << "an enable that is not confirmed is not obeyed";
}

// Both slaves hold three telegrams; slave 6 differs in ignoring the FCB. The steps compare which
// telegram comes back, by its index in the slave's list.
TEST(GatewaySimWired, ReadOutFollowsTheFrameCountBit) {
    const std::string ip = "127.0.0.42";
    Scenario sc;
    sc.slaves.push_back(
        Slave(5, {Part(5, 0x50000005, 0, true), Part(5, 0x50000005, 1, true), Part(5, 0x50000005, 2, false)}));
    sc.slaves.push_back(
        Slave(6, {Part(6, 0x60000006, 0, true), Part(6, 0x60000006, 1, true), Part(6, 0x60000006, 2, false)}, true));
    GatewaySimulator sim(sc, Fast(ip));
    sim.Start();
    UdpPeer host("127.0.0.1");
    ASSERT_EQ(Exchange(sim, host, ip, kWired, kEnable).size(), 1u);

    // Each step: the request and the telegram index expected (-2: E5, -3: no answer).
    constexpr int kE5 = -2, kNone = -3;
    struct Case {
        const char *name;
        std::vector<std::pair<Bytes, int>> steps;
    };
    // In the first case the FCB runs 1, 0, 0, 1, 1, 0 and the telegrams 0, 1, 1, 2, 2, 0: a change
    // moves on, a repeat gives the same telegram again, and after the last one the first follows.
    const std::vector<Case> cases = {
        {"a toggled FCB advances, the same FCB repeats, the last telegram is followed by the first",
         {{Req_Ud2(5, true), 0},
          {Req_Ud2(5, false), 1},
          {Req_Ud2(5, false), 1},
          {Req_Ud2(5, true), 2},
          {Req_Ud2(5, true), 2},
          {Req_Ud2(5, false), 0}}},
        {"the first REQ_UD2 after SND_NKE reads the first telegram whatever its FCB",
         {{Req_Ud2(5, false), 0}, {Req_Ud2(5, true), 1}, {Snd_Nke(5), kE5}, {Req_Ud2(5, true), 0}}},
        {"an application reset starts the read-out again",
         {{Req_Ud2(5, true), 0}, {Req_Ud2(5, false), 1}, {App_Reset(5), kE5}, {Req_Ud2(5, true), 0}}},
        {"a fixed FCB repeats the first telegram",
         {{Req_Ud2(5, false), 0}, {Req_Ud2(5, false), 0}, {Req_Ud2(5, false), 0}}},
        {"a slave that ignores the FCB advances on every REQ_UD2",
         {{Req_Ud2(6, false), 0}, {Req_Ud2(6, false), 1}, {Req_Ud2(6, false), 2}, {Req_Ud2(6, false), 0}}},
        {"the broadcast SND_NKE resets every slave and is not answered",
         {{Req_Ud2(5, true), 0},
          {Req_Ud2(6, true), 0},
          {Req_Ud2(6, true), 1},
          {Snd_Nke(255), kNone},
          {Req_Ud2(6, true), 0},
          {Req_Ud2(5, true), 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The broadcast puts each slave back to its first telegram, so that no case depends on
        // where the one before it stopped.
        ASSERT_TRUE(Exchange(sim, host, ip, kWired, Snd_Nke(255)).empty());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i) + ": " + gwsim::Hex(c.steps[i].first));
            const auto got = Exchange(sim, host, ip, kWired, c.steps[i].first);
            const int want = c.steps[i].second;
            // Byte 2 of a short frame is its address and picks the slave to compare with. In an
            // application reset that byte is a length, but those steps expect E5 and do not get as
            // far as the lookup.
            if (want == kE5)
                EXPECT_EQ(got, std::vector<Bytes>{kAck});
            else if (want == kNone)
                EXPECT_TRUE(got.empty());
            else
                EXPECT_EQ(Which(sc.slaves[c.steps[i].first[2] == 5 ? 0 : 1].telegrams, got), want);
        }
    }
}

// Runs the same requests on two kinds of bus, one silent for empty addresses and one answering
// NO_SLAVE. Requests to a present slave, broadcasts and bad frames must give the same result on
// both.
TEST(GatewaySimWired, AcknowledgementsAndEmptyAddresses) {
    const std::string ip = "127.0.0.43";
    Scenario sc;
    sc.slaves.push_back(Slave(1, {Part(1, 0x10000001, 0, false)}));
    sc.slaves.push_back(Slave(2, {Part(2, 0x20000002, 0, false)}));
    struct Case {
        const char *name;
        Bytes request;
        std::optional<Bytes> silent_bus, no_slave_bus;  // the answer with either option
    };
    Bytes bad_checksum = Snd_Nke(1);
    bad_checksum[3] ^= 1;
    // Both slaves answer at 254, and their two acknowledgements arrive as E5 E5 in a single
    // datagram. Address 255 reaches them too but is left unanswered, even where NO_SLAVE is
    // switched on.
    const std::vector<Case> cases = {
        {"SND_NKE to a slave", Snd_Nke(1), kAck, kAck},
        {"application reset to a slave", App_Reset(2), kAck, kAck},
        {"SND_NKE to an empty address", Snd_Nke(3), std::nullopt, kNoSlave},
        {"application reset to an empty address", App_Reset(3), std::nullopt, kNoSlave},
        {"REQ_UD2 to an empty address", Req_Ud2(250, true), std::nullopt, kNoSlave},
        {"broadcast SND_NKE", Snd_Nke(255), std::nullopt, std::nullopt},
        {"broadcast application reset", App_Reset(255), std::nullopt, std::nullopt},
        {"SND_NKE to 254 reaches every slave: two acknowledgements collide", Snd_Nke(254), Bytes{0xE5, 0xE5},
         Bytes{0xE5, 0xE5}},
        {"a frame with a wrong checksum is ignored", bad_checksum, std::nullopt, std::nullopt},
        {"REQ_UD1 is not answered", Short(0x7A, 1), std::nullopt, std::nullopt},
    };
    for (bool no_slave_text : {false, true}) {
        SCOPED_TRACE(no_slave_text ? "NO_SLAVE for empty addresses" : "empty addresses silent");
        sc.no_slave_text_for_empty = no_slave_text;
        // Built anew for each option. The object of the previous round is destroyed at the end of
        // the loop body, which frees the address for this one.
        GatewaySimulator sim(sc, Fast(ip));
        sim.Start();
        UdpPeer host("127.0.0.1");
        // A new simulator starts with the analyzer mode off and would ignore the frames below.
        ASSERT_EQ(Exchange(sim, host, ip, kWired, kEnable).size(), 1u);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const auto want = no_slave_text ? c.no_slave_bus : c.silent_bus;
            const auto got = Exchange(sim, host, ip, kWired, c.request);
            if (want)
                EXPECT_EQ(got, std::vector<Bytes>{*want});
            else
                EXPECT_TRUE(got.empty());
        }
        const auto st = sim.Get_Stats();
        // The counts are per simulator: one wrong checksum, one REQ_UD1 and one collision at 254
        // in each round.
        EXPECT_EQ(st.Count(Request::BadFrame), 1u);
        EXPECT_EQ(st.Count(Request::OtherFrame), 1u);
        EXPECT_EQ(st.Count(Sent::Collision), 1u);
    }
}

TEST(GatewaySimWired, SecondarySelectionWithWildcards) {
    const std::string ip = "127.0.0.45";
    constexpr uint16_t kAbb = 0x0442, kTec = 0x5063;
    // The slaves are chosen for their overlaps: the first two share only the leading digit 3, and
    // the last two have the same number but differ in manufacturer, version and medium.
    Scenario sc;
    sc.slaves.push_back(Slave(11, {Rsp_Ud(11, 0x31000001, 0x2C2D, 1, 7, 0, {0x01, 0xFD, 0x17, 0x01})}));
    sc.slaves.push_back(Slave(12, {Rsp_Ud(12, 0x32000002, 0x2C2D, 1, 7, 0, {0x01, 0xFD, 0x17, 0x02})}));
    sc.slaves.push_back(Slave(13, {Rsp_Ud(13, 0x45678901, 0x2C2D, 7, 4, 0, {0x01, 0xFD, 0x17, 0x03})}));
    sc.slaves.push_back(Slave(14, {Rsp_Ud(14, 0x78563412, kAbb, 2, 2, 0, {0x01, 0xFD, 0x17, 0x04})}));
    sc.slaves.push_back(Slave(15, {Rsp_Ud(15, 0x78563412, kTec, 0x10, 1, 0, {0x01, 0xFD, 0x17, 0x05})}));
    GatewaySimulator sim(sc, Fast(ip));
    sim.Start();
    UdpPeer host("127.0.0.1");
    ASSERT_EQ(Exchange(sim, host, ip, kWired, kEnable).size(), 1u);

    enum Outcome { kOne, kNone, kSeveral };
    struct Case {
        const char *name;
        Bytes selection;
        Outcome outcome;
        int slave;  // with kOne: the index of the slave that then answers at 253
    };
    // Digits are compared place by place and 'F' fits any. "4F6F8F0F" fits 45678901 in its four
    // given places; "4F6F8F1F" fails at the seventh, where 1 stands against 0.
    const std::vector<Case> cases = {
        {"first digit 3 matches two slaves", Select("3FFFFFFF"), kSeveral, -1},
        {"the second digit tells them apart", Select("31FFFFFF"), kOne, 0},
        {"the second digit tells them apart (other one)", Select("32FFFFFF"), kOne, 1},
        {"a first digit nobody has", Select("9FFFFFFF"), kNone, -1},
        {"every digit given", Select("45678901"), kOne, 2},
        {"wildcards between given digits", Select("4F6F8F0F"), kOne, 2},
        {"a wrong digit behind wildcards", Select("4F6F8F1F"), kNone, -1},
        {"all wildcards", Select("FFFFFFFF"), kSeveral, -1},
        {"equal numbers collide at the last digit", Select("78563412"), kSeveral, -1},
        {"the manufacturer tells equal numbers apart", Select("78563412", kAbb), kOne, 3},
        {"the other manufacturer", Select("7856341F", kTec), kOne, 4},
        {"version given and matching", Select("4567890F", 0xFFFF, 7), kOne, 2},
        {"version given and not matching", Select("4567890F", 0xFFFF, 8), kNone, -1},
        {"medium given and matching", Select("FFFFFFFF", 0xFFFF, 0xFF, 1), kOne, 4},
        {"medium given and not matching", Select("FFFFFFFF", 0xFFFF, 0xFF, 0x15), kNone, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = Exchange(sim, host, ip, kWired, c.selection);
        // A selection gets one datagram even when nobody matches, namely NO_SLAVE, whereas reading
        // at 253 with nobody selected meets silence.
        ASSERT_EQ(got.size(), 1u);
        // The read shows which slaves the selection left selected. The FCB can stay the same
        // throughout, as each slave has a single telegram.
        const auto read = Exchange(sim, host, ip, kWired, Req_Ud2(253, true));
        switch (c.outcome) {
            case kOne:
                EXPECT_EQ(got[0], kAck);
                EXPECT_EQ(read, std::vector<Bytes>{sc.slaves[size_t(c.slave)].telegrams[0]}) << "read at 253";
                break;
            case kNone:
                EXPECT_EQ(got[0], kNoSlave);
                EXPECT_TRUE(read.empty()) << "a selection without a match deselects every slave";
                break;
            case kSeveral:
                // The collided acknowledgements must look like none of the regular answers, so
                // that a host can tell "several" from "one" and "none".
                EXPECT_NE(got[0], kAck);
                EXPECT_NE(got[0], kNoSlave);
                EXPECT_FALSE(Valid_Long_Frame(got[0]));
                ASSERT_EQ(read.size(), 1u);
                EXPECT_FALSE(Valid_Long_Frame(read[0])) << "the selected slaves answer together";
                break;
        }
    }
    // SND_NKE to 253 ends a selection.
    ASSERT_EQ(Exchange(sim, host, ip, kWired, Select("31FFFFFF")), std::vector<Bytes>{kAck});
    EXPECT_EQ(Exchange(sim, host, ip, kWired, Snd_Nke(253)), std::vector<Bytes>{kAck});
    // The slave acknowledged the SND_NKE while still selected, and after that nobody answers at
    // 253.
    EXPECT_TRUE(Exchange(sim, host, ip, kWired, Req_Ud2(253, true)).empty());
    // The 15 cases and the selection made after the loop.
    EXPECT_EQ(sim.Get_Stats().Count(Request::Select), cases.size() + 1);
}

TEST(GatewaySimWired, SlavesAnsweringTogetherNeverGiveAValidFrame) {
    const std::string ip = "127.0.0.46";
    Scenario sc;
    // Identical answers are the hard case: laid over each other bit for bit they would give one
    // valid frame and hide the second slave. The simulator must still deliver something invalid.
    const Bytes same = Rsp_Ud(9, 0x12345678, 0x2C2D, 1, 7, 0, {0x01, 0xFD, 0x17, 0x01});
    sc.slaves.push_back(Slave(9, {same}));
    sc.slaves.push_back(Slave(9, {same}));
    sc.slaves.push_back(Slave(10, {Rsp_Ud(10, 0x12345678, 0x2C2D, 1, 7, 0, {0x01, 0xFD, 0x17, 0x01})}));
    // One record byte longer than its neighbour's frame, so this pair differs in length as well as
    // in content.
    sc.slaves.push_back(Slave(10, {Rsp_Ud(10, 0x87654321, 0x1234, 2, 3, 0, {0x02, 0xFD, 0x17, 0x01, 0x02})}));
    GatewaySimulator sim(sc, Fast(ip));
    sim.Start();
    UdpPeer host("127.0.0.1");
    ASSERT_EQ(Exchange(sim, host, ip, kWired, kEnable).size(), 1u);
    for (uint8_t a : {9, 10}) {
        SCOPED_TRACE(a == 9 ? "identical answers" : "different answers");
        const auto got = Exchange(sim, host, ip, kWired, Req_Ud2(a, true));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_FALSE(Valid_Long_Frame(got[0]));
        EXPECT_NE(got[0], kAck);
    }
    EXPECT_EQ(sim.Get_Stats().Count(Sent::Collision), 2u);
}

TEST(GatewaySimWired, DroppedAndCorruptedAnswers) {
    const std::string ip = "127.0.0.47";
    Scenario sc;
    sc.slaves.push_back(Slave(1, {Part(1, 0x10000001, 0, false)}));
    GatewaySimulator sim(sc, Fast(ip));
    sim.Start();
    UdpPeer host("127.0.0.1");
    ASSERT_EQ(Exchange(sim, host, ip, kWired, kEnable).size(), 1u);

    GatewayFaults f;
    f.drop_rate = 1;
    sim.Set_Faults(f);
    // A rate of 1 drops each answer, long frame and acknowledgement alike, which gives the two
    // counted below.
    EXPECT_TRUE(Exchange(sim, host, ip, kWired, Req_Ud2(1, true)).empty());
    EXPECT_TRUE(Exchange(sim, host, ip, kWired, Snd_Nke(1)).empty());
    EXPECT_EQ(sim.Get_Stats().answers_dropped, 2u);
    EXPECT_EQ(Exchange(sim, host, ip, kWired, kDisable).size(), 1u) << "the gateway's own texts are not dropped";
    // The disable above was obeyed, so the mode has to be switched on again before more frames are
    // sent.
    ASSERT_EQ(Exchange(sim, host, ip, kWired, kEnable).size(), 1u);

    // Starts from the defaults again; otherwise the drop rate of 1 would stay and no corrupted
    // frame would arrive.
    f = {};
    f.corrupt_checksum_rate = 1;
    sim.Set_Faults(f);
    auto got = Exchange(sim, host, ip, kWired, Req_Ud2(1, true));
    ASSERT_EQ(got.size(), 1u);
    Bytes want = sc.slaves[0].telegrams[0];
    // Index size - 2 is the checksum, just before the stop byte. It goes out one too high, modulo
    // 256.
    want[want.size() - 2] = uint8_t(want[want.size() - 2] + 1);
    EXPECT_EQ(got[0], want);
    EXPECT_FALSE(Valid_Long_Frame(got[0]));

    // A share: seeded, so the count is the same on every run; near the share asked for.
    f = {};
    f.drop_rate = 0.5;
    f.seed = 7;
    sim.Set_Faults(f);
    int answered = 0;
    // Each round adds 1 for an acknowledgement and 0 for a dropped one. At a rate of 0.5 about 100
    // of 200 are expected, and the limits of 60 and 140 leave wide room on both sides.
    for (int i = 0; i < 200; ++i) answered += int(Exchange(sim, host, ip, kWired, Snd_Nke(1)).size());
    EXPECT_GT(answered, 60);
    EXPECT_LT(answered, 140);
}

// Tests the delay functions directly, without a simulator and without waiting.
TEST(GatewaySimWired, AnswerDelaysFollowTheBaudRate) {
    struct Case {
        const char *name;
        size_t request, answer;
        int baud;
        double seconds;
    };
    // Request and answer both count with 11 bits per byte, plus 33 bit times in between. The first
    // case is 11 x 6 + 33 = 99 bit times, 41 ms at 2400 baud; the second is 1188 bit times, 3.96 s
    // at 300 baud.
    const std::vector<Case> cases = {
        {"E5 after SND_NKE at 2400 baud: 6 bytes and 33 bit times", 5, 1, 2400, 99.0 / 2400},
        {"a 100-byte RSP_UD at 300 baud", 5, 100, 300, (11.0 * 105 + 33) / 300},
        {"a 261-byte RSP_UD at 9600 baud", 5, 261, 9600, (11.0 * 266 + 33) / 9600},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(gwsim::Answer_Delay_Seconds(c.request, c.answer, c.baud), c.seconds) << c.name;
    // "NO_SLAVE" must come within the host's short time-out (330 bit times + 450 ms), at 300 baud too.
    for (int baud : {300, 2400, 9600}) {
        SCOPED_TRACE(baud);
        // At 300 baud this is 1.1 s + 0.05 s = 1.15 s, against a host limit of 1.55 s. The margin
        // of 0.4 s is the same at each baud rate.
        EXPECT_DOUBLE_EQ(gwsim::No_Answer_Delay_Seconds(baud), 330.0 / baud + 0.05);
        EXPECT_LT(gwsim::No_Answer_Delay_Seconds(baud), 330.0 / baud + 0.45);
    }
}

}  // namespace

namespace {

// A telegram recorded at one address can be given to a slave at another. The simulator then puts
// in the slave's own address and adjusts the checksum, provided that the stored frame was valid.
TEST(GatewaySimWired, SlaveAnswersWithItsOwnPrimaryAddress) {
    const std::string ip = "127.0.0.48";
    Scenario sc;
    const Bytes captured =  // GWF-MTKcoder.hex, captured with A = 1
        gwsim::Parse_Hex(
            "68 1B 1B 68 08 01 72 07 20 18 00 E6 1E 35 07 4C 00 00 00 0C 78 07 20 18 00 0C 16 69 02 00 00 96 16");
    ASSERT_TRUE(Valid_Long_Frame(captured));
    Bytes broken = captured;
    // Changes the checksum so that the frame no longer passes, while the framing stays intact.
    broken[broken.size() - 2] ^= 0x55;
    sc.slaves.push_back(Slave(9, {captured}));
    sc.slaves.push_back(Slave(10, {broken}));
    GatewaySimulator sim(sc, Fast(ip));
    sim.Start();
    UdpPeer host("127.0.0.1");
    ASSERT_EQ(Exchange(sim, host, ip, kWired, kEnable).size(), 1u);

    auto got = Exchange(sim, host, ip, kWired, Req_Ud2(9, true));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][5], 9);
    EXPECT_TRUE(Valid_Long_Frame(got[0])) << "checksum follows the address";
    Bytes want = captured;
    want[5] = 9;
    // The address rises from 1 to 9, so the checksum rises by 8, from 0x96 to 0x9E.
    want[want.size() - 2] = uint8_t(want[want.size() - 2] + 8);
    EXPECT_EQ(got[0], want);
    // The slave sits at address 10, but the frame keeps its recorded address 1 and its wrong
    // checksum. Rewriting it would repair the very error the scenario wants to send.
    EXPECT_EQ(Exchange(sim, host, ip, kWired, Req_Ud2(10, true)), std::vector<Bytes>{broken})
        << "a frame broken on purpose goes out as it is";
}

}  // namespace
