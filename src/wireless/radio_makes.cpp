// The radio module makes the gateway may carry, by its answer to the type query. A new
// make is its dialogue class, in a file of its own, and one row here.
#include <array>
#include <cstddef>
#include <utility>

#include "wireless/radio_dialogue.h"
#include "wireless/radiocrafts_dialogue.h"
#include "wireless/telit_dialogue.h"
#include "wireless/wireless_scan.h"

namespace korvex::wireless {

namespace {

template <class Dialogue>
std::unique_ptr<IRadioDialogue> Make() {
    return std::make_unique<Dialogue>();
}

// The gateway's type answer, the dialogue, its states (declared next to its state enumeration).
constexpr std::array Makes = {
    TRadioMake{"\n\rTELIT\n\r", Make<TTelitDialogue>, Telit_States},
    TRadioMake{"\n\rRADIOCRAFTS\n\r", Make<TRadioCraftsDialogue>, RadioCrafts_States},
};

// ---- the rule of radio_dialogue.h (TStateRange), checked row by row --------------------------
// Each row's states run from First to Last within 4..499, clear of the machine's own (0-3, the
// gateway dialogue; 500-503, the end phase, which the machine steps before it asks the make),
// and share no number with another row's; and no two rows give the same type answer. A row
// that breaks it stops the build here with what to do; the compiler's note "in instantiation
// of Row_Keeps_The_Rule<N>" names the row, counted from 0 (of two rows that clash, the first).

static_assert(Make_States_From == Type_Query_Wait + 1 && Make_States_To == End - 1,
              "the machine's own states have changed: move Make_States_From and Make_States_To "
              "(radio_dialogue.h) to the numbers between its gateway dialogue and its end phase");

constexpr bool Apart(TStateRange a, TStateRange b) { return a.Last < b.First || b.Last < a.First; }

template <size_t Row>
constexpr bool Apart_From_Later_Rows() {
    for (size_t other = Row + 1; other < Makes.size(); ++other)
        if (!Apart(Makes[Row].States, Makes[other].States)) return false;
    return true;
}

template <size_t Row>
constexpr bool Answer_Of_Its_Own() {
    for (size_t other = Row + 1; other < Makes.size(); ++other)
        if (Makes[Row].Type_Answer == Makes[other].Type_Answer) return false;
    return true;
}

template <size_t Row>
constexpr bool Row_Keeps_The_Rule() {
    constexpr TStateRange states = Makes[Row].States;
    static_assert(states.First <= states.Last,
                  "a radio make's TStateRange runs from its first state to its last: put them in that order");
    static_assert(states.First >= Make_States_From && states.Last <= Make_States_To,
                  "a radio make's states reach into the machine's own (0-3, the gateway dialogue; 500-503, the "
                  "end phase): number the make's state enumeration within 4..499 and name that range in its row");
    static_assert(Apart_From_Later_Rows<Row>(),
                  "two radio makes share state numbers: give the new make's state enumeration a block of its own "
                  "within 4..499 that no other row's TStateRange touches, and name that range in its row");
    static_assert(Answer_Of_Its_Own<Row>(),
                  "two radio makes have the same type answer: the gateway's answer must name one make only");
    return true;
}

template <size_t... Rows>
constexpr bool Every_Row_Keeps_The_Rule(std::index_sequence<Rows...>) {
    return (Row_Keeps_The_Rule<Rows>() && ...);
}
static_assert(Every_Row_Keeps_The_Rule(std::make_index_sequence<Makes.size()>{}));

}  // namespace

std::span<const TRadioMake> Radio_Makes() { return Makes; }

}  // namespace korvex::wireless
