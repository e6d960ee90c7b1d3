// Why a radio meter is or is not decoded (each telegram's judgement, a key handed in and the
// telegram after it), and how a reception tells its end: the failed exchange of a set-up
// with its answer, the gateway that never leaves configuration mode, the counters.
#include <gtest/gtest.h>

#include <algorithm>

#include "unit/wireless/telegram_support.h"
#include "unit/wireless/wireless_rig.h"
#include "wireless/telegram_layout.h"

namespace korvex::wireless_test {
namespace {

using engine::TEnded;
using engine::TPhase;
using engine::TRestore;
using D = TRadioDetail;
using V = TRadioVerdict;

// Feeds hand-built telegrams to the decoder and to a simulated reception, then checks the
// diagnosis kept for the meter and the outcome kept for the scan. The table rows go through a
// DecoderRig, once or, with a key, twice. The later tests drive a Rig by hand: a step sends a
// command, the test supplies an answer or lets the time-out pass, and the next step judges it.
// Order matters there, since a key is accepted during reception and judged by a later telegram.
const std::string Sixteen = "11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 01";  // no 2F 2F: still encrypted

struct JudgeCase {
    const char *name;
    std::string after_link;  // CI and what follows it
    bool key_given;
    V verdict;
    D detail;
    int security_mode;  // -1: none
    int records;        // the filler records (one per 2F) included
};

class Judgement : public ::testing::TestWithParam<JudgeCase> {};

// Through the whole way of a telegram into its record, as the receive thread takes it.
TEST_P(Judgement, OfOneTelegram) {
    const JudgeCase &c = GetParam();
    DecoderRig d;
    d.Feed_Telit(With_L(Cat(Link_Layer(), Hex(c.after_link))));
    // Even a telegram that cannot be decoded must make an entry, because index 0 is used below for
    // the key and the diagnosis.
    ASSERT_EQ(d.Count(), 1u);
    // A key is judged by the telegram after it, so the same one is fed again. It finds the
    // existing entry, hence Telegrams is 2 for these rows and 1 for the others.
    if (c.key_given) {
        d.Give_Key(0, Bytes(16, 0x42));
        d.Feed_Telit(With_L(Cat(Link_Layer(), Hex(c.after_link))));
    }
    const TRadioDiagnosis &g = d.Slave(0).Diagnosis;
    EXPECT_EQ(g.Verdict, c.verdict) << Radio_Diagnosis_Text(g);
    EXPECT_EQ(g.Detail, c.detail) << Radio_Diagnosis_Text(g);
    EXPECT_EQ(g.Security_Mode, c.security_mode);
    EXPECT_EQ(g.Records, c.records);
    EXPECT_EQ(g.Telegrams, c.key_given ? 2u : 1u);
    // Verdict alone is not enough here: both cut telegrams are Incomplete, but the one that ends
    // inside its second record had its first record read, so Cripted is false, while the one
    // without a configuration word keeps it true.
    EXPECT_EQ(d.Slave(0).Cripted, c.verdict != V::Decoded && c.detail != D::Record_Cut)
        << "Cripted as before: false once the block was decoded, if only up to a cut record";
}

// Fillers count one by one: the block decrypted by the module has 2 leading 2F, one data record
// and 8 trailing 2F, hence 11 records. The security mode comes from the second byte of the
// configuration word, so 10 05 gives 5 and 10 07 gives 7. It stays -1 where no such word is read,
// as with CI 78, so a decoded telegram can have mode 0, 5 or -1.
INSTANTIATE_TEST_SUITE_P(
    Telegrams, Judgement,
    ::testing::Values(
        JudgeCase{"Plain7A", "7A 01 00 00 00 04 13 01 00 00 00", false, V::Decoded, D::None, 0, 1},
        JudgeCase{"Mode5WithoutKey", "7A 01 00 10 05 " + Sixteen, false, V::No_Key, D::None, 5, 0},
        JudgeCase{"Mode5KeyThatDidNotDecrypt", "7A 01 00 10 05 " + Sixteen, true, V::Wrong_Key, D::None, 5, 0},
        JudgeCase{"Mode5DecryptedByTheModule", "7A 01 00 10 05 2F 2F 04 13 01 00 00 00 2F 2F 2F 2F 2F 2F 2F 2F", false,
                  V::Decoded, D::None, 5, 11},
        JudgeCase{"Mode7", "7A 01 00 10 07 " + Sixteen, false, V::Unsupported_Security, D::None, 7, 0},
        JudgeCase{"Mode7EvenWithAKey", "8C 20 01 7A 01 00 10 07 " + Sixteen, true, V::Unsupported_Security, D::None, 7,
                  0},
        JudgeCase{"Ci8CMode5WithoutKey", "8C 20 01 7A 01 00 10 05 " + Sixteen, false, V::No_Key, D::None, 5, 0},
        JudgeCase{"Ci72With2F2F", "72 78563412 2D2C 1B 16 01 00 00 00 2F 2F 04 13 01 00 00 00", false, V::Decoded,
                  D::None, 0, 3},
        JudgeCase{"Ci72Mode0Without2F2F", "72 78563412 2D2C 1B 16 01 00 00 00 04 13 01 00 00 00", false,
                  V::Unsupported_Layout, D::Ci72_Without_Filler, 0, 0},
        JudgeCase{"Ci72Mode5", "72 78563412 2D2C 1B 16 01 00 10 05 " + Sixteen, false, V::No_Key, D::None, 5, 0},
        JudgeCase{"Ci78WithoutTransportHeader", "78 04 13 01 00 00 00", false, V::Unsupported_Layout,
                  D::Ci78_Without_Header, -1, 0},
        JudgeCase{"ExtendedLinkLayerThenCi78", "8D 20 01 00 00 00 00 00 00 78 04 13 01 00 00 00", false, V::Decoded,
                  D::None, -1, 1},
        JudgeCase{"ExtendedLinkLayerEncryptingItself", "8D 20 01 00 00 00 20 AB CD 99 " + Sixteen, false,
                  V::Unsupported_Layout, D::Ell_Encrypted, -1, 0},
        JudgeCase{"ExtendedLinkLayerThenAnotherCi", "8D 20 01 00 00 00 00 00 00 A0 01 02 03", false,
                  V::Unsupported_Layout, D::Inner_Ci, -1, 0},
        JudgeCase{"Ci8F", "8F 20 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 78 04 13", false, V::Unsupported_Layout,
                  D::Ell_Not_Decoded, -1, 0},
        JudgeCase{"ManufacturerCi", "A2 01 02 03 04 05", false, V::Unsupported_Layout, D::Manufacturer_Ci, -1, 0},
        JudgeCase{"OtherCi", "51 01 02 03 04 05", false, V::Unsupported_Layout, D::Other_Ci, -1, 0},
        JudgeCase{"EndsBeforeItsConfigurationWord", "7A 01 00", false, V::Incomplete, D::Headers_Cut, -1, 0},
        JudgeCase{"EndsInsideItsSecondRecord", "7A 01 00 00 00 04 13 01 00 00 00 04 13 01", false, V::Incomplete,
                  D::Record_Cut, 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// One object is reused, so the mode 7 set for the second text is still there for the third, which
// must be built from the detail and the two CI bytes instead.
TEST(Judgement, TextsSayWhatToDo) {
    TRadioDiagnosis d;
    d.Verdict = V::No_Key;
    EXPECT_EQ(Radio_Diagnosis_Text(d), "encrypted (security mode 5) and no key handed in: hand in the meter's key");
    d.Verdict = V::Unsupported_Security;
    d.Security_Mode = 7;
    EXPECT_EQ(Radio_Diagnosis_Text(d),
              "encrypted in security mode 7, which the library does not decrypt (it decrypts mode 5)");
    d.Verdict = V::Unsupported_Layout;
    d.Detail = D::Inner_Ci;
    d.CI = 0x8D;
    d.Inner_CI = 0xA0;
    EXPECT_EQ(Radio_Diagnosis_Text(d),
              "not decoded: CI 0x8D, an extended link layer followed by CI 0xA0, a layout the library does not decode");
}

// ---- a key handed in, then the telegram after it ----

const Bytes Key_Right = Hex("000102030405060708090A0B0C0D0E0F");

// Needs a key that was just accepted. The 25 passes cover 8 identity registers, 16 key bytes and
// one closing register; each pass sends, answers and takes the answer, without checking the text.
// A failed ASSERT returns from this helper, not from the test.
void Load_Telit_Key(Rig &rig) {
    rig.Exchange(B("+++"), Ok);
    for (int i = 0; i < 8 + 16 + 1; ++i) rig.Step(), rig.Reply(Ok), rig.Step();
    rig.Exchange(B("ATO\r"), Ok);
    ASSERT_EQ(rig.State(), wireless::Telit_Receive);
}

TEST(KeyHandedIn, IsPendingUntilTheNextTelegramJudgesIt) {
    Rig rig;
    rig.Telit_To_Reception();
    const Bytes encrypted = With_L(Cat(Link_Layer(), Hex("7A 01 00 10 05 " + Sixteen)));
    const Bytes decrypted =
        With_L(Cat(Link_Layer(), Hex("7A 01 00 10 05 2F 2F 04 13 01 00 00 00 2F 2F 2F 2F 2F 2F 2F 2F")));
    const auto feed = [&](const Bytes &t) {
        const Bytes d = Telit_Datagram(t);
        rig.w.Telegram(d.data(), d.size());
    };
    const auto verdict = [&] { return rig.fe.lists.Wireless.Items.at(0)->Diagnosis.Verdict; };
    feed(encrypted);
    EXPECT_EQ(verdict(), V::No_Key);
    // The wrong key comes first so that the second pass starts from Wrong_Key: a new key must turn
    // that back to Key_Pending until another telegram arrives.
    for (const bool right : {false, true}) {
        ASSERT_TRUE(rig.e.Insert_Wireless_Key(0, Key_Right.data()));
        EXPECT_EQ(verdict(), V::Key_Pending) << "no telegram since the key";
        EXPECT_TRUE(rig.fe.lists.Wireless.Items.at(0)->Diagnosis.Key_Given);
        Load_Telit_Key(rig);
        EXPECT_EQ(verdict(), V::Key_Pending) << "loading it into the module is no telegram";
        // The module decrypts with the right key; with a wrong one the telegram comes as it was.
        feed(right ? decrypted : encrypted);
        EXPECT_EQ(verdict(), right ? V::Decoded : V::Wrong_Key);
    }
}

// Acceptance and verdict are separate: the insertion succeeds for mode 7, yet the verdict must not
// turn to Key_Pending.
TEST(KeyHandedIn, LeavesAVerdictThatNoKeyChanges) {
    Rig rig;
    rig.Telit_To_Reception();
    const Bytes d = Telit_Datagram(With_L(Cat(Link_Layer(), Hex("7A 01 00 10 07 " + Sixteen))));
    rig.w.Telegram(d.data(), d.size());
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(0, Key_Right.data()));
    EXPECT_EQ(rig.fe.lists.Wireless.Items.at(0)->Diagnosis.Verdict, V::Unsupported_Security);
}

// ---- the end of a reception ----

TEST(ReceptionOutcome, ASetUpExchangeThatFailsIsNamedWithItsAnswer) {
    for (const bool silent : {false, true}) {
        Rig rig;
        rig.Gateway_Preparation(Type_Answer(Make::Telit));
        rig.Exchange(B("+++"), Ok);
        rig.Expect_Send(B("ATR\r"));
        if (silent)
            rig.fe.clock.Advance(1001);
        else
            rig.Reply(B("ERROR\r"));
        rig.Step();
        const engine::TScanEnd &end = rig.w.Ending();
        EXPECT_EQ(end.Ended, TEnded::Radio_Setup);
        EXPECT_EQ(end.Failed.Phase, TPhase::Module_Setup);
        EXPECT_EQ(end.Failed.Exchange, 4) << "enable, type query, +++, ATR";
        // Sending and waiting are separate states, so +++ takes offsets 0 and 1, ATR takes 2 and
        // 3, and the failure names the waiting one.
        EXPECT_EQ(end.Failed.State, wireless::Telit_Setup + 3);
        if (silent) {
            // -1 means that no answer came, which keeps silence apart from an empty answer of
            // length 0.
            EXPECT_EQ(end.Failed.Answer_Length, -1);
        } else {
            ASSERT_EQ(end.Failed.Answer_Length, 6);
            EXPECT_TRUE(std::equal(end.Failed.Answer.begin(), end.Failed.Answer.begin() + 6, B("ERROR\r").begin()));
        }
    }
}

TEST(ReceptionOutcome, UnknownModuleIsAFailedTypeQuery) {
    Rig rig;
    rig.Exchange(B("Korvex_Enable_Configuration_Mode"), B("\n\rConfiguration_Mode Enabled!\n\r"));
    rig.Exchange(B("Korvex_Type_Radio_Module"), B("\n\rOTHER\n\r"));
    EXPECT_EQ(rig.w.Ending().Ended, TEnded::Radio_Setup);
    EXPECT_EQ(rig.w.Ending().Failed.Phase, TPhase::Module_Query);
}

// The set-up opens with +++ too, so the command alone cannot tell which dialogue failed; the phase
// has to.
TEST(ReceptionOutcome, AKeyLoadingThatFailsIsNamedAsSuch) {
    Rig rig;
    rig.Telit_To_Reception();
    const int32_t meter = rig.Add_Meter(1, 2, 3, 4);
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(meter, Key_Right.data()));
    rig.Exchange(B("+++"), B("ERROR\r"));
    EXPECT_EQ(rig.w.Ending().Ended, TEnded::Radio_Setup);
    EXPECT_EQ(rig.w.Ending().Failed.Phase, TPhase::Key_Loading);
}

// From a stop to the published outcome; `confirm` answers the closing command at once.
engine::TScanEnd Stop_And_End(Rig &rig, bool confirm) {
    rig.e.Stop_Scan();
    rig.Step();  // 500
    // A confirmed command reaches Done in the first pass. Without an answer the clock is moved
    // past the time-out and the command is sent again, up to three times in all.
    for (int attempt = 0; attempt < 3 && rig.State() != wireless::Done; ++attempt) {
        rig.Step();  // 501
        if (confirm)
            rig.Reply(B("\n\rConfiguration_Mode Disabled!\n\r"));
        else
            rig.fe.clock.Advance(1001);
        rig.Step();  // 502
    }
    if (rig.State() == wireless::End_Send) rig.Step();
    EXPECT_EQ(rig.State(), wireless::Done);
    rig.Step();
    EXPECT_FALSE(rig.e.In_Scan());
    return rig.e.Wireless_Outcome().Snapshot();
}

TEST(ReceptionOutcome, StopWithTheSwitchBackConfirmedOrNot) {
    for (const bool confirm : {true, false}) {
        Rig rig;
        rig.Telit_To_Reception();
        const engine::TScanEnd end = Stop_And_End(rig, confirm);
        // A stop counts as Stopped even when the gateway never confirms; that failure shows in
        // Restore and in the number of attempts.
        EXPECT_EQ(end.Ended, TEnded::Stopped);
        EXPECT_EQ(end.Restore, confirm ? TRestore::Confirmed : TRestore::Not_Confirmed);
        EXPECT_EQ(end.Restore_Attempts, confirm ? 1 : 3);
    }
}

TEST(ReceptionOutcome, TelegramCounters) {
    Rig rig;
    rig.Telit_To_Reception();
    const Bytes plain = Telit_Datagram(With_L(Cat(Link_Layer(), Hex("7A 01 00 00 00 04 13 01 00 00 00"))));
    rig.w.Telegram(plain.data(), plain.size());
    rig.w.Telegram(plain.data(), plain.size() - 1);  // shorter than its L-field says
    // A full list drops a new meter's telegram.
    {
        // The block releases the lock before the next telegram is delivered, because one thread
        // must not lock a std::mutex twice.
        std::lock_guard<std::mutex> lock(rig.fe.lists.Wireless.Lock);
        while (!rig.fe.lists.Wireless.Full()) rig.fe.lists.Wireless.Items.push_back(std::make_unique<TSlave_wMBus>());
    }
    Bytes other = plain;
    // Byte 4 lies behind the L-field, so the length still fits and the telegram is dropped for
    // want of room, not refused for its size.
    other[4] ^= 0x01;  // another identification number
    rig.w.Telegram(other.data(), other.size());
    // Of the three calls the cut one counts under Refused_Length alone; the last counts both as
    // received and as dropped, which makes 2 received.
    const engine::TScanCounters &c = rig.e.Wireless_Outcome().Counters;
    EXPECT_EQ(c.Telegrams_Received, 2u);
    EXPECT_EQ(c.Refused_Length, 1u);
    EXPECT_EQ(c.Telegrams_Dropped, 1u);
}

}  // namespace
}  // namespace korvex::wireless_test
