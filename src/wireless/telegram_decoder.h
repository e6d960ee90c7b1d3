// Decode_Wireless_Telegram: a telegram forwarded by the radio module becomes, or refreshes,
// the record of its meter in the wireless slave list. The reception calls it on the UDP
// receive thread; the decode tool and the tests call it directly.
#pragma once

#include <cstdint>

#include "decode/decoder.h"
#include "decode/slave_lists.h"
#include "wireless/radio_dialogue.h"

namespace korvex::wireless {

struct TTelegramOutcome {
    bool Heard = false;         // the telegram carried an identity to file it under
    int32_t Index = -1;         // the record it made or refreshed (to report to the host), or -1
    bool Dropped_Full = false;  // a new meter's telegram dropped: the list is full
};

// Takes the list's lock for the record's update and releases it before returning, so that
// the caller may report to the host. `module` gives the signal strength rule and the make's
// starting values of a new record. Never throws: out of memory loses this telegram (a
// record already made is still reported).
TTelegramOutcome Decode_Wireless_Telegram(TWirelessSlaveList &list, TDecoder &decoder, const IRadioDialogue &module,
                                          const uint8_t *data, int32_t length);

}  // namespace korvex::wireless
