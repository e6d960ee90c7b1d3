/* A host of the library as an integrator writes one: C, the library loaded at run time by
 * name (LoadLibrary/GetProcAddress on Windows, dlopen/dlsym elsewhere), every export called
 * through a pointer of the C calling convention. It checks the record layouts, runs the
 * lifecycle and the result codes, a wired secondary search and a wireless reception with
 * a key against the simulated gateway of tests/windows/scenario.json, and writes the four
 * XML files into a directory whose name is not ANSI text.
 *
 *   test_host <library> <gateway address> <wireless port> <output directory>
 *
 * Exit code 0 when every check passed. The same source builds as a 32-bit Windows program
 * (run under wine in the tests) and as a native one, so that both write their files for the
 * same scenario and a script can compare them.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "korvex_version.h"
#include "support/c_host.h"

/* ---- the scenario (tests/windows/scenario.json) -------------------------------------------- */

/* Found by the secondary search in this order: ascending identification numbers. */
static const int32_t wired_primary[] = {5, 6, 7, 9};
static const int32_t wired_secondary[] = {0x31000001, 0x32000002, 0x50000003, 0x70000004};
#define WIRED_SLAVES 4

/* Heard in any order; the second one is encrypted and decoded once its key is in. */
static const int32_t wireless_address[] = {0x33225544, 0x50496629, 0x05171338};
#define WIRELESS_METERS 3
#define KEYED_METER 1
static const char *const wireless_key = "FFEEDDCCBBAA00998877665544332211";

/* ---- callbacks ------------------------------------------------------------------------------ */

#define MAX_EVENTS 64
static atomic_int wired_event_count;
static int32_t wired_events[MAX_EVENTS][4];
static atomic_int wired_end_reported;

static void KORVEX_CALL on_wired(int32_t Event, int32_t Address, int32_t Found, int32_t Scan_Kind) {
    const int i = atomic_fetch_add(&wired_event_count, 1);
    if (i < MAX_EVENTS) {
        wired_events[i][0] = Event;
        wired_events[i][1] = Address;
        wired_events[i][2] = Found;
        wired_events[i][3] = Scan_Kind;
    }
    if (Event == 3) atomic_store(&wired_end_reported, 1);
}

static atomic_int wireless_callbacks;
static atomic_int wireless_bad_index;

static void KORVEX_CALL on_wireless(int32_t Index) {
    /* On the network receive thread; the read exports may be called from here. */
    TSlaveWirelessID rec;
    atomic_fetch_add(&wireless_callbacks, 1);
    if (p_Get_ID_MBus_Wireless(Index, &rec) != 1) atomic_store(&wireless_bad_index, 1);
}

/* ---- the C calling convention --------------------------------------------------------------- */

#if defined(__i386__) && defined(__GNUC__)
/* Calls fn(args[0], args[1], args[2]) and returns how far the callee moved the stack
 * pointer: 0 for the C calling convention (the caller removes the arguments), 12 for a
 * callee that removes them itself. */
static int callee_stack_change(void *fn, const int32_t args[3]) {
    int moved;
    __asm__ volatile(
        "pushl 8(%1)\n\t"
        "pushl 4(%1)\n\t"
        "pushl (%1)\n\t"
        "movl %%esp, %%esi\n\t"
        "call *%2\n\t"
        "movl %%esp, %%eax\n\t"
        "subl %%esi, %%eax\n\t"
        "movl %%esi, %%esp\n\t"
        "addl $12, %%esp\n\t"
        : "=a"(moved)
        : "r"(args), "r"(fn)
        : "ecx", "edx", "esi", "memory", "cc");
    return moved;
}
#endif

/* ---- the parts of the run ---------------------------------------------------------------------- */

