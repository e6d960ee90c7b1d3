// Placeholder: replaced by the real implementation.
#include "engine/engine.h"

namespace korvex {

void TMBusScanDecode::Send_Command(const std::string &, uint16_t) {}
void TMBusScanDecode::Send_Command(uint16_t) {}
void TMBusScanDecode::Receive_Datagram(const uint8_t *, size_t, const std::string &) {}
bool TMBusScanDecode::TimeOut_Elapsed() { return true; }

}  // namespace korvex
