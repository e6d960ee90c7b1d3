// Keys handed in during reception: when they are accepted or refused, and the two
// key-loading dialogues byte for byte, back to reception.
#include "wireless_rig.h"

namespace korvex::wireless_test {
namespace {

// Plays the module's side while a key is loaded and checks what is sent, which state follows and
// what the meter and the reception hold. An accepted key moves the machine out of reception at
// once; the dialogue then runs command by command, and its last command brings reception back. A
// wrong answer to a judged command ends the scan with result 2. Until reception is back a further
// key is refused, so tests that hand in several finish one loading before the next.
const uint8_t Key_A[16] = {0x0A, 0x00, 0xFF, 0x10, 0x01, 0x02, 0x03, 0x04,
                           0x05, 0x06, 0x07, 0x08, 0x09, 0x64, 0xC8, 0x7F};
const uint8_t Key_B[16] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                           0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};

// The index must be valid, as operator[] does not check it and a negative one becomes huge. The
// list is read without its lock, which suits these tests because they run no second thread.
TSlave_wMBus &Meter(Rig &rig, int32_t index) { return *rig.fe.lists.Wireless.Items[static_cast<size_t>(index)]; }

// Numbers go out low byte first: 0x1234 gives 52 and 18, and 0xA1B2C3D4 gives 212, 195, 178, 161.
// The address is negative as int32_t, so this also shows that the sign does not disturb its bytes.
TEST(TelitKeyLoading, SendsIdentityThenKeyBytesInDecimalAndResumes) {
    Rig rig;
    rig.Telit_To_Reception();
    // Manufacturer 0x1234, address 0xA1B2C3D4, version 0x1B, type 0x07.
    const int32_t meter = rig.Add_Meter(0x1234, static_cast<int32_t>(0xA1B2C3D4u), 0x1B, 0x07);
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(meter, Key_A));
    EXPECT_EQ(rig.State(), wireless::Telit_Key);
    rig.Exchange(B("+++"), Ok);
    EXPECT_FALSE(rig.Receiving());
    for (const char *text : {"ATS461=52\r", "ATS462=18\r", "ATS463=212\r", "ATS464=195\r", "ATS465=178\r",
                             "ATS466=161\r", "ATS467=27\r", "ATS468=7\r"})
        rig.Exchange(B(text), Ok);
    EXPECT_EQ(rig.Telit()->Next_Key_Byte(), 0);
    for (const char *text : {"ATS470=10\r", "ATS471=0\r", "ATS472=255\r", "ATS473=16\r", "ATS474=1\r", "ATS475=2\r",
                             "ATS476=3\r", "ATS477=4\r", "ATS478=5\r", "ATS479=6\r", "ATS480=7\r", "ATS481=8\r",
                             "ATS482=9\r", "ATS483=100\r", "ATS484=200\r", "ATS485=127\r"})
        rig.Exchange(B(text), Ok);
    EXPECT_EQ(rig.Telit()->Next_Key_Byte(), 16);
    rig.Exchange(B("ATS460=5\r"), Ok);
    // The counter must be back at 0 after the closing register, or the next key would not start at
    // its first byte.
    EXPECT_EQ(rig.Telit()->Next_Key_Byte(), 0);
    rig.Exchange(B("ATO\r"), Ok);
    EXPECT_EQ(rig.State(), wireless::Telit_Receive);
    EXPECT_TRUE(rig.Receiving());
    EXPECT_EQ(rig.Result(), 1);
}

TEST(TelitKeyLoading, WrongAnswerToAKeyByteEndsTheScan) {
    Rig rig;
    rig.Telit_To_Reception();
    const int32_t meter = rig.Add_Meter(1, 2, 3, 4);
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(meter, Key_A));
    rig.Exchange(B("+++"), Ok);
    // Answers the eight identity registers unchecked, to reach the first key byte, where the error
    // is given.
    for (int r = 461; r <= 468; ++r) rig.Step(), rig.Reply(Ok), rig.Step();
    rig.Exchange(B("ATS470=10\r"), B("ERROR\r"));
    EXPECT_EQ(rig.Result(), 2);
    rig.Expect_End_Phase_Begins();
}

