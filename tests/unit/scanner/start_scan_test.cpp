// The set-up defaults and the two start operations: parameters, socket bindings and
// activation, refusal while a scan runs; the guarded callback; a link that cannot work.
#include <gtest/gtest.h>

#include "support/fake_environment.h"
#include "unit/scanner/wireless_reception.h"

namespace korvex::testing {
namespace {

const std::string Gateway = "192.168.1.50";

std::vector<std::array<int32_t, 4>> &Calls() {
    static std::vector<std::array<int32_t, 4>> calls;
    return calls;
}
void Record(int32_t a, int32_t b, int32_t c, int32_t d) { Calls().push_back({a, b, c, d}); }

wired::TWiredOptions Primary(TUpdateSlaveList callback = nullptr) {
    wired::TWiredOptions o;
    o.Cut_After = 3;
    o.Update_Slave_List = callback;
    return o;
}
// A secondary search with both resets, for a remote gateway.
wired::TWiredOptions Secondary_All(int32_t baud, int32_t cut_after, TUpdateSlaveList callback) {
    wired::TWiredOptions o;
    o.ScanType = saSecondaryAddress;
    o.Baudrate = baud;
    o.App_Reset = true;
    o.SND_NKE = true;
    o.Cut_After = cut_after;
    o.Add_TimeOut = Remote_TimeOut_Ms;
    o.Update_Slave_List = callback;
    return o;
}
wireless::TWirelessOptions Radio(uint16_t port, int32_t mode, int32_t channel, bool remote) {
    wireless::TWirelessOptions o;
    o.Port_Wireless = port;
    o.wMBusMode = mode;
    o.wMBusRadioChannel = channel;
    o.Add_TimeOut = remote ? Remote_TimeOut_Ms : 0;
    return o;
}

// Steps the wired scan until it ends; returns the steps taken, or -1 when it did not end.
int Run_To_End(FakeEngine &fe, int limit = 100) {
    TMBusScanDecode &e = *fe.engine;
    for (int steps = 1; steps <= limit; ++steps) {
        e.Run_Pass();
        if (!e.In_Scan()) return steps;
        fe.clock.Advance(static_cast<uint32_t>(e.Link().TimeOut_Calc()) + 1);
    }
    return -1;
}

TEST(Setup, LeavesTheDefaultsAndAnInactiveSocket) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    const wired::TWiredOptions &o = e.Wired().Options();
    EXPECT_FALSE(e.Loop().Exit_Requested());
    EXPECT_FALSE(e.In_Scan());
    EXPECT_EQ(e.Result(), -1);
    EXPECT_EQ(o.Baudrate, 2400);
    EXPECT_EQ(o.Cut_After, 0);
    EXPECT_EQ(o.ScanType, saPrimaryAddress);
    EXPECT_EQ(e.Loop().Active(), nullptr) << "no machine runs before a start";
    EXPECT_EQ(o.Add_TimeOut, 0);
    EXPECT_FALSE(e.Loop().Run_Event().Is_Set());
    ASSERT_NE(fe.socket, nullptr);
    EXPECT_FALSE(fe.socket->active);
    EXPECT_TRUE(fe.socket->bindings.empty());
    EXPECT_TRUE(static_cast<bool>(fe.socket->handler));
}

TEST(StartScan, StoresTheParametersAndSetsInScanLast) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    // A scan before it ended at its last state.
    ASSERT_TRUE(e.Start_Scan(Primary(), Gateway));
    ASSERT_GT(Run_To_End(fe), 0);
    ASSERT_EQ(e.Wired().State(), wired::Done);
    e.Stop_Scan();
    e.Abort_Scan();
    wired::TWiredOptions in = Secondary_All(9600, 7, &Record);
    in.Fix_C_Field = true;
    in.Fix_C_Field_Value = 1;
    ASSERT_TRUE(e.Start_Scan(in, Gateway));
    const wired::TWiredOptions &o = e.Wired().Options();
    EXPECT_EQ(o.ScanType, saSecondaryAddress);
    EXPECT_EQ(e.Link().Host(), Gateway);
    EXPECT_EQ(o.Baudrate, 9600);
    EXPECT_TRUE(o.App_Reset);
    EXPECT_TRUE(o.SND_NKE);
    EXPECT_EQ(o.Cut_After, 7);
    EXPECT_TRUE(o.Fix_C_Field);
    EXPECT_EQ(o.Fix_C_Field_Value, 1);
    EXPECT_EQ(o.Add_TimeOut, 10000);
    EXPECT_EQ(e.Loop().Active(), &e.Wired());
    EXPECT_EQ(o.Update_Slave_List, &Record);
    EXPECT_EQ(e.Wired().State(), wired::Enable);
    EXPECT_FALSE(e.Flags().FStopScan);
    EXPECT_FALSE(e.Flags().FAbortScan);
    EXPECT_TRUE(e.In_Scan());
    EXPECT_EQ(e.Link().Gateway_IP(), Gateway);
}

