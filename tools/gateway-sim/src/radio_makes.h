// The radio module makes the simulator can carry. Each make is one class behind MakeDialogue,
// in a file of its own (telit_dialogue.cpp, radiocrafts_dialogue.cpp), and one row of
// kRadioMakes below: its name in scenario files and on the command line, the gateway's answer
// to the type query, and the factory that builds the module as it comes out of the box.
// RadioModule (radio_module.h) runs what every make shares: the configuration-mode session,
// the step runner, the faults, the forwarding of telegrams.
//
// A new make: its value in RadioMake (scenario.h), its dialogue file, its row here.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway_sim/scenario.h"

namespace gwsim {

// One datagram of a make's dialogue: what it must be, and what it does to the module.
struct ModuleStep {
    std::string expected;        // for the error message
    std::function<bool()> skip;  // may be empty
    std::function<bool(const Bytes &)> matches;
    std::function<std::optional<Bytes>(const Bytes &)> apply;  // effect; the answer, if any
    bool secret = false;
};
using Script = std::vector<ModuleStep>;

// What a make's dialogue may change of the module it runs in; the rest of the session is
// RadioModule's own.
class ModuleSession {
public:
    virtual void Set_Mode(int code) = 0;  // the radio mode code set up (5, 11, 15, 17 or 1)
    virtual void Set_Channel(int channel) = 0;
    // A factory reset: no mode, no channel, no set-up completed.
    virtual void Forget_Set_Up() = 0;
    // The dialogue is complete: the module forwards telegrams from now on.
    virtual void Start_Receiving() = 0;

protected:
    ~ModuleSession() = default;
};

class MakeDialogue {
public:
    virtual ~MakeDialogue() = default;

    // ---- the dialogue ----
    // The datagram that opens a dialogue in data mode, its name in an error, its answer.
    virtual bool Is_Entry(const Bytes &d) const = 0;
    virtual std::string Entry_Name() const = 0;
    virtual Bytes Entry_Answer() const = 0;
    // What the module answers to a datagram out of its dialogue, and while it is failed.
    virtual Bytes Error_Answer() const = 0;
    // The datagrams after the entry: a set-up, or (once a set-up was completed) the loading
    // of one meter key. The steps' effects may change the session and this dialogue only.
    virtual Script Setup(ModuleSession &session) = 0;
    virtual Script Key_Loading(ModuleSession &session) = 0;

    // ---- keys ----
    // A datagram whose bytes the module's error message shows by their number only.
    virtual bool Carries_Key(const Bytes &d) const = 0;
    // A datagram the gateway's log masks, judged after the module has handled it (`failed`:
    // the module is failed now).
    virtual bool Log_Masks(const Bytes &d, bool failed) const = 0;
    virtual size_t Keys() const = 0;
    virtual std::optional<Key> Key_For(const Identity &meter) const = 0;

    // ---- reception ----
    // The datagram the module hands the gateway for a telegram (exactly L + 1 bytes) heard at
    // this strength, as the host will read it; nothing for a telegram it cannot frame.
    virtual std::optional<Bytes> Frame(Bytes telegram, int rssi_dbm) const = 0;

    // ---- faults: everything a datagram can change of the make, saved and put back ----
    virtual std::unique_ptr<MakeDialogue> Clone() const = 0;
    virtual void Restore(const MakeDialogue &saved) = 0;
};

// Clone and Restore for a make whose state is its members.
template <class Make>
class CopyableDialogue : public MakeDialogue {
public:
    std::unique_ptr<MakeDialogue> Clone() const override {
        return std::make_unique<Make>(static_cast<const Make &>(*this));
    }
    void Restore(const MakeDialogue &saved) override { static_cast<Make &>(*this) = static_cast<const Make &>(saved); }
};

// ---- the makes' factories, each in its dialogue file ----
std::unique_ptr<MakeDialogue> Telit_Dialogue();
std::unique_ptr<MakeDialogue> RadioCrafts_Dialogue();

// A Telit key register command (ATS470= to ATS485=): the gateway's log shows its register
// and never its value, whichever make the gateway carries.
bool Is_Telit_Key_Register(const Bytes &d);

// ---- the table of makes ----

struct RadioMakeRow {
    RadioMake make;
    const char *name;              // in scenario files ("radio") and for --radio
    std::string_view type_answer;  // the gateway's answer to "Korvex_Type_Radio_Module"
    std::unique_ptr<MakeDialogue> (*dialogue)();
};

inline constexpr std::array kRadioMakes = {
    RadioMakeRow{RadioMake::Telit, "telit", "\n\rTELIT\n\r", Telit_Dialogue},
    RadioMakeRow{RadioMake::RadioCrafts, "radiocrafts", "\n\rRADIOCRAFTS\n\r", RadioCrafts_Dialogue},
};

namespace radio_makes_detail {
constexpr bool Rows_In_Enum_Order() {
    for (size_t i = 0; i < kRadioMakes.size(); ++i)
        if (static_cast<size_t>(kRadioMakes[i].make) != i) return false;
    return true;
}
constexpr bool Names_And_Answers_Differ() {
    for (size_t i = 0; i < kRadioMakes.size(); ++i)
        for (size_t j = i + 1; j < kRadioMakes.size(); ++j)
            if (std::string_view(kRadioMakes[i].name) == kRadioMakes[j].name ||
                kRadioMakes[i].type_answer == kRadioMakes[j].type_answer)
                return false;
    return true;
}
}  // namespace radio_makes_detail

static_assert(radio_makes_detail::Rows_In_Enum_Order(),
              "the table of makes has one row per RadioMake, in the enum's order: add the new make's value to "
              "RadioMake (scenario.h) and its row at the same place in kRadioMakes");
static_assert(radio_makes_detail::Names_And_Answers_Differ(),
              "two radio makes share a name or a type answer: each must name one make only");

// The row of a make; null for a value outside the table.
inline const RadioMakeRow *Find_Radio_Make(RadioMake make) {
    const size_t i = static_cast<size_t>(make);
    return i < kRadioMakes.size() ? &kRadioMakes[i] : nullptr;
}

// The names and the make of a name, from the table (scenario.cpp): for scenario files, the
// tool's choices and the messages that list them ("telit" or "radiocrafts").
// (Parse_Radio_Make and Radio_Make_Names are declared in gateway_sim.h.)
std::string Radio_Make_Choices();

}  // namespace gwsim
