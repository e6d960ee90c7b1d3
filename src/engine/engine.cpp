// Placeholder: replaced by the real implementation.
#include "engine/engine.h"

namespace korvex {

TMBusScanDecode::TMBusScanDecode(TSlaveLists &lists, TEngineEnvironment env) : Lists(lists), Env(std::move(env)) {}
TMBusScanDecode::~TMBusScanDecode() {}
bool TMBusScanDecode::Start_Thread() { return false; }
void TMBusScanDecode::Setup() {}
void TMBusScanDecode::Execute() {}
void TMBusScanDecode::Run_Pass() {}
void TMBusScanDecode::Thread_End() {}
bool TMBusScanDecode::Start_Scan(TScanType, TSelectHard, const std::string &, int32_t, int32_t, bool, bool, int32_t, bool, uint8_t, bool, TUpdateSlaveList) { return false; }
bool TMBusScanDecode::Start_Scan_Wireless(TSelectHard, const std::string &, uint16_t, int32_t, int32_t, bool, TUpdateListWirelessSlave, bool) { return false; }
void TMBusScanDecode::Notify_Slave_List(int32_t, int32_t, int32_t, int32_t) {}

}  // namespace korvex
