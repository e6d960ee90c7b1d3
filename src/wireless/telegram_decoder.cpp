// Placeholder: replaced by the real implementation.
#include "engine/engine.h"

namespace korvex {

void TMBusScanDecode::Decode_Wireless_Frame() {}
int32_t TMBusScanDecode::Find_Wireless_Slave(uint16_t, int32_t, uint8_t, uint8_t) const { return -1; }
void TMBusScanDecode::Notify_Wireless_Slave(int32_t, const TSlave_wMBus &) {}

}  // namespace korvex
