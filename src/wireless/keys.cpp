// Insert_Wireless_Key: a meter key handed in by the host during reception. The key goes
// into the meter's record (for the decoder and the configuration file) and the state
// machine leaves reception to load it into the radio module.
#include <algorithm>
#include <mutex>

#include "engine/engine.h"
#include "wireless/wireless_dialogue.h"

namespace korvex {

bool TMBusScanDecode::Insert_Wireless_Key(int32_t Index, const uint8_t Key[16]) {
    // The state machine holds Step_Lock for its whole step, so the test of the reception
    // state and the move to key loading happen between two steps, never inside one. Lock
    // order everywhere: answer buffer, Step_Lock, wireless list.
    std::lock_guard<std::mutex> step_lock(Step_Lock);
    std::lock_guard<std::mutex> list_lock(Lists.Wireless.Lock);
    auto &items = Lists.Wireless.Items;
    if (Index < 0 || static_cast<size_t>(Index) >= items.size()) return false;
    TSlave_wMBus &slave = *items[static_cast<size_t>(Index)];

    // A Radiocrafts module keeps keys in a table of 64 positions; a meter keeps the
    // position it is given for the rest of the scan, even when this key is refused below.
    if (RadioModule == rmRadioCrafts && slave.RadioCrafts_Ind_Tab_Decript <= 0) {
        if (Index_RadioCrafts_Position_Used >= 65) return false;
        slave.RadioCrafts_Ind_Tab_Decript = Index_RadioCrafts_Position_Used++;
    }

    const int32_t state = Step_Scan;
    if (state != wireless::St_Telit_Receive && state != wireless::St_RC_Receive) return false;

    // The key is in place before the state changes, so the loading and the decoder see it.
    std::copy(Key, Key + 16, Wireless_Key);
    std::copy(Key, Key + 16, slave.Key);
    slave.Enable_Key = true;
    Wireless_Key_Index = Index;
    Step_Scan = state == wireless::St_Telit_Receive ? wireless::St_Telit_Key : wireless::St_RC_Key;
    return true;
}

}  // namespace korvex
