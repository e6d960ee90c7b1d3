// The set-up defaults and the two start operations: parameters, socket bindings and
// activation, refusal while a scan runs; the guarded callback; a link that cannot work.
#include <gtest/gtest.h>

#include "support/fake_environment.h"

namespace korvex::testing {
namespace {

// Starts wired and wireless scans on an engine whose socket, name lookup and clock are fakes, and
// then reads the engine's members and the fake socket's records directly. A successful start
// stores its parameters, prepares the socket and sets FInScan, and while that flag is set further
// starts are refused. Tests that need a second start therefore clear FInScan and the socket's
// active flag by hand, in place of a scan that ran to its end. The broken-link tests let the scan
// run out by stepping Run_Pass and moving the clock past each time-out.
const std::string Gateway = "192.168.1.50";

// One list for the whole program, since the callback is a plain function pointer and cannot carry
// state. A test that reads it has to clear it first.
std::vector<std::array<int32_t, 4>> &Calls() {
    static std::vector<std::array<int32_t, 4>> calls;
    return calls;
}
void Record(int32_t a, int32_t b, int32_t c, int32_t d) { Calls().push_back({a, b, c, d}); }

TEST(Setup, LeavesTheDefaultsAndAnInactiveSocket) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    EXPECT_FALSE(e.FExit);
    EXPECT_FALSE(e.FInScan);
    EXPECT_EQ(e.FResult, -1);
    EXPECT_EQ(e.Baudrate, 2400);
    EXPECT_EQ(e.Parity, 1);
    EXPECT_EQ(e.Cut_After, 0);
    EXPECT_EQ(e.ScanType, saPrimaryAddress);
    EXPECT_EQ(e.Select_Hardware, shEthernet);
    EXPECT_EQ(e.MBusType, mtWired);
    EXPECT_EQ(e.Add_TimeOut, 0);
    EXPECT_FALSE(e.Event_Run.Is_Set());
    // Stops the test here on a null socket, before the lines below dereference it.
    ASSERT_NE(fe.socket, nullptr);
    EXPECT_FALSE(fe.socket->active);
    EXPECT_TRUE(fe.socket->bindings.empty());
    // The receive handler is in place before any scan starts.
    EXPECT_TRUE(static_cast<bool>(fe.socket->handler));
}

TEST(StartScan, StoresTheParametersAndSetsInScanLast) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    // Leftovers as from an earlier scan. They differ from the values expected below, so the checks
    // fail if the start does not reset them.
    e.FStopScan = true;
    e.FAbortScan = true;
    e.Step_Scan = 203;
    ASSERT_TRUE(e.Start_Scan(saSecondaryAddress, shEthernet, Gateway, 9600, 2, true, true, 7, true, 1, true, &Record));
    EXPECT_EQ(e.ScanType, saSecondaryAddress);
    EXPECT_EQ(e.IP_Address, Gateway);
    EXPECT_EQ(e.ComPort, "");
    EXPECT_EQ(e.Baudrate, 9600);
    EXPECT_EQ(e.Parity, 2);
    EXPECT_TRUE(e.App_Reset);
    EXPECT_TRUE(e.SND_NKE);
    EXPECT_EQ(e.Cut_After, 7);
    EXPECT_TRUE(e.Fix_C_Field);
    EXPECT_EQ(e.Fix_C_Field_Value, 1);
    // The flag before the callback argument becomes a number: true gives 10000, false gives 0.
    EXPECT_EQ(e.Add_TimeOut, 10000);
    EXPECT_EQ(e.MBusType, mtWired);
    EXPECT_EQ(e.Update_Slave_List, &Record);
    EXPECT_EQ(e.Step_Scan, 0);
    EXPECT_FALSE(e.FStopScan);
    EXPECT_FALSE(e.FAbortScan);
    EXPECT_TRUE(e.FInScan);
    // IP_Address keeps the text as passed in, while Gateway_IP holds the result of the lookup; for
    // this address the two are equal.
    EXPECT_EQ(e.Gateway_IP, Gateway);
}

