// Placeholder: replaced by the real implementation.
#include "engine/engine.h"

namespace korvex {

void TMBusScanDecode::Build_SND_NKE(uint8_t) {}
void TMBusScanDecode::Build_REQ_UD2(uint8_t) {}
void TMBusScanDecode::Build_App_Reset(uint8_t) {}
void TMBusScanDecode::Build_Select_Secondary() {}
bool TMBusScanDecode::Is_Ack() const { return false; }
bool TMBusScanDecode::Is_Valid_Long_Frame() const { return false; }

}  // namespace korvex