TEST(StartScan, RefusedWhileAScanRunsAndChangesNothing) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan(Primary(), Gateway));
    e.Run_Pass();  // 0: the enable command
    ASSERT_EQ(e.Wired().State(), wired::Enable_Wait);
    EXPECT_FALSE(e.Start_Scan(Secondary_All(300, 1, &Record), "10.0.0.1"));
    EXPECT_FALSE(e.Start_Scan_Wireless(Radio(5000, 1, 1, true), "10.0.0.1"));
    EXPECT_EQ(e.Wired().State(), wired::Enable_Wait);
    EXPECT_EQ(e.Link().Host(), Gateway);
    EXPECT_EQ(e.Wired().Options().Baudrate, 2400);
    EXPECT_EQ(e.Wired().Options().Add_TimeOut, 0);
    EXPECT_EQ(e.Loop().Active(), &e.Wired());
    EXPECT_EQ(e.Wired().Options().Update_Slave_List, nullptr);
}

TEST(StartScan, FirstWiredScanBindsAPortOfTheSystemsChoice) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan(Primary(), Gateway));
    EXPECT_EQ(fe.socket->bindings, (std::vector<uint16_t>{0}));
    EXPECT_TRUE(fe.socket->active);
    EXPECT_EQ(fe.socket->last_peer, Gateway);
    // The next scan keeps the binding it has.
    e.Flags().FInScan = false;
    fe.socket->active = false;
    ASSERT_TRUE(e.Start_Scan(Primary(), Gateway));
    EXPECT_EQ(fe.socket->bindings, (std::vector<uint16_t>{0}));
}

TEST(StartScan, WiredScanUsesTheBindingOfAnEarlierWirelessScan) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan_Wireless(Radio(5005, 1, 2, false), Gateway));
    e.Flags().FInScan = false;
    fe.socket->active = false;
    ASSERT_TRUE(e.Start_Scan(Primary(), Gateway));
    EXPECT_EQ(fe.socket->bindings, (std::vector<uint16_t>{5005}));
    EXPECT_TRUE(fe.socket->active);
}

TEST(StartScanWireless, BindsExactlyItsPortAndActivates) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    // A reception before it left a telegram untaken; its scan was then given up by the host.
    ASSERT_TRUE(e.Start_Scan_Wireless(Radio(4000, 5, 1, false), Gateway));
    To_Reception(fe, Telit_Type, Gateway);
    fe.socket->Deliver({0x14, 0x44, 0x2D, 0x2C, 0x78, 0x56, 0x34, 0x12, 0x01, 0x07, 0x7A, 0x01,
                        0x00, 0x00, 0x00, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F},
                       Gateway);
    ASSERT_TRUE(e.Wireless().Receiving());
    {
        std::lock_guard<std::mutex> lock(fe.lists.Wireless.Lock);
        ASSERT_EQ(fe.lists.Wireless.Items.size(), 1u) << "the telegram was taken";
    }
    e.Flags().FInScan = false;
    fe.socket->active = false;
    fe.socket->bindings = {0, 4000};
    e.Stop_Scan();
    ASSERT_TRUE(e.Start_Scan_Wireless(Radio(5005, 11, 3, true), Gateway));
    EXPECT_EQ(fe.socket->bindings, (std::vector<uint16_t>{5005}));
    EXPECT_TRUE(fe.socket->active);
    const wireless::TWirelessOptions &o = e.Wireless().Options();
    EXPECT_EQ(e.Loop().Active(), &e.Wireless());
    EXPECT_EQ(e.Link().Host(), Gateway);
    EXPECT_EQ(o.Port_Wireless, 5005);
    EXPECT_EQ(o.wMBusMode, 11);
    EXPECT_EQ(o.wMBusRadioChannel, 3);
    EXPECT_EQ(o.Add_TimeOut, 10000);
    EXPECT_FALSE(e.Take_New_Frame());
    EXPECT_FALSE(e.Wireless().Receiving());
    EXPECT_FALSE(e.Flags().FStopScan);
    EXPECT_EQ(e.Wireless().State(), wireless::Config_On);
    EXPECT_TRUE(e.In_Scan());
}

