/* Compiled, not run, with a 32-bit compiler: the records have exactly the byte layouts
 * that a 32-bit host passes on its stack. */
#include <stddef.h>

#include "Korvex_MBus_Scan.h"

/* Pins sizes and offsets of the public records as compile-time assertions, so a changed layout
   stops the build without anything being run. The pointer size is asserted first because the
   numbers for records with pointers hold only for 4-byte ones. */
_Static_assert(sizeof(void *) == 4, "a 32-bit target");
_Static_assert(sizeof(TScanDataIn) == 40, "TScanDataIn");
_Static_assert(offsetof(TScanDataIn, IP_COM) == 28, "IP_COM");
_Static_assert(offsetof(TScanDataIn, Proc_Slave_List) == 32, "Proc_Slave_List");
_Static_assert(offsetof(TScanDataIn, SaveXMLFile) == 36, "SaveXMLFile");
_Static_assert(sizeof(TScanWirelessDataIn) == 28, "TScanWirelessDataIn");
_Static_assert(offsetof(TScanWirelessDataIn, IP_COM) == 16, "IP_COM");
_Static_assert(offsetof(TScanWirelessDataIn, Proc_Wireless) == 20, "Proc_Wireless");
_Static_assert(offsetof(TScanWirelessDataIn, SaveXMLFile) == 24, "SaveXMLFile");
_Static_assert(sizeof(TSlaveWirelessID) == 40, "TSlaveWirelessID");
_Static_assert(offsetof(TSlaveWirelessID, DateTime) == 24, "DateTime");
_Static_assert(offsetof(TSlaveWirelessID, Cripted) == 32, "Cripted");
_Static_assert(sizeof(char16_t) == 2, "UTF-16 code unit");

/* The separate prototype satisfies compilers set to warn about an external function defined
   without one. */
int layout_32_checked(void);
int layout_32_checked(void) { return 1; }
_Static_assert(sizeof(TScanOutcome) == 432, "TScanOutcome");
_Static_assert(sizeof(TSlaveDiagnosis) == 176, "TSlaveDiagnosis");
_Static_assert(sizeof(TMeterDiagnosis) == 208, "TMeterDiagnosis");
_Static_assert(offsetof(TMeterDiagnosis, First_Heard) == 32, "First_Heard");
/* With 208 bytes in all, at most 160 remain from here on. */
_Static_assert(offsetof(TMeterDiagnosis, Text) == 48, "TMeterDiagnosis.Text");
