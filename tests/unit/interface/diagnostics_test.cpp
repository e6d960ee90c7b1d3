// The diagnostic exports as a host sees them: the size rule of their structures (a host that
// knows fewer bytes, or more, than the library), refusals, and what a record's diagnosis
// reads as. The end-to-end tests run every cause against the simulator.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Korvex_MBus_Scan.h"
#include "interface_test_support.h"

using namespace korvex;
using namespace korvex::iface;
using namespace korvex::iface::testing;

namespace {

using Diagnostics = LibraryTest;

// Runs without Init_Scan, so the version must be readable with no engine. The second check fixes
// the number itself: changing the header's constant alone makes this test fail until the literal
// is changed too.
TEST_F(Diagnostics, VersionAtAnyTime) {
    EXPECT_EQ(Get_Diagnostics_Version(), KORVEX_DIAGNOSTICS_VERSION);
    EXPECT_EQ(Get_Diagnostics_Version(), 2);
}

TEST_F(Diagnostics, RefusalsWriteNothing) {
    TScanOutcome o;
    // A pattern no export would plausibly write makes a stray write visible. Size is then set to a
    // valid value, so the first refusal comes from the missing engine and not from the size rule.
    std::memset(&o, 0xAB, sizeof o);
    o.Size = sizeof o;
    EXPECT_EQ(Get_Scan_Outcome(KORVEX_KIND_WIRED, &o), 2) << "no engine";
    ASSERT_EQ(Init_Scan(), 1);
    EXPECT_EQ(Get_Scan_Outcome(KORVEX_KIND_WIRED, nullptr), 3);
    EXPECT_EQ(Get_Scan_Outcome(0, &o), 3);
    EXPECT_EQ(Get_Scan_Outcome(3, &o), 3);
    // One byte under the smallest accepted size, the boundary of the size rule.
    o.Size = KORVEX_SCAN_OUTCOME_SIZE_1 - 1;
    EXPECT_EQ(Get_Scan_Outcome(KORVEX_KIND_WIRED, &o), 3);
    // Kind still holds the fill bytes after four refused calls that were given &o. The cast is
    // needed because 0xABABABAB as a positive number does not fit in int32_t.
    EXPECT_EQ(o.Kind, static_cast<int32_t>(0xABABABAB));

    TSlaveDiagnosis s{};
    s.Size = sizeof s;
    EXPECT_EQ(Get_Slave_Diagnosis(0, &s), 2) << "no slave";
    // Index 0 has no slave here either, yet the answer is 3 and not 2: the null pointer is
    // reported ahead of the missing slave.
    EXPECT_EQ(Get_Slave_Diagnosis(0, nullptr), 3);
    TMeterDiagnosis m{};
    m.Size = 4;
    // With a meter at index 0, the 3 below can only come from the size. It also makes 0 the one
    // valid index, so -1 and 1 test both sides of it.
    Add_Wireless_Slave(0x12345678);
    EXPECT_EQ(Get_Meter_Diagnosis(0, &m), 3) << "too small";
    m.Size = sizeof m;
    EXPECT_EQ(Get_Meter_Diagnosis(-1, &m), 2);
    EXPECT_EQ(Get_Meter_Diagnosis(1, &m), 2);
}

TEST_F(Diagnostics, BeforeAnyScanThereIsNone) {
    // Having no scan to report is not a refusal: the call returns 1 and fills a complete record
    // that says so.
    ASSERT_EQ(Init_Scan(), 1);
    for (const int32_t kind : {KORVEX_KIND_WIRED, KORVEX_KIND_WIRELESS}) {
        TScanOutcome o{};
        o.Size = sizeof o;
        ASSERT_EQ(Get_Scan_Outcome(kind, &o), 1);
        EXPECT_EQ(o.Size, sizeof o);
        EXPECT_EQ(o.Kind, kind);
        EXPECT_EQ(o.Ended, KORVEX_ENDED_NONE);
        EXPECT_EQ(o.Gateway_Restored, KORVEX_RESTORE_NOT_TRIED);
        EXPECT_STREQ(o.Text, "no scan of this kind since Init_Scan");
    }
}

// A newer host knows more bytes than this library fills: they stay as the host left them,
// and Size says how many were filled.
TEST_F(Diagnostics, HostThatKnowsMoreBytesKeepsThem) {
    ASSERT_EQ(Init_Scan(), 1);
    // The known part comes first, so its address is also that of the larger structure, and `later`
    // stands where a write past the known fields would land.
    struct Newer {
        TMeterDiagnosis known;
        uint8_t later[24];
    } n;
    std::memset(&n, 0xCD, sizeof n);
    n.known.Size = sizeof n;
    TSlave_wMBus &meter = Add_Wireless_Slave(0x12345678);
    {
        // The block releases the lock before the export is called, since that call reads the same
        // list.
        std::lock_guard lock(Library().Lists.Wireless.Lock);
        meter.Diagnosis.Verdict = TRadioVerdict::Unsupported_Security;
        meter.Diagnosis.Security_Mode = 7;
        meter.Diagnosis.CI = 0x7A;
        meter.Diagnosis.Telegrams = 4;
        meter.Diagnosis.First_Heard = 45000.25;
        meter.Diagnosis.Last_Heard = 45000.5;
    }
    ASSERT_EQ(Get_Meter_Diagnosis(0, &n.known), 1);
    // Size goes in as sizeof n and comes back smaller, by at least the 24 bytes of `later`.
    EXPECT_EQ(n.known.Size, sizeof(TMeterDiagnosis));
    for (uint8_t b : n.later) EXPECT_EQ(b, 0xCD);
    EXPECT_EQ(n.known.Code, KORVEX_METER_UNSUPPORTED_SECURITY);
    EXPECT_EQ(n.known.Security_Mode, 7);
    EXPECT_EQ(n.known.CI, 0x7A);
    // Never set above: an absent inner CI reads as -1, so it cannot be confused with a real value
    // of 0.
    EXPECT_EQ(n.known.Inner_CI, -1);
    EXPECT_EQ(n.known.Telegrams, 4u);
    EXPECT_EQ(n.known.Last_Heard, 45000.5);
    EXPECT_STREQ(n.known.Text, "encrypted in security mode 7, which the library does not decrypt (it decrypts mode 5)");
}

TEST_F(Diagnostics, SlaveReadOut) {
    // There is no Init_Scan in this test: a slave's diagnosis comes from the list and needs no
    // engine.
    Add_Wired_Slave(5, "12345678");
    {
        std::lock_guard lock(Library().Lists.Wired.Lock);
        // Two telegrams were read before the cut, so the text must name the next one, 2 + 1 = 3,
        // as refused while Telegrams stays 2.
        Library().Lists.Wired.Items[0]->Read_Out = {TReadOutEnd::Cut_Refused, TFrameFault::Checksum, 2};
    }
    TSlaveDiagnosis s{};
    s.Size = sizeof s;
    ASSERT_EQ(Get_Slave_Diagnosis(0, &s), 1);
    EXPECT_EQ(s.Code, KORVEX_SLAVE_CUT_REFUSED);
    EXPECT_EQ(s.Telegrams, 2);
    EXPECT_EQ(s.Refusal, KORVEX_REFUSED_CHECKSUM);
    EXPECT_STREQ(s.Text, "cut: the answer to the request for telegram 3 was refused (checksum; 2 telegrams read)");
}

// A reception towards a gateway that never answers: running while it waits, then not
// confirmed, and the file written all the same.
TEST_F(Diagnostics, ScanThatRunsThenEnds) {
    TempDir dir;
    const std::u16string file = dir.U16("scan.xml");
    ASSERT_EQ(Init_Scan(), 1);
    ASSERT_EQ(Start_Scan_Wireless(Wireless_Start(10201, file.c_str())), 1);
    TScanOutcome o{};
    o.Size = sizeof o;
    // Asked straight after the start, which works because the silent gateway keeps the scan
    // waiting.
    ASSERT_EQ(Get_Scan_Outcome(KORVEX_KIND_WIRELESS, &o), 1);
    EXPECT_EQ(o.Ended, KORVEX_ENDED_RUNNING);
    EXPECT_EQ(o.Result_File, KORVEX_FILE_PENDING);
    while (In_Scan(nullptr) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The outcome and the file's state must be final once In_Scan stops returning 1. The structure
    // can be reused as it is, because the first call left Size at sizeof o.
    ASSERT_EQ(Get_Scan_Outcome(KORVEX_KIND_WIRELESS, &o), 1);
    EXPECT_EQ(o.Ended, KORVEX_ENDED_NOT_CONFIRMED);
    EXPECT_EQ(o.Gateway_Restored, KORVEX_RESTORE_NOT_CONFIRMED);
    EXPECT_EQ(o.Restore_Attempts, 3);
    EXPECT_EQ(o.Result_File, KORVEX_FILE_WRITTEN);
    // 1 enable command + 3 closing attempts = 4 requests, and as none is answered, Timeouts is 4
    // as well.
    EXPECT_EQ(o.Requests_Sent, 4u) << "the enable command and three closing commands";
    EXPECT_EQ(o.Timeouts, 4u);
    EXPECT_STREQ(o.Text,
                 "the gateway at 127.0.0.254 did not confirm configuration mode: check its address and that it is on; "
                 "it did not confirm leaving configuration mode");
    TScanOutcome wired{};
    wired.Size = sizeof wired;
    ASSERT_EQ(Get_Scan_Outcome(KORVEX_KIND_WIRED, &wired), 1);
    EXPECT_EQ(wired.Ended, KORVEX_ENDED_NONE) << "each kind has its own";
}

}  // namespace