TEST(StartScanWireless, KeepsBindingsThatIncludeItsPort) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    fe.socket->bindings = {4000, 5005};
    ASSERT_TRUE(e.Start_Scan_Wireless(Radio(5005, 1, 1, false), Gateway));
    EXPECT_EQ(fe.socket->bindings, (std::vector<uint16_t>{4000, 5005}));
}

// A secondary search whose first selection finds one slave, 12345678, read at once: the
// begin report, then the slave's.
void Find_One_Secondary(FakeEngine &fe, TUpdateSlaveList callback) {
    TMBusScanDecode &e = *fe.engine;
    wired::TWiredOptions o = Primary(callback);
    o.ScanType = saSecondaryAddress;
    ASSERT_TRUE(e.Start_Scan(o, Gateway));
    const auto expire = [&] {
        fe.clock.now = e.Link().Start_Send() + static_cast<uint32_t>(e.Link().TimeOut_Calc()) + 1;
    };
    e.Run_Pass();  // 0
    fe.socket->Deliver_Text("\n\rAnalyzer_Mode Enabled!\n\r", Gateway);
    e.Run_Pass();  // 1
    e.Run_Pass();  // 100: the begin report
    e.Run_Pass();  // 105
    expire();
    e.Run_Pass();  // 106
    e.Run_Pass();  // 107
    e.Run_Pass();  // 108: the first selection
    fe.socket->Deliver({0xE5}, Gateway);
    e.Run_Pass();  // 109
    ASSERT_EQ(e.Wired().State(), wired::Selected_Read);
    e.Run_Pass();  // 124
    // RSP_UD with one filler byte: CI 0x72, identification 12345678.
    std::vector<uint8_t> f = {0x68, 0x10, 0x10, 0x68, 0x08, 0x01, 0x72, 0x78, 0x56, 0x34,
                              0x12, 0x2D, 0x2C, 0x01, 0x07, 0x01, 0x00, 0x00, 0x00, 0x2F};
    unsigned sum = 0;
    for (size_t i = 4; i < f.size(); ++i) sum += f[i];
    f.push_back(static_cast<uint8_t>(sum));
    f.push_back(0x16);
    fe.socket->Deliver(f, Gateway);
    e.Run_Pass();  // 125: the slave's report
    ASSERT_EQ(e.Wired().State(), wired::Digit_State(0));
}

TEST(NotifySlaveList, PassesTheFourValuesInOrder) {
    Calls().clear();
    {
        FakeEngine fe;
        Find_One_Secondary(fe, &Record);
    }
    EXPECT_EQ(Calls(), (std::vector<std::array<int32_t, 4>>{{1, 0, 0, 2}, {2, 0x12345678, 1, 2}}));
    {
        FakeEngine fe;
        EXPECT_NO_FATAL_FAILURE(Find_One_Secondary(fe, nullptr));
    }
    {
        FakeEngine fe;
        EXPECT_NO_FATAL_FAILURE(Find_One_Secondary(fe, [](int32_t, int32_t, int32_t, int32_t) { throw 42; }));
    }
}

// ---- a link that cannot work ------------------------------------------------------------------

TEST(BrokenLink, PortInUseEndsTheScanThroughItsTimeOuts) {
    FakeEngine fe;
    fe.socket->activation_fails = true;
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan(Primary(), Gateway));
    EXPECT_FALSE(fe.socket->active);
    EXPECT_GT(Run_To_End(fe), 0);
    EXPECT_EQ(e.Result(), 2);
    EXPECT_EQ(e.Wired().State(), wired::Done);
}

TEST(BrokenLink, FailingSendsEndTheScanThroughItsTimeOuts) {
    FakeEngine fe;
    fe.socket->send_fails = true;
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan(Primary(), Gateway));
    EXPECT_GT(Run_To_End(fe), 0);
    EXPECT_EQ(fe.socket->sent.size(), 4u);  // enable once, disable three times
    EXPECT_FALSE(fe.socket->active);
}

TEST(BrokenLink, UnresolvedHostIgnoresEveryDatagramAndEnds) {
    FakeEngine fe("");  // nothing resolves
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan(Primary(), "no-such-gateway.invalid"));
    EXPECT_EQ(e.Link().Gateway_IP(), "");
    e.Run_Pass();
    fe.socket->Deliver_Text("\n\rAnalyzer_Mode Enabled!\n\r", Gateway);
    EXPECT_FALSE(e.Link().Answer_Arrived());
    EXPECT_GT(Run_To_End(fe), 0);
    EXPECT_EQ(e.Result(), 2);
}

}  // namespace
}  // namespace korvex::testing
