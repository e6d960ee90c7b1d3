// Every exchange of both makes' set-up and key loading answered wrongly: with garbage, with
// an answer cut short, with the module's error text, not at all, and with the right answer
// only after the time-out. The exchanges are not listed by hand: a healthy run of each make
// is stepped once and every datagram it sends becomes a row, so the table follows the
// dialogues as they are.
//
// A wrong answer to an exchange the machine judges ends the scan through the end phase with
// that exchange named (phase, datagram number, waiting state, the answer or none); an
// exchange the make's dialogue takes whatever comes (a Radiocrafts setting list or position
// byte, the 58 that resumes reception) goes on to a reception that starts as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "unit/wireless/wireless_rig.h"

namespace korvex::wireless_test {
namespace {

using engine::TEnded;
using engine::TPhase;

// How a waiting state takes its answer, and what a healthy module answers there.
enum class Judged {
    Ok_Text,       // "OK\r" and nothing else
    Prompt,        // one 0x3E
    Table_Dump,    // 256 bytes of memory and 0x3E
    Prompt_First,  // anything that starts with 0x3E (a healthy module sends 3E 00 here)
    Optional,      // whatever comes, or nothing: a healthy module stays silent
    Not_Awaited,   // the machine moves on without looking
};

enum class Fault { Garbage, Short, Error_Text, Silence, Delayed };

const char *Fault_Name(Fault f) {
    switch (f) {
        case Fault::Garbage: return "Garbage";
        case Fault::Short: return "Short";
        case Fault::Error_Text: return "ErrorText";
        case Fault::Silence: return "Silence";
        case Fault::Delayed: return "AfterTheTimeOut";
    }
    return "";
}

struct Wait_Rule {
    int32_t state;
    Judged judged;
    const char *label;
};

// The Radiocrafts waiting states. Each Telit exchange takes "OK\r" only and is named after
// its command.
const Wait_Rule RadioCrafts_Waits[] = {
    {wireless::RadioCrafts_Setup + 1, Judged::Prompt, "Config00"},
    {wireless::RadioCrafts_Table_Dump + 1, Judged::Table_Dump, "MemoryRead30"},
    {wireless::RadioCrafts_Memory + 1, Judged::Prompt, "MemoryWrite4D"},
    {wireless::RadioCrafts_Setting_List + 1, Judged::Optional, "SettingList"},
    {wireless::RadioCrafts_Memory_End + 1, Judged::Prompt, "MemoryEndFF"},
    {wireless::RadioCrafts_Erase_Wait, Judged::Prompt, "Clear42"},
    {wireless::RadioCrafts_Erase_Position_Wait, Judged::Optional, "ClearPosition"},
    {wireless::RadioCrafts_Erase_Entry_Wait, Judged::Prompt_First, "ClearEntry"},
    {wireless::RadioCrafts_Resume_Sent, Judged::Not_Awaited, "Resume58"},
    {wireless::RadioCrafts_Key + 1, Judged::Prompt, "Config00"},
    {403, Judged::Prompt, "Identity42"},
    {405, Judged::Optional, "IdentityPosition"},
    {407, Judged::Prompt_First, "IdentityEntry"},
    {409, Judged::Prompt, "Key4B"},
    {411, Judged::Optional, "KeyPosition"},
    {413, Judged::Prompt_First, "KeyEntry"},
    {415, Judged::Prompt, "Flags41"},
    {417, Judged::Optional, "FlagsPosition"},
    {wireless::RadioCrafts_Key_Last + 1, Judged::Prompt, "Flags0040"},
};

const Wait_Rule *RadioCrafts_Wait(int32_t state) {
    for (const Wait_Rule &w : RadioCrafts_Waits)
        if (w.state == state) return &w;
    return nullptr;
}

// One datagram of the set-up or of the key loading, as a healthy run sent it.
struct Exchange {
    Make make = Make::Telit;
    TPhase phase = TPhase::Module_Setup;
    int index = 0;           // within its phase, from 0
    int32_t datagram = 0;    // the scan's datagram number, from 1 (the gateway's two first)
    int32_t wait_state = 0;  // the state that judges its answer
    Judged judged = Judged::Ok_Text;
    std::string label;
};

const uint8_t Test_Key[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                              0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

int32_t Receive_State(Make make) {
    return make == Make::Telit ? int32_t{wireless::Telit_Receive} : int32_t{wireless::RadioCrafts_Receive};
}

Bytes Error_Text(Make make) { return B(make == Make::Telit ? "ERROR\r" : "ERROR"); }

// What a healthy module answers; empty where it answers nothing.
Bytes Usual_Answer(Judged j) {
    switch (j) {
        case Judged::Ok_Text: return Ok;
        case Judged::Prompt: return Prompt;
        case Judged::Table_Dump: return Rig::Table_Dump();
        case Judged::Prompt_First: return {0x3E, 0x00};
        case Judged::Optional:
        case Judged::Not_Awaited: return {};
    }
    return {};
}

// The answer a fault gives instead; `none` when it gives none.
Bytes Faulty_Answer(Make make, Judged j, Fault f, bool &none) {
    none = false;
    const Bytes usual = Usual_Answer(j);
    switch (f) {
        case Fault::Garbage: return {0x00, 0xFF, 0x13, 0x37};
        case Fault::Short:
            // The usual answer less its last byte (for a prompt, an empty datagram); a single
            // 00 where none is due.
            return usual.empty() ? Bytes{0x00} : Bytes(usual.begin(), usual.end() - 1);
        case Fault::Error_Text: return Error_Text(make);
        case Fault::Silence: none = true; return {};
        case Fault::Delayed: return usual.empty() ? Prompt : usual;  // a stray prompt where none is due
    }
    return {};
}

void Answer_Healthy(Rig &rig, Judged j) {
    if (j == Judged::Optional) {
        rig.fe.clock.Advance(static_cast<uint32_t>(rig.e.Link().TimeOut_Calc()) + 1);
    } else if (j != Judged::Not_Awaited) {
        rig.Reply(Usual_Answer(j));
    }
}

std::string Telit_Label(const Bytes &sent) {
    const std::string text(sent.begin(), sent.end());
    if (text == "+++") return "Escape";
    std::string label;
    for (char c : text.substr(0, text.find('='))) {
        if (std::isalnum(static_cast<unsigned char>(c))) label += c;
    }
    return label;
}

// One phase of a scan: steps until the machine receives or has begun its end phase. Each
// datagram it sends is noted and handed to `answer`; false when the bound is reached first.
using Answerer = std::function<void(Rig &, const Exchange &)>;

bool Run_Phase(Rig &rig, Make make, TPhase phase, std::vector<Exchange> &sent, const Answerer &answer) {
    int index = 0;
    int clearing = 0;  // the Radiocrafts table position being cleared
    for (int step = 0; step < 2000; ++step) {
        const size_t before = rig.Sent_Count();
        rig.Step();
        if (rig.Sent_Count() > before) {
            Exchange x;
            x.make = make;
            x.phase = phase;
            x.index = index++;
            x.datagram = static_cast<int32_t>(rig.Sent_Count());
            x.wait_state = rig.State();
            if (make == Make::Telit) {
                x.label = Telit_Label(rig.Last_Sent().bytes);
            } else {
                const Wait_Rule *w = RadioCrafts_Wait(x.wait_state);
                if (w == nullptr) return false;  // a state this table does not know
                x.judged = w->judged;
                x.label = w->label;
                if (x.wait_state == wireless::RadioCrafts_Erase_Wait) ++clearing;
                if (x.label.rfind("Clear", 0) == 0) {
                    char at[16];
                    std::snprintf(at, sizeof at, "_P%02d", clearing);
                    x.label += at;
                }
            }
            sent.push_back(x);
            answer(rig, x);
        }
        if (rig.State() == Receive_State(make) || rig.State() >= wireless::End) return true;
    }
    return false;
}

// From the start to a reception, then a key handed in for a meter of the list.
void Prepare(Rig &rig, Make make) { rig.Gateway_Preparation(Type_Answer(make)); }
bool Hand_In_Key(Rig &rig) {
    const int32_t meter = rig.Add_Meter(0x2C2D, 0x12345678, 0x1B, 0x07);
    return rig.e.Insert_Wireless_Key(meter, Test_Key);
}

// Every exchange of a make, from one healthy run: its set-up, then a key loading.
std::vector<Exchange> Healthy_Exchanges(Make make) {
    std::vector<Exchange> sent;
    const Answerer healthy = [](Rig &r, const Exchange &x) { Answer_Healthy(r, x.judged); };
    Rig rig;
    Prepare(rig, make);
    if (!Run_Phase(rig, make, TPhase::Module_Setup, sent, healthy) || rig.State() != Receive_State(make)) return {};
    if (!Hand_In_Key(rig)) return {};
    if (!Run_Phase(rig, make, TPhase::Key_Loading, sent, healthy) || rig.State() != Receive_State(make)) return {};
    return sent;
}

struct Answer_Case {
    Exchange x;
    Fault fault;
};

std::vector<Answer_Case> All_Cases() {
    std::vector<Answer_Case> cases;
    for (Make make : {Make::Telit, Make::RadioCrafts})
        for (const Exchange &x : Healthy_Exchanges(make))
            for (Fault f : {Fault::Garbage, Fault::Short, Fault::Error_Text, Fault::Silence, Fault::Delayed})
                cases.push_back({x, f});
    return cases;
}

std::string Case_Name(const Answer_Case &c) {
    char index[16];
    std::snprintf(index, sizeof index, "%03d", c.x.index + 1);
    return std::string(c.x.make == Make::Telit ? "Telit" : "Radiocrafts") +
           (c.x.phase == TPhase::Module_Setup ? "_SetUp_" : "_KeyLoading_") + index + "_" + c.x.label + "_" +
           Fault_Name(c.fault);
}

// Whether the machine takes the faulty answer and goes on.
bool Goes_On(const Answer_Case &c) {
    if (c.x.judged == Judged::Optional || c.x.judged == Judged::Not_Awaited) return true;
    // 3E 00 cut short is still a prompt first.
    return c.x.judged == Judged::Prompt_First && c.fault == Fault::Short;
}

// The end phase to its end, the closing command confirmed; false at the bound.
bool Finish(Rig &rig) {
    for (int step = 0; step < 20 && rig.e.In_Scan(); ++step) {
        const size_t before = rig.Sent_Count();
        rig.Step();
        if (rig.Sent_Count() > before && rig.Last_Sent().Text() == "Korvex_Disable_Configuration_Mode")
            rig.Reply(B("\n\rConfiguration_Mode Disabled!\n\r"));
    }
    return !rig.e.In_Scan();
}

TEST(SetUpAnswers, TheTableCoversEveryExchangeOfBothMakes) {
    const std::vector<Exchange> telit = Healthy_Exchanges(Make::Telit);
    const std::vector<Exchange> radiocrafts = Healthy_Exchanges(Make::RadioCrafts);
    const auto in = [](const std::vector<Exchange> &v, TPhase p) {
        return std::count_if(v.begin(), v.end(), [p](const Exchange &x) { return x.phase == p; });
    };
    // Telit mode 5: "+++", ATR, fourteen registers, ATO; "+++", eight identity registers,
    // sixteen key bytes, ATS460, ATO.
    EXPECT_EQ(in(telit, TPhase::Module_Setup), 17);
    EXPECT_EQ(in(telit, TPhase::Key_Loading), 1 + 8 + 16 + 1 + 1);
    // Radiocrafts: 00, 30, 4D, the setting list, FF, three datagrams for each of positions 1
    // to 63, 58; and 00, three commands (42, 4B, 41) each with the position and its data, 58.
    EXPECT_EQ(in(radiocrafts, TPhase::Module_Setup), 5 + 3 * 63 + 1);
    EXPECT_EQ(in(radiocrafts, TPhase::Key_Loading), 1 + 3 * 3 + 1);
    EXPECT_EQ(All_Cases().size(), 5 * (telit.size() + radiocrafts.size()));
}

// One case: the machine driven to its exchange, given the faulty answer and stepped on.
void Check_Answer_Case(const Answer_Case &c) {
    const Make make = c.x.make;
    Rig rig;
    Prepare(rig, make);
    std::vector<Exchange> sent;
    bool faulted = false;
    bool none = false;
    const Bytes faulty = Faulty_Answer(make, c.x.judged, c.fault, none);
    const Answerer answer = [&](Rig &r, const Exchange &x) {
        if (x.phase != c.x.phase || x.index != c.x.index) return Answer_Healthy(r, x.judged);
        faulted = true;
        ASSERT_EQ(x.datagram, c.x.datagram);
        ASSERT_EQ(x.wait_state, c.x.wait_state);
        if (c.fault == Fault::Silence || c.fault == Fault::Delayed)
            r.fe.clock.Advance(static_cast<uint32_t>(r.e.Link().TimeOut_Calc()) + 1);
        if (!none) r.Reply(faulty);
    };
    ASSERT_TRUE(Run_Phase(rig, make, TPhase::Module_Setup, sent, answer)) << "the set-up hung";
    if (c.x.phase == TPhase::Key_Loading) {
        ASSERT_EQ(rig.State(), Receive_State(make));
        ASSERT_TRUE(Hand_In_Key(rig));
        ASSERT_TRUE(Run_Phase(rig, make, TPhase::Key_Loading, sent, answer)) << "the key loading hung";
    }
    ASSERT_TRUE(faulted);

    const engine::TScanEnd ending = rig.w.Ending();
    if (Goes_On(c)) {
        EXPECT_EQ(rig.State(), Receive_State(make));
        EXPECT_TRUE(rig.Receiving());
        EXPECT_EQ(ending.Ended, TEnded::Running);
        EXPECT_EQ(rig.Result(), 1);
        rig.e.Stop_Scan();
        ASSERT_TRUE(Finish(rig)) << "the end phase did not end";
        const engine::TScanEnd end = rig.e.Wireless_Outcome().Snapshot();
        EXPECT_EQ(end.Ended, TEnded::Stopped);
        EXPECT_EQ(end.Failed.Phase, TPhase::None);
        EXPECT_EQ(end.Restore, engine::TRestore::Confirmed);
        return;
    }

    // The failing step itself begins the end phase.
    EXPECT_GE(rig.State(), wireless::End);
    EXPECT_LE(rig.State(), wireless::Done);
    EXPECT_EQ(rig.Result(), 2);
    EXPECT_EQ(ending.Ended, TEnded::Radio_Setup);
    EXPECT_EQ(ending.Failed.Phase, c.x.phase);
    EXPECT_EQ(ending.Failed.Exchange, c.x.datagram);
    EXPECT_EQ(ending.Failed.State, c.x.wait_state);
    ASSERT_TRUE(Finish(rig)) << "the end phase did not end";
    const engine::TScanEnd end = rig.e.Wireless_Outcome().Snapshot();
    EXPECT_EQ(end.Ended, TEnded::Radio_Setup);
    EXPECT_EQ(end.Failed.Phase, ending.Failed.Phase);
    EXPECT_EQ(end.Failed.Exchange, ending.Failed.Exchange);
    EXPECT_EQ(end.Failed.State, ending.Failed.State);
    EXPECT_EQ(end.Failed.Answer_Length, ending.Failed.Answer_Length);
    EXPECT_EQ(end.Failed.Answer, ending.Failed.Answer);
    EXPECT_EQ(end.Restore, engine::TRestore::Confirmed);

    // The answer refused, or none when none came in time.
    const bool in_time = c.fault != Fault::Silence && c.fault != Fault::Delayed;
    if (!in_time) {
        EXPECT_EQ(end.Failed.Answer_Length, -1);
        return;
    }
    ASSERT_EQ(end.Failed.Answer_Length, static_cast<int32_t>(faulty.size()));
    const size_t kept = std::min<size_t>(faulty.size(), end.Failed.Answer.size());
    EXPECT_TRUE(std::equal(faulty.begin(), faulty.begin() + kept, end.Failed.Answer.begin()));
}

// Every exchange of a make in every way, one case after the other in one test: 1250 cases
// of microseconds each, which as tests of their own would each start a process.
TEST(SetUpAnswer, EveryTelitExchangeEndsWithTheExchangeNamedOrGoesOn) {
    for (const Answer_Case &c : All_Cases()) {
        if (c.x.make != Make::Telit) continue;
        SCOPED_TRACE(Case_Name(c));
        Check_Answer_Case(c);
    }
}

TEST(SetUpAnswer, EveryRadiocraftsExchangeEndsWithTheExchangeNamedOrGoesOn) {
    for (const Answer_Case &c : All_Cases()) {
        if (c.x.make != Make::RadioCrafts) continue;
        SCOPED_TRACE(Case_Name(c));
        Check_Answer_Case(c);
    }
}

}  // namespace
}  // namespace korvex::wireless_test
