// The dialogues' way into the scan: each call is the scan's own exchange function, with the
// state numbers it is given held to the make's range first.
#include "wireless/radio_exchange.h"

#include <stdexcept>

#include "wireless/wireless_scan.h"

namespace korvex::wireless {

int32_t TRadioExchange::Own(int32_t state) const {
    // A dialogue that names a state outside its range is wrong, not the module: the step
    // fails before anything is sent, and the scan ends through its end phase.
    if (state < own_.First || state > own_.Last) throw std::logic_error("a radio dialogue left its own states");
    return state;
}

int32_t TRadioExchange::Mode() const { return scan_.options_.wMBusMode; }
int32_t TRadioExchange::Channel() const { return scan_.options_.wMBusRadioChannel; }
bool TRadioExchange::Key_Target(TKeyTarget &target) const { return scan_.Key_Target(target); }
const uint8_t *TRadioExchange::Wireless_Key() const { return scan_.Wireless_Key_; }

void TRadioExchange::Send_Text(std::string_view cmd, int32_t timeout_ms, int32_t next_state) {
    scan_.Send_Text(cmd, timeout_ms, Own(next_state));
}

void TRadioExchange::Send_Bytes(std::initializer_list<uint8_t> bytes, int32_t timeout_ms, int32_t next_state) {
    Send_Request(std::vector<uint8_t>(bytes), timeout_ms, next_state);
}

void TRadioExchange::Send_Request(const std::vector<uint8_t> &bytes, int32_t timeout_ms, int32_t next_state) {
    scan_.Send_Request(bytes, timeout_ms, Own(next_state));
}

void TRadioExchange::Mask_Next_Send(trace::TMask mask) { scan_.link_.Mask_Next_Send(mask); }

TVerdict TRadioExchange::Wait_For(TAnswerRule awaited) { return scan_.Wait_For(awaited); }
TVerdict TRadioExchange::Wait_Optional() { return scan_.Wait_Optional(); }

bool TRadioExchange::Advance(TVerdict verdict, int32_t next_state) { return scan_.Advance(verdict, Own(next_state)); }
void TRadioExchange::Go_To(int32_t state) { scan_.Step_Scan = Own(state); }
void TRadioExchange::Fail() { scan_.Fail(); }
void TRadioExchange::Set_Receiving(bool on) { scan_.Wireless_Receive_Message = on; }

}  // namespace korvex::wireless
