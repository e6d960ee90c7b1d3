/* A C11 host of the library: it sees only the public header, checks the record layouts
 * the compiler gives it against the documented ones, and runs the lifecycle. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "Korvex_MBus_Scan.h"
#include "korvex_version.h"

/* Compares the public records' offsets and sizes with fixed numbers, then calls the exports in one
   set order, from before Init_Scan to after DeInit_Scan. Each check goes through CHECK, which
   counts a miss in this variable and lets the run go on, so that one run can list several
   mismatches. main turns the count into the exit status. No scan is started, so the lifecycle part
   needs no gateway and works on empty lists. */
static int failures = 0;

/* The do/while (0) makes the macro a single statement that takes its semicolon like a call. cond
   is evaluated once, which matters because many conditions call an export that changes the
   library's state. */
#define CHECK(cond)                                                      \
    do {                                                                 \
        if (!(cond)) {                                                   \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                  \
        }                                                                \
    } while (0)

static void check_layouts(void) {
    const size_t p = sizeof(void *);
    /* The pointers of TScanDataIn start at 28 on 32-bit targets and at 32 on 64-bit ones. */
    const size_t first_pointer = p == 4 ? 28 : 32;
    CHECK(sizeof(char16_t) == 2);
    CHECK(offsetof(TScanDataIn, ScanT) == 0);
    CHECK(offsetof(TScanDataIn, Reserved) == 1);
    CHECK(offsetof(TScanDataIn, AppReset) == 2);
    CHECK(offsetof(TScanDataIn, SNDNKE) == 3);
    CHECK(offsetof(TScanDataIn, Baud) == 4);
    CHECK(offsetof(TScanDataIn, Par) == 8);
    CHECK(offsetof(TScanDataIn, CutAfter) == 12);
    CHECK(offsetof(TScanDataIn, FixCField) == 16);
    CHECK(offsetof(TScanDataIn, FixCFieldValue) == 20);
    CHECK(offsetof(TScanDataIn, Pad) == 21);
    CHECK(offsetof(TScanDataIn, RemoteTimeout) == 24);
    /* RemoteTimeout ends by 28. An 8-byte pointer has to start at a multiple of 8, so a 64-bit
       target leaves four bytes unused before this field. */
    CHECK(offsetof(TScanDataIn, IP_COM) == first_pointer);
    CHECK(offsetof(TScanDataIn, Proc_Slave_List) == first_pointer + p);
    CHECK(offsetof(TScanDataIn, SaveXMLFile) == first_pointer + 2 * p);
    /* 28 + 12 = 40 bytes with 4-byte pointers, 32 + 24 = 56 with 8-byte ones. */
    CHECK(sizeof(TScanDataIn) == first_pointer + 3 * p);

    CHECK(offsetof(TScanWirelessDataIn, Reserved) == 0);
    CHECK(offsetof(TScanWirelessDataIn, Port) == 2);
    CHECK(offsetof(TScanWirelessDataIn, wMBus_Mode) == 4);
    CHECK(offsetof(TScanWirelessDataIn, wMBus_Radio_Channel) == 8);
    CHECK(offsetof(TScanWirelessDataIn, RemoteTimeout) == 12);
    /* 16 is a multiple of both pointer sizes, so this record needs no gap before its pointers, and
       one formula serves both targets: 28 bytes in all, or 40. */
    CHECK(offsetof(TScanWirelessDataIn, IP_COM) == 16);
    CHECK(offsetof(TScanWirelessDataIn, Proc_Wireless) == 16 + p);
    CHECK(offsetof(TScanWirelessDataIn, SaveXMLFile) == 16 + 2 * p);
    CHECK(sizeof(TScanWirelessDataIn) == 16 + 3 * p);

    /* None of the numbers for this record depends on p: a 32-bit and a 64-bit host must see the
       same bytes. */
    CHECK(offsetof(TSlaveWirelessID, Message_Type) == 0);
    CHECK(offsetof(TSlaveWirelessID, LLA_Manufacturer) == 2);
    CHECK(offsetof(TSlaveWirelessID, LLA_Address) == 4);
    CHECK(offsetof(TSlaveWirelessID, LLA_Version) == 8);
    CHECK(offsetof(TSlaveWirelessID, LLA_DeviceType) == 9);
    CHECK(offsetof(TSlaveWirelessID, ALA_Manufacturer) == 10);
    CHECK(offsetof(TSlaveWirelessID, ALA_Address) == 12);
    CHECK(offsetof(TSlaveWirelessID, ALA_Version) == 16);
    CHECK(offsetof(TSlaveWirelessID, ALA_DeviceType) == 17);
    CHECK(offsetof(TSlaveWirelessID, RSSI) == 18);
    CHECK(offsetof(TSlaveWirelessID, DateTime) == 24);
    CHECK(offsetof(TSlaveWirelessID, Cripted) == 32);
    CHECK(sizeof(TSlaveWirelessID) == 40);
}