static void check_layouts(void) {
    step("record layouts");
#if defined(_WIN32) || defined(__i386__)
    CHECK_EQ(sizeof(void *), 4);
    CHECK_EQ(sizeof(TScanDataIn), 40);
    CHECK_EQ(offsetof(TScanDataIn, ScanT), 0);
    CHECK_EQ(offsetof(TScanDataIn, AppReset), 2);
    CHECK_EQ(offsetof(TScanDataIn, SNDNKE), 3);
    CHECK_EQ(offsetof(TScanDataIn, Baud), 4);
    CHECK_EQ(offsetof(TScanDataIn, Par), 8);
    CHECK_EQ(offsetof(TScanDataIn, CutAfter), 12);
    CHECK_EQ(offsetof(TScanDataIn, FixCField), 16);
    CHECK_EQ(offsetof(TScanDataIn, FixCFieldValue), 20);
    CHECK_EQ(offsetof(TScanDataIn, RemoteTimeout), 24);
    CHECK_EQ(offsetof(TScanDataIn, IP_COM), 28);
    CHECK_EQ(offsetof(TScanDataIn, Proc_Slave_List), 32);
    CHECK_EQ(offsetof(TScanDataIn, SaveXMLFile), 36);
    CHECK_EQ(sizeof(TScanWirelessDataIn), 28);
    CHECK_EQ(offsetof(TScanWirelessDataIn, Port), 2);
    CHECK_EQ(offsetof(TScanWirelessDataIn, wMBus_Mode), 4);
    CHECK_EQ(offsetof(TScanWirelessDataIn, wMBus_Radio_Channel), 8);
    CHECK_EQ(offsetof(TScanWirelessDataIn, RemoteTimeout), 12);
    CHECK_EQ(offsetof(TScanWirelessDataIn, IP_COM), 16);
    CHECK_EQ(offsetof(TScanWirelessDataIn, Proc_Wireless), 20);
    CHECK_EQ(offsetof(TScanWirelessDataIn, SaveXMLFile), 24);
#endif
    /* The same on every target: the 8-byte real is 8-aligned. */
    CHECK_EQ(sizeof(TSlaveWirelessID), 40);
    CHECK_EQ(offsetof(TSlaveWirelessID, Message_Type), 0);
    CHECK_EQ(offsetof(TSlaveWirelessID, LLA_Manufacturer), 2);
    CHECK_EQ(offsetof(TSlaveWirelessID, LLA_Address), 4);
    CHECK_EQ(offsetof(TSlaveWirelessID, LLA_Version), 8);
    CHECK_EQ(offsetof(TSlaveWirelessID, LLA_DeviceType), 9);
    CHECK_EQ(offsetof(TSlaveWirelessID, ALA_Manufacturer), 10);
    CHECK_EQ(offsetof(TSlaveWirelessID, ALA_Address), 12);
    CHECK_EQ(offsetof(TSlaveWirelessID, ALA_Version), 16);
    CHECK_EQ(offsetof(TSlaveWirelessID, ALA_DeviceType), 17);
    CHECK_EQ(offsetof(TSlaveWirelessID, RSSI), 18);
    CHECK_EQ(offsetof(TSlaveWirelessID, DateTime), 24);
    CHECK_EQ(offsetof(TSlaveWirelessID, Cripted), 32);
    /* The diagnostic structures: 4-byte fields and 8-aligned doubles, alike everywhere. */
    CHECK_EQ(sizeof(TScanOutcome), KORVEX_SCAN_OUTCOME_SIZE_1);
    CHECK_EQ(offsetof(TScanOutcome, Requests_Sent), 76);
    CHECK_EQ(offsetof(TScanOutcome, Text), 112);
    CHECK_EQ(sizeof(TSlaveDiagnosis), KORVEX_SLAVE_DIAGNOSIS_SIZE_1);
    CHECK_EQ(sizeof(TMeterDiagnosis), KORVEX_METER_DIAGNOSIS_SIZE_1);
    CHECK_EQ(offsetof(TMeterDiagnosis, First_Heard), 32);
    CHECK_EQ(offsetof(TMeterDiagnosis, Text), 48);
}

/* The outcome of the last scan of a kind, checked for how it ended and the switch back. */
static void check_outcome(int32_t kind, int32_t ended, int32_t records) {
    TScanOutcome o;
    memset(&o, 0, sizeof o);
    o.Size = sizeof o;
    CHECK_EQ(p_Get_Scan_Outcome(kind, &o), 1);
    CHECK_EQ(o.Size, sizeof o);
    CHECK_EQ(o.Ended, ended);
    CHECK_EQ(o.Gateway_Restored, KORVEX_RESTORE_CONFIRMED);
    CHECK_EQ(o.Restore_Attempts, 1);
    CHECK_EQ(o.Result_File, KORVEX_FILE_WRITTEN);
    CHECK_EQ(o.Records, records);
    CHECK(o.Requests_Sent > 0);
    printf("   outcome: %s\n", o.Text);
}