TEST(RadioCraftsKeyLoading, WritesIdentityKeyAndFlagsAtTheMetersPosition) {
    Rig rig;
    rig.RadioCrafts_To_Reception();
    rig.Add_Meter(0x0101, 0x01010101, 1, 1);
    const int32_t meter = rig.Add_Meter(0x1234, static_cast<int32_t>(0xA1B2C3D4u), 0x1B, 0x07);
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(meter, Key_B));
    // Positions follow the order in which keys come, not the list: this meter has index 1 because
    // of the one before it, and gets position 1 as the first with a key. Positions_Used is then 2,
    // one more than the meters placed.
    EXPECT_EQ(Meter(rig, meter).RadioCrafts_Ind_Tab_Decript, 1);
    EXPECT_EQ(rig.RadioCrafts()->Positions_Used(), 2);
    EXPECT_EQ(rig.State(), wireless::RadioCrafts_Key);
    rig.Exchange({0x00}, Prompt);
    EXPECT_FALSE(rig.Receiving());
    rig.Exchange({0x42}, Prompt);
    rig.Unanswered({0x01}, 100);
    // Address first, then manufacturer, version, type; an answer that starts with a prompt.
    rig.Exchange({0xD4, 0xC3, 0xB2, 0xA1, 0x34, 0x12, 0x1B, 0x07}, {0x3E, 0x20});
    rig.Exchange({0x4B}, Prompt);
    // The position byte is not judged: silence is taken above and a stray "?" here, and the
    // dialogue goes on both times.
    rig.Exchange({0x01}, B("?"));
    rig.Exchange(Bytes(Key_B, Key_B + 16), {0x3E, 0x0D, 0x0A});
    rig.Exchange({0x41}, Prompt);
    rig.Unanswered({0x01}, 100);
    rig.Exchange({0x00, 0x40}, Prompt);
    EXPECT_EQ(rig.State(), wireless::RadioCrafts_Resume);
    rig.Expect_Send({0x58});
    rig.Expect_Quiet_Step();
    EXPECT_EQ(rig.State(), wireless::RadioCrafts_Receive);
    EXPECT_TRUE(rig.Receiving());
    EXPECT_EQ(rig.Result(), 1);
}

TEST(RadioCraftsKeyLoading, IdentityAnsweredWithoutPromptEndsTheScan) {
    Rig rig;
    rig.RadioCrafts_To_Reception();
    const int32_t meter = rig.Add_Meter(0x1234, 0x11223344, 1, 7);
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(meter, Key_B));
    rig.Exchange({0x00}, Prompt);
    rig.Exchange({0x42}, Prompt);
    rig.Unanswered({0x01}, 100);
    // An answer that does not start with 3E is refused, whatever follows.
    rig.Exchange({0x44, 0x33, 0x22, 0x11, 0x34, 0x12, 0x01, 0x07}, B("ERR"));
    EXPECT_EQ(rig.Result(), 2);
    rig.Expect_End_Phase_Begins();
}

// ---- acceptance and refusal ----------------------------------------------------------------------

TEST(InsertWirelessKey, RefusedOutsideReceptionAndChangesNothing) {
    Rig rig;
    rig.Gateway_Preparation(B("\n\rTELIT\n\r"));
    rig.Exchange(B("+++"), Ok);
    const int32_t meter = rig.Add_Meter(1, 2, 3, 4);
    const int32_t state = rig.State();
    EXPECT_FALSE(rig.e.Insert_Wireless_Key(meter, Key_A));
    EXPECT_EQ(rig.State(), state);
    EXPECT_FALSE(Meter(rig, meter).Enable_Key);
    // Byte 0 is compared because Key_A starts with 0x0A; its second byte is 0 and would look
    // unchanged even after a copy.
    EXPECT_EQ(Meter(rig, meter).Key[0], 0);
    EXPECT_EQ(rig.w.Wireless_Key()[0], 0);
}

TEST(InsertWirelessKey, RefusedForAnIndexOutsideTheList) {
    Rig rig;
    rig.Telit_To_Reception();
    rig.Add_Meter(1, 2, 3, 4);
    EXPECT_FALSE(rig.e.Insert_Wireless_Key(-1, Key_A));
    EXPECT_FALSE(rig.e.Insert_Wireless_Key(1, Key_A));
    EXPECT_EQ(rig.State(), wireless::Telit_Receive);
}

