// Receive_Datagram and the link's sends: the sender filter, the last datagram winning, the
// oversize drop, the wireless length rule, and what a send does to the answer state.
#include <gtest/gtest.h>

#include "support/fake_environment.h"
#include "unit/scanner/wireless_reception.h"
#include "wired/request_frames.h"

namespace korvex::testing {
namespace {

const std::string Gateway = "192.168.1.50";
using Bytes = std::vector<uint8_t>;

class Receive : public ::testing::Test {
protected:
    FakeEngine fe{Gateway};
    TMBusScanDecode &e = *fe.engine;

    void SetUp() override { ASSERT_TRUE(e.Start_Scan(wired::TWiredOptions{}, "gateway.local")); }
    Bytes Stored() { return Bytes(e.Link().Answer(), e.Link().Answer() + e.Link().Answer_Length()); }
    bool Arrived() { return e.Link().Answer_Arrived(); }
    // A send forgets the answer stored.
    void Forget_Answer() { e.Link().Send(wired::Wired_Port, wired::Build_SND_NKE(1)); }
};

TEST_F(Receive, DatagramFromTheGatewayIsStored) {
    fe.socket->Deliver({0xE5}, Gateway);
    EXPECT_TRUE(Arrived());
    EXPECT_EQ(Stored(), (Bytes{0xE5}));
}

TEST_F(Receive, DatagramsFromAnyOtherSenderAreIgnored) {
    fe.socket->Deliver({0xE5}, Gateway);
    Forget_Answer();
    ASSERT_FALSE(Arrived());
    for (const char *other : {"192.168.1.51", "127.0.0.1", "", "gateway.local"}) {
        fe.socket->Deliver({0x01, 0x02, 0x03}, other);
        EXPECT_FALSE(Arrived()) << other;
        EXPECT_EQ(Stored(), (Bytes{0xE5})) << other;
    }
}

// Another process on the gateway's machine (or anyone who can send from its address) is
// not the gateway: only the port the requests go to answers.
TEST_F(Receive, DatagramsFromTheGatewaysAddressButAnotherPortAreIgnored) {
    fe.socket->Deliver({0xE5}, Gateway, wired::Wired_Port);
    Forget_Answer();
    for (uint16_t other :
         {uint16_t{0}, uint16_t{1}, uint16_t{9999}, uint16_t{10001}, uint16_t{5000}, uint16_t{65535}}) {
        if (fe.socket->handler) fe.socket->handler(Bytes{0x01, 0x02}.data(), 2, Gateway, other);
        EXPECT_FALSE(Arrived()) << other;
        EXPECT_EQ(Stored(), (Bytes{0xE5})) << other;
    }
}

TEST_F(Receive, TheLastDatagramWinsWithItsOwnLength) {
    fe.socket->Deliver({1, 2, 3, 4, 5, 6}, Gateway);
    fe.socket->Deliver({9, 8}, Gateway);
    EXPECT_TRUE(Arrived());
    EXPECT_EQ(Stored(), (Bytes{9, 8}));
}

TEST_F(Receive, DatagramLongerThanTheAnswerBufferIsDropped) {
    fe.socket->Deliver({0xE5}, Gateway);
    Forget_Answer();
    ASSERT_FALSE(Arrived());
    fe.socket->Deliver(Bytes(2052, 0x68), Gateway);
    EXPECT_FALSE(Arrived());
    EXPECT_EQ(Stored(), (Bytes{0xE5}));
    fe.socket->Deliver(Bytes(8192, 0x68), Gateway);
    EXPECT_FALSE(Arrived());
}

TEST_F(Receive, DatagramFillingTheAnswerBufferExactlyIsTaken) {
    Bytes full(2051);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i);
    fe.socket->Deliver(full, Gateway);
    EXPECT_TRUE(Arrived());
    EXPECT_EQ(Stored(), full);
}

TEST_F(Receive, EmptyDatagramIsAnAnswerOfNoBytes) {
    fe.socket->Deliver({}, Gateway);
    EXPECT_TRUE(Arrived());
    EXPECT_EQ(e.Link().Answer_Length(), 0u);
}

TEST_F(Receive, SendForgetsTheAnswerAndStampsTheSend) {
    fe.socket->Deliver({0xE5}, Gateway);
    fe.clock.now = 777;
    e.Link().Send(wired::Wired_Port, wired::Build_SND_NKE(1));
    EXPECT_FALSE(Arrived());
    EXPECT_EQ(e.Link().Start_Send(), 777u);
    ASSERT_EQ(fe.socket->sent.size(), 1u);
    EXPECT_EQ(fe.socket->sent[0].host, Gateway) << "sent to the address the filter compares with";
    EXPECT_EQ(fe.socket->sent[0].port, 10000);
    EXPECT_EQ(fe.socket->sent[0].bytes, (Bytes{0x10, 0x40, 0x01, 0x41, 0x16}));
    e.Link().Send_Text("abc", 4321);
    EXPECT_EQ(fe.socket->sent[1].Text(), "abc");
    EXPECT_EQ(fe.socket->sent[1].port, 4321);
}

TEST_F(Receive, FailedSendIsLikeASendWithoutAnswer) {
    fe.socket->send_fails = true;
    fe.clock.now = 5000;
    EXPECT_NO_THROW(e.Link().Send_Text(wired::Cmd_Enable, wired::Wired_Port));
    EXPECT_EQ(e.Link().Start_Send(), 5000u);
    EXPECT_FALSE(Arrived());
}

// ---- wireless reception ------------------------------------------------------------------------

// A telegram with L = 20 (a short-header CI 0x7A telegram of a water meter), padded to n bytes.
Bytes Telegram(size_t n) {
    Bytes t = {0x14, 0x44, 0x2D, 0x2C, 0x78, 0x56, 0x34, 0x12, 0x01, 0x07, 0x7A, 0x01,
               0x00, 0x00, 0x00, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F};
    t.resize(n, 0x2F);
    return t;
}

wireless::TWirelessOptions Radio_Options() {
    wireless::TWirelessOptions o;
    o.Port_Wireless = 5000;
    return o;
}

struct LengthCase {
    const char *name;
    std::string module;  // the gateway's answer to the type query
    size_t length;
    bool taken;
};

class WirelessLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(WirelessLength, TelegramIsTakenOnlyWithTheModulesLength) {
    const LengthCase &c = GetParam();
    FakeEngine fe{Gateway};
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan_Wireless(Radio_Options(), Gateway));
    To_Reception(fe, c.module, Gateway);
    fe.socket->Deliver(Telegram(c.length), Gateway);
    EXPECT_FALSE(e.Link().Answer_Arrived()) << "a telegram is never an answer";
    EXPECT_EQ(e.Take_New_Frame(), c.taken);
    std::lock_guard<std::mutex> lock(fe.lists.Wireless.Lock);
    EXPECT_EQ(fe.lists.Wireless.Items.size(), c.taken ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Modules, WirelessLength,
                         ::testing::Values(LengthCase{"TelitTakesLPlus3", Telit_Type, 23, true},
                                           LengthCase{"TelitDropsLPlus1", Telit_Type, 21, false},
                                           LengthCase{"TelitDropsLPlus4", Telit_Type, 24, false},
                                           LengthCase{"RadioCraftsTakesLPlus1", RadioCrafts_Type, 21, true},
                                           LengthCase{"RadioCraftsDropsLPlus3", RadioCrafts_Type, 23, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WirelessReceive, BeforeReceptionDatagramsAreAnswers) {
    FakeEngine fe{Gateway};
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan_Wireless(Radio_Options(), Gateway));
    fe.socket->Deliver(Telegram(23), Gateway);
    EXPECT_TRUE(e.Link().Answer_Arrived());
    EXPECT_FALSE(e.Take_New_Frame());
}

TEST(WirelessReceive, EmptyDatagramDuringReceptionIsDropped) {
    FakeEngine fe{Gateway};
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan_Wireless(Radio_Options(), Gateway));
    To_Reception(fe, Telit_Type, Gateway);
    fe.socket->Deliver({}, Gateway);
    EXPECT_FALSE(e.Link().Answer_Arrived());
    EXPECT_FALSE(e.Take_New_Frame());
}

TEST(WirelessReceive, TelegramsFromAnotherPortOfTheGatewayAreIgnored) {
    FakeEngine fe{Gateway};
    TMBusScanDecode &e = *fe.engine;
    wireless::TWirelessOptions options;
    options.Port_Wireless = 5000;
    ASSERT_TRUE(e.Start_Scan_Wireless(options, Gateway));
    To_Reception(fe, Telit_Type, Gateway);
    fe.socket->Deliver(Telegram(23), Gateway, wired::Wired_Port);
    fe.socket->Deliver(Telegram(23), Gateway, 5001);
    EXPECT_FALSE(e.Take_New_Frame());
    {
        std::lock_guard<std::mutex> lock(fe.lists.Wireless.Lock);
        EXPECT_TRUE(fe.lists.Wireless.Items.empty());
    }
    fe.socket->Deliver(Telegram(23), Gateway, 5000);
    EXPECT_TRUE(e.Take_New_Frame());
}

}  // namespace
}  // namespace korvex::testing