static void check_calling_convention(void) {
#if defined(__i386__) && defined(__GNUC__)
    int32_t primary = -7, secondary = -7;
    int32_t args[3];
    step("C calling convention: the caller removes the arguments");
    args[0] = -1;
    args[1] = (int32_t)(intptr_t)&primary;
    args[2] = (int32_t)(intptr_t)&secondary;
    void *fn = NULL;
    memcpy(&fn, &p_Get_ID_MBus_Wired, sizeof fn);
    CHECK_EQ(callee_stack_change(fn, args), 0);
    CHECK_EQ(primary, -7);
#endif
}

static void check_without_engine(const u16text *dir) {
    u16text key, conf;
    TScanDataIn in;
    TScanWirelessDataIn win;
    step("without an engine");
    {
        TScanOutcome o;
        memset(&o, 0, sizeof o);
        o.Size = sizeof o;
        CHECK_EQ(p_Get_Diagnostics_Version(), KORVEX_DIAGNOSTICS_VERSION);
        CHECK_EQ(p_Get_Scan_Outcome(KORVEX_KIND_WIRED, &o), 2);
        o.Size = 8;
        CHECK_EQ(p_Get_Scan_Outcome(KORVEX_KIND_WIRED, &o), 3);
    }
    memset(&in, 0, sizeof in);
    memset(&win, 0, sizeof win);
    memset(&key, 0, sizeof key);
    u16_append_ascii(&key, wireless_key);
    conf = path_in(dir, "never.xml");
    CHECK_EQ(p_Get_Version(), KORVEX_VERSION_NUMBER);
    CHECK_EQ(p_DeInit_Scan(), 0);
    CHECK_EQ(p_Start_Scan(in), 2);
    CHECK_EQ(p_Start_Scan_Wireless(win), 2);
    CHECK_EQ(p_Insert_MBus_Wireless_Key(0, key.c), 4);
    CHECK_EQ(p_Save_Slaves_Wireless_XML(conf.c), 2);
    CHECK(!file_exists(&conf));
    CHECK(strcmp(p_Get_Name_Manufacturer(0x2C2D), "KAM") == 0);
}

static void check_result_codes(const u16text *dir) {
    int32_t n = -1, primary = -7, secondary = -7;
    uint8_t new_frame = 0xAA;
    TSlaveWirelessID rec, untouched;
    u16text key, conf;
    step("lifecycle and result codes");
    CHECK_EQ(p_Init_Scan(), 1);
    CHECK_EQ(p_Init_Scan(), 2);
    CHECK_EQ(p_In_Scan(&n), 0);
    CHECK_EQ(n, 0);
    CHECK_EQ(p_Get_ID_MBus_Wired(0, &primary, &secondary), 0);
    CHECK_EQ(p_Get_ID_MBus_Wired(-1, &primary, &secondary), 0);
    CHECK_EQ(primary, -7);
    CHECK_EQ(secondary, -7);
    memset(&rec, 0xAB, sizeof rec);
    memcpy(&untouched, &rec, sizeof rec);
    CHECK_EQ(p_Get_ID_MBus_Wireless(0, &rec), 2);
    CHECK_EQ(p_Get_ID_MBus_Wireless(-1, &rec), 2);
    CHECK(memcmp(&rec, &untouched, sizeof rec) == 0);
    CHECK_EQ(p_Num_MBus_Wireless_Device(&new_frame), 0);
    CHECK_EQ(new_frame, 0);
    CHECK_EQ(p_Stop_Scan(), 1);
    CHECK_EQ(p_Abort_Scan(), 1);

    memset(&key, 0, sizeof key);
    u16_append_ascii(&key, "FFEEDDCCBBAA0099887766554433221"); /* 31 characters */
    CHECK_EQ(p_Insert_MBus_Wireless_Key(0, key.c), 2);
    u16_append_ascii(&key, "11"); /* 33 */
    CHECK_EQ(p_Insert_MBus_Wireless_Key(0, key.c), 2);
    memset(&key, 0, sizeof key);
    u16_append_ascii(&key, "aFEEDDCCBBAA00998877665544332211"); /* small letters are refused */
    CHECK_EQ(p_Insert_MBus_Wireless_Key(0, key.c), 3);
    memset(&key, 0, sizeof key);
    u16_append_ascii(&key, "FFEEDDCCBBAA0099887766554433221G");
    CHECK_EQ(p_Insert_MBus_Wireless_Key(0, key.c), 3);

    conf = path_in(dir, "refused.xml");
    CHECK_EQ(p_Save_XML_Configuration(20113, 0, 0, conf.c, 1, 0), 2);
    CHECK_EQ(p_Save_XML_Configuration(20158, 0, 0, conf.c, 1, 0), 4); /* no wired slave yet */
    CHECK_EQ(p_Save_XML_Configuration_Wireless(20158, 0, 0, conf.c, 1, 0), 2);
    CHECK(!file_exists(&conf));

    CHECK_EQ(p_DeInit_Scan(), 1);
    CHECK_EQ(p_DeInit_Scan(), 0);
    CHECK_EQ(p_Init_Scan(), 1);
}

