// The wireless scan state machine and the module dialogues, stepped pass by pass on the
// fake clock and socket: every byte sent, every skip, every failure and the end phase.
#include <functional>
#include <iterator>
#include <stdexcept>

#include "wireless/radio_exchange.h"
#include "wireless_rig.h"

namespace korvex::wireless_test {
namespace {

// ---- Telit set-up -------------------------------------------------------------------------

struct TelitCase {
    // Serves as the suffix of the generated test's name, so it must be unique within the table and
    // made of letters and digits.
    const char *name;
    int32_t mode;
    int32_t channel;
};

class TelitSetup : public ::testing::TestWithParam<TelitCase> {};

// Walks the whole Telit set-up for one mode and channel. Each expected text must be the next thing
// sent, so an extra, missing or reordered command fails at its own exchange and not only at the
// end.
TEST_P(TelitSetup, SendsEachRegisterOnceAndReceivesAfterATO) {
    const TelitCase c = GetParam();
    Rig rig(c.mode, c.channel);
    rig.Gateway_Preparation(B("\n\rTELIT\n\r"));
    ASSERT_NE(rig.Telit(), nullptr);
    EXPECT_EQ(rig.w.Dialogue()->Name(), "Telit");
    std::vector<int32_t> visited;
    for (const std::string &text : Rig::Telit_Setup_Texts(c.mode, c.channel)) {
        // The state is noted before the exchange, so the list holds the state each command is sent
        // from. The count below relies on this to tell a skipped register from a visited one.
        visited.push_back(rig.State());
        EXPECT_FALSE(rig.Receiving());
        rig.Exchange(B(text), Ok);
    }
    EXPECT_EQ(rig.State(), wireless::Telit_Receive);
    EXPECT_TRUE(rig.Receiving());
    EXPECT_EQ(rig.Result(), 1);
    // In modes 15 and 17 the three registers 421, 442 and 454 must not be visited at all. In the
    // other modes of the table each is visited exactly once, so a repeated write fails just as a
    // missing one does.
    const bool skipped = c.mode == 15 || c.mode == 17;
    for (int32_t s : {wireless::Telit_Register_421, wireless::Telit_Register_442, wireless::Telit_Register_454})
        EXPECT_EQ(std::count(visited.begin(), visited.end(), s), skipped ? 0 : 1) << "state " << s;
    // Reception: the step does nothing, for as long as the host wants.
    for (int i = 0; i < 5; ++i) rig.Expect_Quiet_Step();
    EXPECT_EQ(rig.State(), wireless::Telit_Receive);
}

// Modes 5, 11 and 1 take the full register list, and 15 and 17 the shortened one. The last two
// rows keep mode 5 and vary only the channel, to cover zero and a negative number.
INSTANTIATE_TEST_SUITE_P(Modes, TelitSetup,
                         ::testing::Values(TelitCase{"Mode5WritesAllRegisters", 5, 1},
                                           TelitCase{"Mode11WritesAllRegisters", 11, 2},
                                           TelitCase{"Mode1WritesAllRegisters", 1, 3},
                                           TelitCase{"Mode15SkipsThree", 15, 4}, TelitCase{"Mode17SkipsThree", 17, 5},
                                           TelitCase{"ChannelZeroIsDigitZero", 5, 0},
                                           TelitCase{"NegativeChannelKeepsItsSign", 5, -3}),
                         [](const auto &info) { return std::string(info.param.name); });

// With the remote option on, 10000 ms are added to the 1000 ms that this exchange has otherwise,
// which gives the 11000 ms checked here.
TEST(WirelessGateway, EveryTimeOutIsTheExchangesOwnPlusRemote) {
    Rig rig(5, 1, /*remote_timeout=*/true);
    rig.Expect_Send(B("Korvex_Enable_Configuration_Mode"));
    EXPECT_EQ(rig.e.Link().TimeOut_Calc(), 11000);
    // 40 ms have passed with the step; the deadline is the send + 11000 ms.
    rig.fe.clock.Advance(11000 - 40);
    // The send took one 40 ms step, so 40 + 10960 = 11000 ms have gone by when this pass looks at
    // the clock. Expiry needs a strictly later time, so the next pass, at 11040 ms, is the first
    // to fail.
    rig.Expect_Quiet_Step();
    EXPECT_EQ(rig.State(), wireless::Config_On_Wait) << "at the deadline the time-out has not yet expired";
    rig.Step();
    EXPECT_EQ(rig.State(), wireless::End);
    EXPECT_EQ(rig.Result(), 2);
}

// ---- Radiocrafts set-up ----------------------------------------------------------------------

struct RadioCraftsModeCase {
    const char *name;
    int32_t mode;
};

class RadioCraftsSetup : public ::testing::TestWithParam<RadioCraftsModeCase> {};

// A scan that gives out table positions 1 to 39 (one key loaded, 38 meters refused during
// the loading keep theirs) and is then stopped, so that the next scan follows it.
void Use_40_Positions_And_Stop(Rig &rig, int32_t mode) {
    // Stays a void function because the ASSERT macros return from it. A fatal failure in here ends
    // only this helper, and the calling test runs on.
    rig.RadioCrafts_To_Reception(mode);
    const uint8_t key[16] = {0x01};
    for (int32_t i = 0; i < 39; ++i) {
        const int32_t meter = rig.Add_Meter(0x1111, i, 1, 7);
        // Only the first insert is accepted, since it starts the key loading and no pass runs in
        // between to finish it. The other 38 are refused but still use up a position each, so the
        // counter goes from 1 to 1 + 39 = 40.
        EXPECT_EQ(rig.e.Insert_Wireless_Key(meter, key), i == 0);
    }
    ASSERT_EQ(rig.RadioCrafts()->Positions_Used(), 40);
    rig.e.Stop_Scan();
    // Runs the end phase to its close. The gateway's confirmation is given as soon as the scan
    // waits for it, so the bound of ten passes is enough and no time-out is needed.
    for (int pass = 0; pass < 10 && rig.e.In_Scan(); ++pass) {
        rig.Step();
        if (rig.State() == wireless::End_Wait) rig.Reply(B("\n\rConfiguration_Mode Disabled!\n\r"));
    }
    ASSERT_FALSE(rig.e.In_Scan());
    // The same rig and engine start again, so whatever the first scan left behind is still there
    // when the second set-up begins. That is what the caller wants to test.
    ASSERT_TRUE(rig.e.Start_Scan_Wireless(Scan_Options(mode, 1, false, nullptr), "gateway"));
}

TEST_P(RadioCraftsSetup, ClearsPositions1To63AndReceivesAfter58) {
    Rig rig(GetParam().mode);
    Use_40_Positions_And_Stop(rig, GetParam().mode);  // an earlier scan: the set-up starts again at 1
    rig.RadioCrafts_To_Reception(GetParam().mode);
    ASSERT_NE(rig.RadioCrafts(), nullptr);
    EXPECT_EQ(rig.w.Dialogue()->Name(), "Radiocrafts");
    // The earlier scan left this counter at 40. Back at 1, it shows that the set-up resets it, so
    // that new keys are not placed behind positions the clearing has just emptied.
    EXPECT_EQ(rig.RadioCrafts()->Positions_Used(), 1);
    EXPECT_EQ(rig.RadioCrafts()->Erase_Position(), 63);
    EXPECT_EQ(rig.Result(), 1);
    rig.Expect_Quiet_Step();
    EXPECT_EQ(rig.State(), wireless::RadioCrafts_Receive);
}

INSTANTIATE_TEST_SUITE_P(Modes, RadioCraftsSetup,
                         ::testing::Values(RadioCraftsModeCase{"Mode5Is01", 5}, RadioCraftsModeCase{"Mode11Is0A", 11},
                                           RadioCraftsModeCase{"Mode15Is11", 15}, RadioCraftsModeCase{"Mode17Is10", 17},
                                           RadioCraftsModeCase{"Mode1Is03", 1}, RadioCraftsModeCase{"OtherIs03", 7}),
                         [](const auto &info) { return std::string(info.param.name); });

// The setting list is an exchange that may go unanswered: its time-out moves the scan on and
// leaves the result at 1, where most other exchanges would end the scan with 2. A plain TEST can
// share the fixture's name because the parameterised tests are registered with the prefix Modes.
TEST(RadioCraftsSetup, SettingListWaitEndsWithItsTimeOut) {
    Rig rig;
    rig.Gateway_Preparation(B("\n\rRADIOCRAFTS\n\r"));
    rig.Exchange({0x00}, Prompt);
    rig.Exchange({0x30}, Rig::Table_Dump());
    rig.Exchange({0x4D}, Prompt);
    rig.Expect_Send(Rig::Setting_List(5));
    EXPECT_EQ(rig.e.Link().TimeOut_Calc(), 500);
    // 40 + 460 = 500 ms, exactly the deadline. The first pass therefore still finds the scan in
    // the waiting state, one above the sending state, and the second, 40 ms later, moves on.
    rig.fe.clock.Advance(500 - 40);
    rig.Expect_Quiet_Step();
    EXPECT_EQ(rig.State(), wireless::RadioCrafts_Setting_List + 1);
    rig.Expect_Quiet_Step();
    EXPECT_EQ(rig.State(), wireless::RadioCrafts_Memory_End);
    EXPECT_EQ(rig.Result(), 1);
}

TEST(RadioCraftsSetup, PositionByteNeedsNoAnswerButTakesOne) {
    Rig rig;
    rig.Gateway_Preparation(B("\n\rRADIOCRAFTS\n\r"));
    rig.Exchange({0x00}, Prompt);
    rig.Exchange({0x30}, Rig::Table_Dump());
    rig.Exchange({0x4D}, Prompt);
    // The answer is deliberately not the prompt. The set-up goes on all the same, so the setting
    // list takes any answer as well as none.
    rig.Exchange(Rig::Setting_List(5), B("x"));
    rig.Exchange({0xFF}, Prompt);
    rig.Exchange({0x42}, Prompt);
    // After the prompt for 0x42 the dialogue uses one pass without sending. The position byte goes
    // out only in the pass after it.
    rig.Expect_Quiet_Step();
    rig.Expect_Send({0x01});
    EXPECT_EQ(rig.e.Link().TimeOut_Calc(), 100);
    rig.Reply({0x15});  // whatever the module says
    rig.Expect_Quiet_Step();
    EXPECT_EQ(rig.State(), wireless::RadioCrafts_Erase_Entry);
}

// ---- failures: a wrong answer or a time-out in an exchange that is not optional ----------------

struct FailureCase {
    // One row is one exchange that must fail. The rig is driven up to it, the expected bytes must
    // go out, and then the answer or the silence is judged.
    const char *name;
    std::function<void(Rig &)> before;  // drives the scan to the exchange
    Bytes sent;
    Bytes answer;  // empty: no answer, the time-out expires
};

// Leaves the scan just before the ATS400 command, so that the next pass sends it. The two
// exchanges before it have to succeed, or the case would fail at the wrong place.
void Telit_Until_Register_400(Rig &rig) {
    rig.Gateway_Preparation(B("\n\rTELIT\n\r"));
    rig.Exchange(B("+++"), Ok);
    rig.Exchange(B("ATR\r"), Ok);
}
void RadioCrafts_Start(Rig &rig) { rig.Gateway_Preparation(B("\n\rRADIOCRAFTS\n\r")); }
// Stops after the prompt for 0xFF, so that 0x42, the command that starts the clearing, is the next
// byte sent.
void RadioCrafts_Until_Clearing(Rig &rig) {
    RadioCrafts_Start(rig);
    rig.Exchange({0x00}, Prompt);
    rig.Exchange({0x30}, Rig::Table_Dump());
    rig.Exchange({0x4D}, Prompt);
    rig.Exchange(Rig::Setting_List(5), Prompt);
    rig.Exchange({0xFF}, Prompt);
}

// Gives n bytes that are zero except for the last. n must be at least 1, since back() on an empty
// vector is undefined.
Bytes Sized(size_t n, uint8_t last) {
    Bytes b(n, 0x00);
    b.back() = last;
    return b;
}

// The wrong answers are near misses that break one condition at a time: a missing trailing CR, an
// added line feed, lower case, a doubled prompt. The two table dumps work the same way: 258 bytes
// with the right last byte fail on length, and 257 bytes ending in 0x3F fail on the last byte.
const FailureCase Failure_Cases[] = {
    {"ConfigurationModeWithoutTrailingCR", [](Rig &) {}, B("Korvex_Enable_Configuration_Mode"),
     B("\n\rConfiguration_Mode Enabled!\n")},
    {"ConfigurationModeNoAnswer", [](Rig &) {}, B("Korvex_Enable_Configuration_Mode"), {}},
    {"TypeQueryThirdMake",
     [](Rig &r) { r.Exchange(B("Korvex_Enable_Configuration_Mode"), B("\n\rConfiguration_Mode Enabled!\n\r")); },
     B("Korvex_Type_Radio_Module"), B("\n\rOTHER\n\r")},
    {"TypeQueryLowerCase",
     [](Rig &r) { r.Exchange(B("Korvex_Enable_Configuration_Mode"), B("\n\rConfiguration_Mode Enabled!\n\r")); },
     B("Korvex_Type_Radio_Module"), B("\n\rtelit\n\r")},
    {"TelitOkWithLineFeed", Telit_Until_Register_400, B("ATS400=5\r"), B("OK\r\n")},
    {"TelitOkInLowerCase", Telit_Until_Register_400, B("ATS400=5\r"), B("ok\r")},
    {"TelitNoAnswer", Telit_Until_Register_400, B("ATS400=5\r"), {}},
    {"RadioCraftsPromptWithBlankAfterReset", RadioCrafts_Start, {0x00}, {0x3E, 0x20}},
    {"RadioCraftsDumpOf258Bytes",
     [](Rig &r) {
         RadioCrafts_Start(r);
         r.Exchange({0x00}, Prompt);
     },
     {0x30},
     Sized(258, 0x3E)},
    {"RadioCraftsDumpNotEndingInPrompt",
     [](Rig &r) {
         RadioCrafts_Start(r);
         r.Exchange({0x00}, Prompt);
     },
     {0x30},
     Sized(257, 0x3F)},
    {"RadioCraftsClearingCommandTwoPrompts", RadioCrafts_Until_Clearing, {0x42}, {0x3E, 0x3E}},
    {"RadioCraftsEmptyEntryWithoutPrompt",
     [](Rig &r) {
         RadioCrafts_Until_Clearing(r);
         r.Exchange({0x42}, Prompt);
         r.Expect_Quiet_Step();
         // The position byte is left to time out after its 100 ms, which counts as passed. The
         // failure under test is therefore the one of the eight zero bytes that follow.
         r.Unanswered({0x01}, 100);
     },
     Bytes(8, 0x00),
     {0x20, 0x3E}},
};

class ExchangeFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ExchangeFailure, SetsResult2AndStillLeavesConfigurationMode) {
    const FailureCase &c = GetParam();
    Rig rig;
    c.before(rig);
    rig.Expect_Send(c.sent);
    if (c.answer.empty()) {
        // 1001 ms on top of the 40 ms of the sending step lies past the 1000 ms deadline, so the
        // next pass finds the exchange expired.
        rig.fe.clock.Advance(1001);
    } else {
        rig.Reply(c.answer);
    }
    rig.Step();
    // The result is set in the same pass that judges the answer, before the end phase has sent
    // anything.
    EXPECT_EQ(rig.Result(), 2);
    rig.Expect_End_Phase_Begins();
    rig.Reply(B("\n\rConfiguration_Mode Disabled!\n\r"));
    rig.Expect_Quiet_Step();
    // The confirmation only brings the scan to Done. It takes this further pass to end the scan
    // and release the socket.
    rig.Step();
    EXPECT_EQ(rig.State(), wireless::Done);
    EXPECT_FALSE(rig.e.In_Scan());
    EXPECT_FALSE(rig.fe.socket->active);
    // Checked again at the end because a confirmed closing must not turn a failed scan back into a
    // good one.
    EXPECT_EQ(rig.Result(), 2);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExchangeFailure, ::testing::ValuesIn(Failure_Cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The right answer is already waiting when the pass runs, yet the scan fails: an expired time-out
// outweighs an answer that has not been looked at in time.
TEST(ExchangeFailure, MatchingAnswerFailsWhenTheTimeOutHasAlreadyExpired) {
    Rig rig;
    rig.Expect_Send(B("Korvex_Enable_Configuration_Mode"));
    rig.Reply(B("\n\rConfiguration_Mode Enabled!\n\r"));
    rig.fe.clock.Advance(1001);
    rig.Step();
    EXPECT_EQ(rig.Result(), 2);
    EXPECT_EQ(rig.State(), wireless::End);
}

// The counterpart of the case above. At exactly 1000 ms the deadline is not yet passed, so the
// same answer still counts and the scan goes on to the type query.
TEST(ExchangeFailure, AnswerBeforeTheDeadlinePasses) {
    Rig rig;
    rig.Expect_Send(B("Korvex_Enable_Configuration_Mode"));
    rig.fe.clock.Advance(1000 - 40);  // exactly at the deadline
    rig.Reply(B("\n\rConfiguration_Mode Enabled!\n\r"));
    rig.Step();
    EXPECT_EQ(rig.State(), wireless::Type_Query);
}

TEST(ExchangeFailure, TelegramDuringKeyLoadingEndsTheScan) {
    Rig rig;
    rig.Telit_To_Reception();
    const int32_t meter = rig.Add_Meter(0x2C2D, 0x12345678, 1, 7);
    const uint8_t key[16] = {};
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(meter, key));
    rig.Expect_Send(B("+++"));
    // A meter's telegram comes in before the module's answer: it is judged as the answer.
    Bytes telegram = {0x0B, 0x44, 0x2D, 0x2C, 0x78, 0x56, 0x34, 0x12, 0x01, 0x07, 0x7A, 0x00, 0x00, 0x00};
    // The telegram is well formed: its length byte 0x0B is 11, and 11 + 3 = 14 bytes is what a
    // Telit module delivers in reception. Only the exchange in progress turns it into a wrong
    // answer.
    rig.Reply(telegram);
    rig.Step();
    EXPECT_EQ(rig.Result(), 2);
    EXPECT_EQ(rig.State(), wireless::End);
}

// ---- stop, abort and the end phase --------------------------------------------------------------

TEST(WirelessEndPhase, StopBeforeTheGatewayAnsweredStillLeavesConfigurationMode) {
    Rig rig;
    rig.Expect_Send(B("Korvex_Enable_Configuration_Mode"));
    rig.e.Stop_Scan();
    // One pass takes the stop flag, clears it and runs through End to End_Send without sending.
    // The closing command follows in the next pass.
    rig.Expect_Quiet_Step();  // End in the same call
    EXPECT_EQ(rig.State(), wireless::End_Send);
    EXPECT_FALSE(rig.e.Flags().FStopScan);
    rig.Expect_Send(B("Korvex_Disable_Configuration_Mode"));
    EXPECT_EQ(rig.Result(), 1);
}

TEST(WirelessEndPhase, StopDuringReceptionClosesOnConfirmation) {
    Rig rig;
    rig.Telit_To_Reception();
    rig.e.Stop_Scan();
    rig.Expect_Quiet_Step();
    EXPECT_FALSE(rig.Receiving());
    rig.Expect_Send(B("Korvex_Disable_Configuration_Mode"));
    rig.Reply(B("\n\rConfiguration_Mode Disabled!\n\r"));
    rig.Expect_Quiet_Step();
    EXPECT_EQ(rig.State(), wireless::Done);
    // Done still counts as being in the scan. A host that waits for In_Scan() to turn false sees
    // it one pass after the confirmation.
    EXPECT_TRUE(rig.e.In_Scan());
    rig.Expect_Quiet_Step();
    EXPECT_FALSE(rig.e.In_Scan());
    EXPECT_FALSE(rig.fe.socket->active);
    EXPECT_EQ(rig.Result(), 1);
    EXPECT_EQ(rig.State(), wireless::Done);
}

// Abort has a flag of its own, but it is used up in the same way and leads to the same closing
// command.
TEST(WirelessEndPhase, AbortIsTheSameAsStop) {
    Rig rig;
    rig.RadioCrafts_To_Reception();
    rig.e.Abort_Scan();
    rig.Expect_Quiet_Step();
    EXPECT_FALSE(rig.e.Flags().FAbortScan);
    rig.Expect_Send(B("Korvex_Disable_Configuration_Mode"));
}

// Each round is one send, one pass of waiting and one pass that finds the time-out expired. The
// pass after an expiry only returns to End_Send, so sending again takes another pass.
TEST(WirelessEndPhase, SilentGatewayGetsExactlyThreeAttempts) {
    Rig rig;
    rig.Telit_To_Reception();
    rig.e.Stop_Scan();
    rig.Expect_Quiet_Step();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        rig.Expect_Send(B("Korvex_Disable_Configuration_Mode"));
        EXPECT_EQ(rig.w.Count_Disable_Analyzer(), attempt);
        rig.Expect_Quiet_Step();  // waiting, not yet expired
        EXPECT_EQ(rig.State(), wireless::End_Wait);
        rig.fe.clock.Advance(1001);
        rig.Expect_Quiet_Step();  // expired: back to End_Send
        EXPECT_EQ(rig.State(), wireless::End_Send);
    }
    // After the third expiry the state is End_Send once more, but with three attempts counted this
    // pass goes to Done and sends nothing.
    rig.Expect_Quiet_Step();
    EXPECT_EQ(rig.State(), wireless::Done);
    rig.Expect_Quiet_Step();
    EXPECT_FALSE(rig.e.In_Scan());
    // A gateway that never confirms the closing does not make the scan a failure; the result stays
    // as reception left it.
    EXPECT_EQ(rig.Result(), 1);
}

TEST(WirelessEndPhase, WrongClosingAnswerRepeatsTheCommandAtOnce) {
    Rig rig;
    // The stop comes before the first pass, so the enabling command is never sent. The end phase
    // still sends the closing command.
    rig.e.Stop_Scan();
    rig.Expect_Quiet_Step();
    rig.Exchange(B("Korvex_Disable_Configuration_Mode"), B("\n\rConfiguration_Mode Enabled!\n\r"));
    // The wrong answer returns the scan to End_Send without waiting for the time-out, and the
    // repeated command can then succeed.
    EXPECT_EQ(rig.State(), wireless::End_Send);
    rig.Exchange(B("Korvex_Disable_Configuration_Mode"), B("\n\rConfiguration_Mode Disabled!\n\r"));
    EXPECT_EQ(rig.State(), wireless::Done);
}

TEST(WirelessEndPhase, StopDuringTheEndPhaseRestartsItWithThreeFreshAttempts) {
    Rig rig;
    rig.e.Stop_Scan();
    rig.Expect_Quiet_Step();
    // Uses up two of the three attempts. If the count were carried over the abort, only one
    // closing command would follow and not the three expected below.
    for (int i = 0; i < 2; ++i) {
        rig.Expect_Send(B("Korvex_Disable_Configuration_Mode"));
        rig.fe.clock.Advance(1001);
        rig.Expect_Quiet_Step();
    }
    rig.e.Abort_Scan();
    rig.Expect_Quiet_Step();
    EXPECT_EQ(rig.w.Count_Disable_Analyzer(), 0);
    size_t closing = 0;
    while (rig.e.In_Scan()) {
        const size_t before = rig.Sent_Count();
        // The number of datagrams sent is compared around each pass, so passes that only wait or
        // expire add nothing. The clock then jumps past the time-out, which lets each wait end on
        // the next pass.
        rig.Step();
        closing += rig.Sent_Count() - before;
        rig.fe.clock.Advance(1001);
        // Leaves the loop if the closing command goes on being sent without end.
        ASSERT_LT(closing, 10u);
    }
    EXPECT_EQ(closing, 3u);
}

// ---- every make of the table (Make_Rows, wireless_rig.h): the contract ----------------------------

// The library's row of a make, by its type answer; null when there is none.
const wireless::TRadioMake *Library_Row(const Bytes &type_answer) {
    // Returns a pointer to the element itself, not to a copy, so the result can be used only as
    // long as the table that Radio_Makes() gives out exists.
    for (const wireless::TRadioMake &m : wireless::Radio_Makes())
        if (B(m.Type_Answer) == type_answer) return &m;
    return nullptr;
}

// MakeContract runs over the test table alone, so a make added only to the library would go
// untested. The comparison of sizes catches that, and the lookup catches a row whose type answer
// matches no make.
TEST(RadioMakes, EveryMakeOfTheLibraryHasItsRowInTheTestTable) {
    EXPECT_EQ(wireless::Radio_Makes().size(), std::size(Make_Rows));
    for (const MakeRow &row : Make_Rows) EXPECT_NE(Library_Row(row.type_answer), nullptr) << row.name;
}

// Steps until the dialogue receives, answering every datagram as a healthy module does, and
// notes each state on the way; false in the end phase or at the bound.
bool Run_To_Reception(Rig &rig, const MakeRow &row, int32_t receive_state, std::vector<int32_t> &states) {
    // The bound turns a dialogue that never reaches reception into a failed test instead of an
    // endless loop.
    for (int step = 0; step < 2000; ++step) {
        const size_t before = rig.Sent_Count();
        rig.Step();
        states.push_back(rig.State());
        // Only a pass that sent something gets an answer. The row is asked with the state after
        // the send, and when it gives no value the exchange is left to its time-out.
        if (rig.Sent_Count() > before)
            if (const std::optional<Bytes> answer = row.answer(rig.State(), rig.Last_Sent().bytes)) rig.Reply(*answer);
        if (rig.State() == receive_state) return true;
        // Relies on the states of the end phase being numbered from End upwards, above those of
        // the makes.
        if (rig.State() >= wireless::End) return false;
    }
    return false;
}

class MakeContract : public ::testing::TestWithParam<MakeRow> {};

TEST_P(MakeContract, SetUpAndKeyLoadingKeepToTheMakesOwnStates) {
    const MakeRow &row = GetParam();
    const wireless::TRadioMake *make = Library_Row(row.type_answer);
    ASSERT_NE(make, nullptr);
    // Both ends of the range belong to the make.
    const auto own = [&](int32_t s) { return s >= make->States.First && s <= make->States.Last; };
    Rig rig;
    rig.Gateway_Preparation(row.type_answer);
    const wireless::IRadioDialogue *dialogue = rig.w.Dialogue();
    ASSERT_NE(dialogue, nullptr);
    EXPECT_EQ(dialogue->Name(), row.name);
    EXPECT_EQ(rig.State(), dialogue->Setup_State());
    for (int32_t s : {dialogue->Setup_State(), dialogue->Receive_State(), dialogue->Key_State()})
        EXPECT_TRUE(own(s)) << "state " << s;

    // Shared by both runs below, so the final loop checks the states of the set-up and of the key
    // loading together.
    std::vector<int32_t> states;
    ASSERT_TRUE(Run_To_Reception(rig, row, dialogue->Receive_State(), states)) << "state " << rig.State();
    EXPECT_TRUE(rig.Receiving());
    const uint8_t key[16] = {0x01};
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(rig.Add_Meter(0x2C2D, 0x12345678, 0x1B, 0x07), key));
    // Inserting the key changes the state at once, without a pass. The second run therefore starts
    // outside reception and cannot succeed before the loading has been stepped through.
    EXPECT_EQ(rig.State(), dialogue->Key_State());
    ASSERT_TRUE(Run_To_Reception(rig, row, dialogue->Receive_State(), states)) << "state " << rig.State();
    EXPECT_TRUE(rig.Receiving());
    EXPECT_EQ(rig.Result(), 1);
    for (int32_t s : states) EXPECT_TRUE(own(s)) << "state " << s << " lies outside the make's range";
}