static void check_lifecycle(void) {
    static const char16_t bad_key[] = {'0', '1', 0};
    /* The start values tell an output left alone from one that was written: primary and secondary
       must still be 77 and 88 after a refused read, while count must go from -1 to 0 and new_frame
       from 9 to 0. */
    int32_t count = -1, primary = 77, secondary = 88;
    uint8_t new_frame = 9;
    TSlaveWirelessID id;
    const char *name;

    CHECK(Get_Version() == KORVEX_VERSION_NUMBER); /* also before Init_Scan */
    CHECK(Get_Diagnostics_Version() == KORVEX_DIAGNOSTICS_VERSION);
    CHECK(DeInit_Scan() == 0);
    /* The same call gives 4 here and 2 once Init_Scan has run, so the order of these checks
       matters. */
    CHECK(Insert_MBus_Wireless_Key(0, bad_key) == 4);

    CHECK(Init_Scan() == 1);
    /* A second Init_Scan is answered with 2 and does not nest: one DeInit_Scan at the end is
       enough, and the next one already gives 0. */
    CHECK(Init_Scan() == 2);
    CHECK(In_Scan(&count) == 0);
    CHECK(count == 0);
    CHECK(Get_ID_MBus_Wired(0, &primary, &secondary) == 0);
    CHECK(primary == 77 && secondary == 88);
    memset(&id, 0x5A, sizeof id);
    /* Index 0 is past the end of an empty list; the wireless read says so with 2, the wired one
       above with 0. */
    CHECK(Get_ID_MBus_Wireless(0, &id) == 2);
    CHECK(Num_MBus_Wireless_Device(&new_frame) == 0);
    CHECK(new_frame == 0);
    CHECK(Insert_MBus_Wireless_Key(0, bad_key) == 2);
    CHECK(Stop_Scan() == 1 && Abort_Scan() == 1 && Stop_Scan_Wireless() == 1 && Abort_Scan_Wireless() == 1);
    /* 0x2C2D is the manufacturer code of the letters K, A, M. */
    name = Get_Name_Manufacturer(0x2C2D);
    /* Each letter takes five bits, with A as 1: 0x2C2D splits into 11, 1 and 13. The NULL test has
       to come first, since strcmp needs a string. */
    CHECK(name != NULL && strcmp(name, "KAM") == 0);
    CHECK(Save_XML_Configuration(20113, 0, 0, NULL, 0, 0) == 2);
    CHECK(Save_XML_Configuration_Wireless(20158, 0, 0, NULL, 0, 0) == 2);
    /* The diagnostic interface: before any scan, none of either kind. */
    CHECK(Get_Diagnostics_Version() == KORVEX_DIAGNOSTICS_VERSION);
    {
        TScanOutcome o;
        TMeterDiagnosis m;
        memset(&o, 0, sizeof o);
        /* Set after the memset, which would clear it. The record's size goes in with the call and
           must come back unchanged. */
        o.Size = sizeof o;
        CHECK(Get_Scan_Outcome(KORVEX_KIND_WIRELESS, &o) == 1);
        CHECK(o.Ended == KORVEX_ENDED_NONE && o.Size == sizeof o);
        memset(&m, 0, sizeof m);
        m.Size = sizeof m;
        CHECK(Get_Meter_Diagnosis(0, &m) == 2);
    }
    CHECK(DeInit_Scan() == 1);
    CHECK(DeInit_Scan() == 0);
    CHECK(Get_Version() == KORVEX_VERSION_NUMBER);
}

int main(void) {
    check_layouts();
    check_lifecycle();
    printf("pointer size %u, TScanDataIn %u bytes, TScanWirelessDataIn %u bytes, TSlaveWirelessID %u bytes\n",
           (unsigned)sizeof(void *), (unsigned)sizeof(TScanDataIn), (unsigned)sizeof(TScanWirelessDataIn),
           (unsigned)sizeof(TSlaveWirelessID));
    /* Any number of failures becomes 1: a count used as the status could be cut to its low eight
       bits, and 256 would then read as success. */
    return failures == 0 ? 0 : 1;
}