static void wired_search(const u16text *dir, const u16text *ip) {
    static const u16text empty;
    TScanDataIn in;
    TScanWirelessDataIn win;
    u16text scan_file = path_in(dir, "wired_scan.xml");
    u16text conf_file = path_in(dir, "wired_conf.xml");
    int32_t n = -1;
    step("wired secondary search");
    memset(&in, 0, sizeof in);
    in.ScanT = 2; /* anything but 1: a secondary search */
    in.AppReset = 0;
    in.SNDNKE = 1;
    in.Baud = 2400;
    in.Par = 1;
    in.CutAfter = 5;
    in.IP_COM = ip->c;
    in.Proc_Slave_List = on_wired;
    in.SaveXMLFile = scan_file.c;
    CHECK_EQ(p_Start_Scan(in), 1);
    CHECK_EQ(p_Start_Scan(in), 3);
    memset(&win, 0, sizeof win);
    win.IP_COM = empty.c;
    CHECK_EQ(p_Start_Scan_Wireless(win), 3);
    CHECK(wait_until_idle(120000));
    for (int t = 0; t < 5000 && !atomic_load(&wired_end_reported); t += 20) SLEEP_MS(20);
    CHECK(atomic_load(&wired_end_reported));

    {
        const int count = atomic_load(&wired_event_count);
        CHECK_EQ(count, WIRED_SLAVES + 2);
        if (count == WIRED_SLAVES + 2) {
            CHECK_EQ(wired_events[0][0], 1);
            CHECK_EQ(wired_events[0][3], 2);
            for (int i = 0; i < WIRED_SLAVES; ++i) {
                CHECK_EQ(wired_events[i + 1][0], 2);
                CHECK_EQ(wired_events[i + 1][1], wired_secondary[i]);
                CHECK_EQ(wired_events[i + 1][2], 1);
                CHECK_EQ(wired_events[i + 1][3], 2);
            }
            CHECK_EQ(wired_events[WIRED_SLAVES + 1][0], 3);
            CHECK_EQ(wired_events[WIRED_SLAVES + 1][3], 2);
        }
    }
    CHECK_EQ(p_In_Scan(&n), 0);
    CHECK_EQ(n, WIRED_SLAVES);
    for (int i = 0; i < WIRED_SLAVES; ++i) {
        int32_t primary = -1, secondary = -1;
        CHECK_EQ(p_Get_ID_MBus_Wired(i, &primary, &secondary), 1);
        CHECK_EQ(primary, wired_primary[i]);
        CHECK_EQ(secondary, wired_secondary[i]);
        {
            TSlaveDiagnosis d;
            memset(&d, 0, sizeof d);
            d.Size = sizeof d;
            CHECK_EQ(p_Get_Slave_Diagnosis(i, &d), 1);
            CHECK_EQ(d.Code, KORVEX_SLAVE_COMPLETE);
            CHECK(d.Telegrams >= 1);
        }
    }
    CHECK(file_exists(&scan_file));
    check_outcome(KORVEX_KIND_WIRED, KORVEX_ENDED_COMPLETED, WIRED_SLAVES);

    /* A new file for model 20252, then the same slaves appended for model 20158 with their
       own register start: the second call loads the first file. */
    CHECK_EQ(p_Save_XML_Configuration(20252, 0, 1, conf_file.c, 1, 0), 1);
    CHECK_EQ(p_Save_XML_Configuration(20158, 0, 0, conf_file.c, 100, 1), 1);
    CHECK(file_exists(&conf_file));
}