// The refused calls pass another address, baud rate, time-out flag and callback than the running
// scan, so a parameter stored before the refusal would show up below.
TEST(StartScan, RefusedWhileAScanRunsAndChangesNothing) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan(saPrimaryAddress, shEthernet, Gateway, 2400, 1, false, false, 3, false, 0, false, nullptr));
    // A marker: a start that went through would put the step back to 0.
    e.Step_Scan = 10;
    EXPECT_FALSE(e.Start_Scan(saSecondaryAddress, shEthernet, "10.0.0.1", 300, 1, true, true, 1, false, 0, true,
                              &Record));
    EXPECT_FALSE(e.Start_Scan_Wireless(shEthernet, "10.0.0.1", 5000, 1, 1, true, nullptr, true));
    EXPECT_EQ(e.Step_Scan, 10);
    EXPECT_EQ(e.IP_Address, Gateway);
    EXPECT_EQ(e.Baudrate, 2400);
    EXPECT_EQ(e.Add_TimeOut, 0);
    EXPECT_EQ(e.MBusType, mtWired);
    EXPECT_EQ(e.Update_Slave_List, nullptr);
}

TEST(StartScan, FirstWiredScanBindsAPortOfTheSystemsChoice) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan(saPrimaryAddress, shEthernet, Gateway, 2400, 1, false, false, 3, false, 0, false, nullptr));
    // Port 0 asks the system to pick a free port.
    EXPECT_EQ(fe.socket->bindings, (std::vector<uint16_t>{0}));
    EXPECT_TRUE(fe.socket->active);
    EXPECT_EQ(fe.socket->last_peer, Gateway);
    // The next scan keeps the binding it has.
    e.FInScan = false;
    fe.socket->active = false;
    // A second start that added or replaced a binding would change the list from its single 0.
    ASSERT_TRUE(e.Start_Scan(saPrimaryAddress, shEthernet, Gateway, 2400, 1, false, false, 3, false, 0, false, nullptr));
    EXPECT_EQ(fe.socket->bindings, (std::vector<uint16_t>{0}));
}

TEST(StartScan, WiredScanUsesTheBindingOfAnEarlierWirelessScan) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan_Wireless(shEthernet, Gateway, 5005, 1, 2, false, nullptr, true));
    e.FInScan = false;
    fe.socket->active = false;
    ASSERT_TRUE(e.Start_Scan(saPrimaryAddress, shEthernet, Gateway, 2400, 1, false, false, 3, false, 0, false, nullptr));
    // Any existing binding is good enough for a wired scan, so 5005 stays and no 0 is added.
    EXPECT_EQ(fe.socket->bindings, (std::vector<uint16_t>{5005}));
    EXPECT_TRUE(fe.socket->active);
}

TEST(StartScanWireless, BindsExactlyItsPortAndActivates) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    // Neither entry is the wireless port, so the whole list has to be replaced rather than
    // extended.
    fe.socket->bindings = {0, 4000};
    e.New_Frame_Wireless = true;
    e.Wireless_Receive_Message = true;
    e.FStopScan = true;
    ASSERT_TRUE(e.Start_Scan_Wireless(shEthernet, Gateway, 5005, 11, 3, true, nullptr, true));
    EXPECT_EQ(fe.socket->bindings, (std::vector<uint16_t>{5005}));
    EXPECT_TRUE(fe.socket->active);
    EXPECT_EQ(e.MBusType, mtWireless);
    EXPECT_EQ(e.IP_Address, Gateway);
    EXPECT_EQ(e.Port_Wireless, 5005);
    EXPECT_EQ(e.wMBusMode, 11);
    EXPECT_EQ(e.wMBusRadioChannel, 3);
    EXPECT_EQ(e.Add_TimeOut, 10000);
    EXPECT_TRUE(e.From_DLL);
    EXPECT_FALSE(e.New_Frame_Wireless);
    EXPECT_FALSE(e.Wireless_Receive_Message);
    EXPECT_FALSE(e.FStopScan);
    EXPECT_EQ(e.Step_Scan, 0);
    EXPECT_TRUE(e.FInScan);
}

// Counterpart of the test above: once the port is in the list, the other entry, 4000, is kept as
// well.
TEST(StartScanWireless, KeepsBindingsThatIncludeItsPort) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    fe.socket->bindings = {4000, 5005};
    ASSERT_TRUE(e.Start_Scan_Wireless(shEthernet, Gateway, 5005, 1, 1, false, nullptr, false));
    EXPECT_EQ(fe.socket->bindings, (std::vector<uint16_t>{4000, 5005}));
}