TEST(InsertWirelessKey, KeyDuringLoadingIsRefusedAndAcceptedOnceReceptionResumed) {
    Rig rig;
    rig.Telit_To_Reception();
    const int32_t first = rig.Add_Meter(1, 2, 3, 4);
    const int32_t second = rig.Add_Meter(5, 6, 7, 8);
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(first, Key_A));
    rig.Exchange(B("+++"), Ok);
    EXPECT_FALSE(rig.e.Insert_Wireless_Key(second, Key_B));
    EXPECT_EQ(rig.w.Wireless_Key_Index(), first);
    EXPECT_EQ(rig.w.Wireless_Key()[0], Key_A[0]);
    EXPECT_FALSE(Meter(rig, second).Enable_Key);
    // Each pass sends, answers and takes the answer. The ASSERT inside also stops the loop when
    // the dialogue fails, as reception would then not come back.
    while (rig.State() != wireless::Telit_Receive) {
        rig.Step();
        rig.Reply(Ok);
        rig.Step();
        ASSERT_EQ(rig.Result(), 1);
    }
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(second, Key_B));
    EXPECT_EQ(rig.w.Wireless_Key_Index(), second);
    EXPECT_TRUE(Meter(rig, second).Enable_Key);
    EXPECT_EQ(rig.State(), wireless::Telit_Key);
}

TEST(InsertWirelessKey, RefusedOnceAStopHasBegunTheEndPhase) {
    Rig rig;
    rig.Telit_To_Reception();
    const int32_t meter = rig.Add_Meter(1, 2, 3, 4);
    rig.e.Stop_Scan();
    // The stop takes effect in this step, which moves the machine into the end phase.
    rig.Step();
    EXPECT_FALSE(rig.e.Insert_Wireless_Key(meter, Key_A));
    EXPECT_EQ(rig.State(), wireless::End_Send);
}

TEST(InsertWirelessKey, SameMeterAgainReplacesTheKeyAtTheSamePosition) {
    Rig rig;
    rig.RadioCrafts_To_Reception();
    const int32_t meter = rig.Add_Meter(1, 2, 3, 4);
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(meter, Key_A));
    rig.RadioCrafts_Key_Loaded();
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(meter, Key_B));
    // A meter that has a position keeps it: still 1, with Positions_Used still 2, while both
    // copies of the key change.
    EXPECT_EQ(Meter(rig, meter).RadioCrafts_Ind_Tab_Decript, 1);
    EXPECT_EQ(rig.RadioCrafts()->Positions_Used(), 2);
    EXPECT_EQ(Meter(rig, meter).Key[0], Key_B[0]);
    EXPECT_EQ(rig.w.Wireless_Key()[15], Key_B[15]);
}

TEST(InsertWirelessKey, RadioCraftsTableHolds64MetersAndRefusesThe65th) {
    Rig rig;
    rig.RadioCrafts_To_Reception();
    for (int32_t i = 0; i < 65; ++i) rig.Add_Meter(0x1111, i, 1, 7);
    // Meter i gets position i + 1, so indices 0 to 63 fill positions 1 to 64. Each loading is
    // finished before the next key, which would otherwise be refused for that reason and not for a
    // full table.
    for (int32_t i = 0; i < 64; ++i) {
        ASSERT_TRUE(rig.e.Insert_Wireless_Key(i, Key_A)) << i;
        EXPECT_EQ(Meter(rig, i).RadioCrafts_Ind_Tab_Decript, i + 1);
        rig.RadioCrafts_Key_Loaded();
    }
    EXPECT_FALSE(rig.e.Insert_Wireless_Key(64, Key_A));
    EXPECT_EQ(Meter(rig, 64).RadioCrafts_Ind_Tab_Decript, -1);
    EXPECT_FALSE(Meter(rig, 64).Enable_Key);
    EXPECT_EQ(rig.State(), wireless::RadioCrafts_Receive);
}

TEST(InsertWirelessKey, RadioCraftsMeterRefusedDuringLoadingKeepsItsPosition) {
    Rig rig;
    rig.RadioCrafts_To_Reception();
    const int32_t first = rig.Add_Meter(1, 2, 3, 4);
    const int32_t second = rig.Add_Meter(5, 6, 7, 8);
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(first, Key_A));
    EXPECT_FALSE(rig.e.Insert_Wireless_Key(second, Key_B));  // loading of the first goes on
    // The refused meter has its position already, though its key was not taken. The later attempt
    // must reuse 2 rather than take 3, so two meters leave Positions_Used at 3.
    EXPECT_EQ(Meter(rig, second).RadioCrafts_Ind_Tab_Decript, 2);
    EXPECT_EQ(rig.w.Wireless_Key_Index(), first);
    rig.RadioCrafts_Key_Loaded();
    ASSERT_TRUE(rig.e.Insert_Wireless_Key(second, Key_B));
    EXPECT_EQ(Meter(rig, second).RadioCrafts_Ind_Tab_Decript, 2);
    EXPECT_EQ(rig.RadioCrafts()->Positions_Used(), 3);
}

}  // namespace
}  // namespace korvex::wireless_test