static int32_t wireless_index_of(int32_t address) {
    const int32_t n = p_Num_MBus_Wireless_Device(NULL);
    for (int32_t i = 0; i < n; ++i) {
        TSlaveWirelessID rec;
        if (p_Get_ID_MBus_Wireless(i, &rec) == 1 && rec.ALA_Address == address) return i;
    }
    return -1;
}

static void wireless_reception(const u16text *dir, const u16text *ip, uint16_t port) {
    TScanWirelessDataIn in;
    u16text start_file = path_in(dir, "wireless_scan_first_path.xml");
    u16text scan_file = path_in(dir, "wireless_scan.xml");
    u16text conf_file = path_in(dir, "wireless_conf.xml");
    u16text key;
    int32_t keyed = -1, key_result = -1, heard = 0, decoded = 0;
    step("wireless reception with a key");
    memset(&key, 0, sizeof key);
    u16_append_ascii(&key, wireless_key);
    memset(&in, 0, sizeof in);
    in.Port = port;
    in.wMBus_Mode = 1; /* radio mode code 5 */
    in.wMBus_Radio_Channel = 3;
    in.IP_COM = ip->c;
    in.Proc_Wireless = on_wireless;
    in.SaveXMLFile = start_file.c;
    CHECK_EQ(p_Start_Scan_Wireless(in), 1);

    for (int t = 0; t < 60000 && !(heard && decoded); t += 20) {
        SLEEP_MS(20);
        heard = 1;
        for (int m = 0; m < WIRELESS_METERS; ++m) heard = heard && wireless_index_of(wireless_address[m]) >= 0;
        if (keyed < 0) {
            keyed = wireless_index_of(wireless_address[KEYED_METER]);
            if (keyed >= 0) key_result = p_Insert_MBus_Wireless_Key(keyed, key.c);
        } else {
            TSlaveWirelessID rec;
            decoded = p_Get_ID_MBus_Wireless(keyed, &rec) == 1 && rec.Cripted == 0;
        }
    }
    CHECK(heard);
    CHECK(decoded);
    CHECK_EQ(key_result, 1);
    {
        TMeterDiagnosis d;
        memset(&d, 0, sizeof d);
        d.Size = sizeof d;
        CHECK_EQ(p_Get_Meter_Diagnosis(keyed, &d), 1);
        CHECK_EQ(d.Code, KORVEX_METER_DECODED);
        CHECK_EQ(d.Key_Given, 1);
        CHECK(d.Telegrams >= 2);
        CHECK(d.Last_Heard >= d.First_Heard && d.First_Heard > 43000.0);
        printf("   keyed meter: %s\n", d.Text);
    }
    /* Written on this thread; the path also becomes the one the reception writes at its end. */
    CHECK_EQ(p_Save_Slaves_Wireless_XML(scan_file.c), 1);
    CHECK_EQ(p_Stop_Scan_Wireless(), 1);
    CHECK(wait_until_idle(30000));
    CHECK(atomic_load(&wireless_callbacks) >= WIRELESS_METERS + 1);
    CHECK(!atomic_load(&wireless_bad_index));
    check_outcome(KORVEX_KIND_WIRELESS, KORVEX_ENDED_STOPPED, WIRELESS_METERS);

    {
        uint8_t new_frame = 0;
        CHECK_EQ(p_Num_MBus_Wireless_Device(&new_frame), WIRELESS_METERS);
        CHECK_EQ(new_frame, 1);
        CHECK_EQ(p_Num_MBus_Wireless_Device(&new_frame), WIRELESS_METERS);
        CHECK_EQ(new_frame, 0);
    }
    for (int m = 0; m < WIRELESS_METERS; ++m) {
        TSlaveWirelessID rec;
        const unsigned char *bytes = (const unsigned char *)&rec;
        const int32_t i = wireless_index_of(wireless_address[m]);
        CHECK(i >= 0);
        memset(&rec, 0xAB, sizeof rec);
        CHECK_EQ(p_Get_ID_MBus_Wireless(i, &rec), 1);
        CHECK_EQ(rec.ALA_Address, wireless_address[m]);
        CHECK_EQ(rec.Cripted, 0);
        CHECK(rec.DateTime > 43000.0 && rec.DateTime < 80000.0); /* a day of this century */
        /* The bytes between and after the named fields keep what the host put there. */
        CHECK_EQ(bytes[1], 0xAB);
        for (int b = 19; b < 24; ++b) CHECK_EQ(bytes[b], 0xAB);
        for (int b = 33; b < 40; ++b) CHECK_EQ(bytes[b], 0xAB);
    }

    /* A file to append to that only a DOM reads (a processing instruction, which stays;
       the blank text before the root goes): not one in the form the library writes. */
    u16text foreign = path_in(dir, "foreign_conf.xml");
    write_text_file(&foreign, "<?other-tool x?>\n<M-Bus_Network/>");
#if defined(_WIN32)
    /* This export leaves COM to the host's thread: without it no DOM can be made, so
       that append fails, while a new file (written as it is made) needs none. */
    CHECK_EQ(p_Save_XML_Configuration_Wireless(20252, 0, 0, foreign.c, 1, 1), 4);
    CHECK_EQ(p_Save_XML_Configuration_Wireless(20252, 0, 1, conf_file.c, 1, 0), 1);
    CHECK(file_exists(&conf_file));
    CHECK(SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)));