// The same argument that carries the gateway address for Ethernet lands in ComPort here, and
// IP_Address stays empty.
TEST(StartScan, SerialSelectionTakesTheDeviceNameAndLeavesTheSocketAlone) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan(saPrimaryAddress, shSerial, "/dev/ttyS0", 2400, 1, false, false, 3, false, 0, false,
                             nullptr));
    EXPECT_EQ(e.ComPort, "/dev/ttyS0");
    EXPECT_EQ(e.IP_Address, "");
    EXPECT_FALSE(fe.socket->active);
    // No gateway in between: state 0 goes straight to the scan.
    e.Scan_Decode();
    EXPECT_EQ(e.Step_Scan, 2);
    EXPECT_TRUE(fe.socket->sent.empty());
}

TEST(NotifySlaveList, PassesTheFourValuesInOrder) {
    FakeEngine fe;
    Calls().clear();
    fe.engine->Update_Slave_List = &Record;
    fe.engine->Notify_Slave_List(2, 0x12345678, 1, 2);
    EXPECT_EQ(Calls(), (std::vector<std::array<int32_t, 4>>{{2, 0x12345678, 1, 2}}));
    fe.engine->Update_Slave_List = nullptr;
    EXPECT_NO_THROW(fe.engine->Notify_Slave_List(1, 0, 0, 1));
    // An int is thrown because it does not derive from std::exception, so only a catch-all handler
    // can stop it.
    fe.engine->Update_Slave_List = [](int32_t, int32_t, int32_t, int32_t) { throw 42; };
    EXPECT_NO_THROW(fe.engine->Notify_Slave_List(1, 0, 0, 1));
}

// ---- a link that cannot work ------------------------------------------------------------------

// Steps the wired scan until it ends; returns the steps taken, or -1 when it did not end.
int Run_To_End(FakeEngine &fe, int limit = 100) {
    TMBusScanDecode &e = *fe.engine;
    // The limit turns a scan that hangs into -1, which the callers' check for more than 0 reports
    // as a failure.
    for (int steps = 1; steps <= limit; ++steps) {
        e.Run_Pass();
        if (!e.FInScan) return steps;
        // Read after the pass, because the pass may have set a new time-out; one unit more makes
        // it expired for the next pass.
        fe.clock.Advance(e.TimeOut_Calc + 1);
    }
    return -1;
}

// The start still returns true when the port cannot be opened. The failure shows later, as FResult
// 2 once the time-outs have run.
TEST(BrokenLink, PortInUseEndsTheScanThroughItsTimeOuts) {
    FakeEngine fe;
    fe.socket->activation_fails = true;
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan(saPrimaryAddress, shEthernet, Gateway, 2400, 1, false, false, 3, false, 0, false, nullptr));
    EXPECT_FALSE(fe.socket->active);
    EXPECT_GT(Run_To_End(fe), 0);
    EXPECT_EQ(e.FResult, 2);
    EXPECT_EQ(e.Step_Scan, 203);
}

TEST(BrokenLink, FailingSendsEndTheScanThroughItsTimeOuts) {
    FakeEngine fe;
    fe.socket->send_fails = true;
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan(saPrimaryAddress, shEthernet, Gateway, 2400, 1, false, false, 3, false, 0, false, nullptr));
    EXPECT_GT(Run_To_End(fe), 0);
    // The fake records a datagram even when sending it fails, so this counts attempts.
    EXPECT_EQ(fe.socket->sent.size(), 4u);  // enable once, disable three times
    EXPECT_FALSE(fe.socket->active);
}

TEST(BrokenLink, UnresolvedHostIgnoresEveryDatagramAndEnds) {
    FakeEngine fe("");  // nothing resolves
    TMBusScanDecode &e = *fe.engine;
    ASSERT_TRUE(e.Start_Scan(saPrimaryAddress, shEthernet, "no-such-gateway.invalid", 2400, 1, false, false, 3, false,
                             0, false, nullptr));
    EXPECT_EQ(e.Gateway_IP, "");
    e.Run_Pass();
    // A confirmation from the right address, yet it must not count as an answer, because
    // Gateway_IP is empty.
    fe.socket->Deliver_Text("\n\rAnalyzer_Mode Enabled!\n\r", Gateway);
    EXPECT_FALSE(e.Answer_Arrived);
    EXPECT_GT(Run_To_End(fe), 0);
    EXPECT_EQ(e.FResult, 2);
}

}  // namespace
}  // namespace korvex::testing
