// Placeholder exports: replaced by the real library interface.
#include "Korvex_MBus_Scan.h"

extern "C" {
// Answers each call with a fixed value and keeps no state. The parameters are unnamed and unread,
// so nothing is written through a pointer: after In_Scan or Get_ID_MBus_Wired the caller's
// variables hold what they held before. Get_Name_Manufacturer returns a literal, which the caller
// must not free. The three Save_ functions are also defined in file_exports.cpp under the same C
// names, so one library can link only one of the two files.
int32_t KORVEX_CALL Init_Scan(void) { return 0; }
int32_t KORVEX_CALL DeInit_Scan(void) { return 0; }
int32_t KORVEX_CALL Start_Scan(TScanDataIn) { return 2; }
int32_t KORVEX_CALL Stop_Scan(void) { return 1; }
int32_t KORVEX_CALL Abort_Scan(void) { return 1; }
int32_t KORVEX_CALL In_Scan(int32_t *) { return 0; }
int32_t KORVEX_CALL Get_ID_MBus_Wired(int32_t, int32_t *, int32_t *) { return 0; }
int32_t KORVEX_CALL Get_Version(void) { return 1012; }
const char *KORVEX_CALL Get_Name_Manufacturer(int32_t) { return ""; }
int32_t KORVEX_CALL Save_XML_Configuration(int32_t, int32_t, int32_t, const char16_t *, int32_t, uint8_t) { return 0; }
int32_t KORVEX_CALL Start_Scan_Wireless(TScanWirelessDataIn) { return 2; }
int32_t KORVEX_CALL Stop_Scan_Wireless(void) { return 1; }
int32_t KORVEX_CALL Abort_Scan_Wireless(void) { return 1; }
int32_t KORVEX_CALL Get_ID_MBus_Wireless(int32_t, TSlaveWirelessID *) { return 0; }
int32_t KORVEX_CALL Num_MBus_Wireless_Device(uint8_t *) { return 0; }
int32_t KORVEX_CALL Insert_MBus_Wireless_Key(int32_t, const char16_t *) { return 0; }
int32_t KORVEX_CALL Save_Slaves_Wireless_XML(const char16_t *) { return 0; }
int32_t KORVEX_CALL Save_XML_Configuration_Wireless(int32_t, int32_t, int32_t, const char16_t *, int32_t, uint8_t) { return 0; }
}