#endif
    CHECK_EQ(p_Save_XML_Configuration_Wireless(20252, 0, 0, foreign.c, 1, 1), 1);
    CHECK(text_file_begins(&foreign, "<?other-tool x?><M-Bus_Network><Nodo "));
    CHECK_EQ(p_Save_XML_Configuration_Wireless(20252, 0, 1, conf_file.c, 1, 0), 1);
    CHECK_EQ(p_Save_XML_Configuration_Wireless(20252, 0, 0, conf_file.c, 50, 1), 1);
#if defined(_WIN32)
    CoUninitialize();
#endif

    /* The end-of-reception file follows on the engine's thread: ending the session waits
       for it. */
    CHECK_EQ(p_DeInit_Scan(), 1);
    CHECK(file_exists(&scan_file));
    CHECK(!file_exists(&start_file));
    CHECK(file_exists(&conf_file));
}

int HOST_MAIN(int argc, host_char **argv) {
    u16text out, ip;
    /* A directory that does not exist yet, two levels deep, named with characters outside
       every ANSI code page: the library creates it with its parents through UTF-16 paths. */
    static const char16_t sub[] = u"Z\u00e4hler \u03a9\u8a08";
    if (argc != 5) {
        printf("usage: test_host <library> <gateway address> <wireless port> <output directory>\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    if (!open_library(argv[1])) return 1;
    ip = u16_from_host(argv[2]);
    out = u16_from_host(argv[4]);
    {
        const char16_t sep[2] = {PATH_SEPARATOR, 0};
        u16_append(&out, sep);
        u16_append(&out, sub);
        u16_append(&out, sep);
        u16_append_ascii(&out, "files");
    }

    check_layouts();
    check_calling_convention();
    check_without_engine(&out);
    check_result_codes(&out);
    wired_search(&out, &ip);
    {
        long port = 0;
        const host_char *p = argv[3];
        while (*p >= '0' && *p <= '9') port = port * 10 + (*p++ - '0');
        wireless_reception(&out, &ip, (uint16_t)port);
    }
    printf(failures == 0 ? "all checks passed\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
