// The radio module makes the gateway may carry, by its answer to the type query. A new
// make is one dialogue class and one row here.
#include <array>

#include "wireless/radio_dialogue.h"
#include "wireless/radiocrafts_dialogue.h"
#include "wireless/telit_dialogue.h"

namespace korvex::wireless {

namespace {

template <class Dialogue>
std::unique_ptr<IRadioDialogue> Make() {
    return std::make_unique<Dialogue>();
}

constexpr std::array<TRadioMake, 2> Makes = {{
    {"\n\rTELIT\n\r", Make<TTelitDialogue>},
    {"\n\rRADIOCRAFTS\n\r", Make<TRadioCraftsDialogue>},
}};

}  // namespace

std::span<const TRadioMake> Radio_Makes() { return Makes; }

}  // namespace korvex::wireless
