/* A host that searches the wired bus through a serial M-Bus master, built as a 32-bit
 * Windows program (run under wine, with a COM port of wine's mapped to the simulator's
 * pseudo-terminal) and as a native one (the pseudo-terminal itself), so that a script can
 * compare the scan result files of both.
 *
 *   serial_host <library> <device> <baud> <scan result file>
 *
 * The device may also be one that does not exist: the host then checks that the scan ends
 * with KORVEX_ENDED_NO_DEVICE. Exit code 0 when every check passed.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <wchar.h>
#endif

#include "support/c_host.h"

int HOST_MAIN(int argc, host_char **argv) {
    u16text device, file;
    TScanDataIn in;
    TScanTransport t;
    TScanOutcome o;
    long baud = 0;
    int missing;
    const host_char *p;
    if (argc != 5) {
        printf("usage: serial_host <library> <device> <baud> <scan result file>\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    if (!open_library(argv[1])) return 1;
    device = u16_from_host(argv[2]);
    file = u16_from_host(argv[4]);
    for (p = argv[3]; *p >= '0' && *p <= '9'; ++p) baud = baud * 10 + (*p - '0');
#if defined(_WIN32)
    missing = wcsstr(argv[2], L"COM99") != NULL;
#else
    missing = strstr(argv[2], "missing") != NULL;
#endif

    CHECK_EQ(p_Init_Scan(), 1);
    memset(&in, 0, sizeof in);
    in.ScanT = 2; /* a secondary search */
    in.SNDNKE = 1;
    in.Baud = (int32_t)baud;
    in.CutAfter = 5;
    in.IP_COM = device.c;
    in.SaveXMLFile = file.c;
    memset(&t, 0, sizeof t);
    t.Size = sizeof t;
    t.Transport = KORVEX_TRANSPORT_SERIAL;
    t.Parity = KORVEX_PARITY_EVEN;
    step("secondary search through the serial master");
    CHECK_EQ(p_Start_Scan_Transport(in, &t), 1);
    CHECK(wait_until_idle(120000));
    memset(&o, 0, sizeof o);
    o.Size = sizeof o;
    CHECK_EQ(p_Get_Scan_Outcome(KORVEX_KIND_WIRED, &o), 1);
    printf("outcome: %s\n", o.Text);
    if (missing) {
        CHECK_EQ(o.Ended, KORVEX_ENDED_NO_DEVICE);
    } else {
        int32_t n = 0;
        p_In_Scan(&n);
        CHECK_EQ(o.Ended, KORVEX_ENDED_COMPLETED);
        CHECK_EQ(n, 4);
        CHECK_EQ(o.Gateway_Restored, KORVEX_RESTORE_NOT_TRIED);
        CHECK_EQ(o.Result_File, KORVEX_FILE_WRITTEN);
    }
    CHECK_EQ(p_DeInit_Scan(), 1);
    printf(failures == 0 ? "all checks passed\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