INSTANTIATE_TEST_SUITE_P(Table, MakeContract, ::testing::ValuesIn(Make_Rows),
                         [](const auto &info) { return std::string(info.param.name); });

// The refused states are one from before a dialogue is chosen, one of another make and the start
// of the end phase. An exchange bound to the Telit range must throw for each of them, in all three
// calls that take a next state.
TEST(MakeContract, AnExchangeRefusesAStateOutsideTheMakesRange) {
    Rig rig;
    rig.Telit_To_Reception();
    const size_t sent = rig.Sent_Count();
    wireless::TRadioExchange exchange(rig.w, wireless::Telit_States);
    for (int32_t foreign :
         {int32_t{wireless::Type_Query}, int32_t{wireless::RadioCrafts_Setup}, int32_t{wireless::End}}) {
        EXPECT_THROW(exchange.Go_To(foreign), std::logic_error) << foreign;
        EXPECT_THROW(exchange.Send_Text("+++", wireless::TimeOut_Normal, foreign), std::logic_error) << foreign;
        EXPECT_THROW(exchange.Advance(wireless::TVerdict::Passed, foreign), std::logic_error) << foreign;
    }
    // The state and the number of datagrams are unchanged, so the range is checked before anything
    // is sent or moved. A check made after the send would pass the throws above but fail here.
    EXPECT_EQ(rig.State(), wireless::Telit_Receive);
    EXPECT_EQ(rig.Sent_Count(), sent) << "nothing is sent for a refused state";
}

}  // namespace
}  // namespace korvex::wireless_test
