// The radio module makes the gateway may carry, by its answer to the type query. A new
// make is one dialogue class and one row here.
#include <array>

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

constexpr std::array<TRadioMake, 2> Makes = {{
    {"\n\rTELIT\n\r", Make<TTelitDialogue>, Telit_States},
    {"\n\rRADIOCRAFTS\n\r", Make<TRadioCraftsDialogue>, RadioCrafts_States},
}};

// The states of every make lie apart from the machine's and from each other's: a state
// number belongs to one dialogue only.
constexpr bool Apart(TStateRange a, TStateRange b) { return a.Last < b.First || b.Last < a.First; }
constexpr TStateRange Machine_States[] = {{Config_On, Type_Query_Wait}, {End, Done}};

constexpr bool States_Apart() {
    for (size_t i = 0; i < Makes.size(); ++i) {
        if (Makes[i].States.First > Makes[i].States.Last) return false;
        for (const TStateRange &machine : Machine_States)
            if (!Apart(Makes[i].States, machine)) return false;
        for (size_t j = i + 1; j < Makes.size(); ++j)
            if (!Apart(Makes[i].States, Makes[j].States)) return false;
    }
    return true;
}
static_assert(States_Apart(),
              "a radio make's states overlap the machine's (0-3, 500-503) or another make's: give the new "
              "make's state enumeration a range of its own and its TStateRange in the row");

}  // namespace

std::span<const TRadioMake> Radio_Makes() { return Makes; }

}  // namespace korvex::wireless
