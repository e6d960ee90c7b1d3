/* The demo run as a C host drives it, for the golden files of tests/golden/demo/: a wired
 * secondary address search, then a wireless reception in which the key of each encrypted
 * meter is handed in once the meter has been heard, with the arguments `mbus-scan demo`
 * gives the exports. It writes the four files the demo writes:
 *
 *   wired-scan.xml      by the library at the end of the search
 *   wired-config.xml    Save_XML_Configuration for model 20252 from register 1
 *   wireless-scan.xml   by the library at the end of the reception
 *   wireless-config.xml Save_XML_Configuration_Wireless for model 20252 from register 1
 *
 *   demo_host <library> <gateway address> <wireless port> <output directory> <baud>
 *             <radio meters> [<identification>=<key>]...
 *
 * The reception ends once every radio meter has been heard and every meter with a key has
 * been decoded, as the demo's does; the keys are handed in as the demo hands them in. Exit code 0 when every step succeeded. The same source
 * builds as a 32-bit Windows program (run under wine) and as a native one.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif
#include <stdlib.h>

#include "support/c_host.h"

#define MAX_KEYS 16

typedef struct {
    int32_t id; /* identification number, its BCD digits as hexadecimal digits */
    u16text key;
    int insertions;
    int last_insertion_ms;
} meter_key;

static long long number_of(const host_char *s, int base) {
    long long n = 0;
    for (; *s; ++s) {
        const int c = (int)*s;
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
        if (d >= base) return -1;
        n = n * base + d;
    }
    return n;
}

static void wired_search(const u16text *dir, const u16text *ip, int32_t baud) {
    TScanDataIn in;
    u16text scan_file = path_in(dir, "wired-scan.xml");
    u16text conf_file = path_in(dir, "wired-config.xml");
    step("wired secondary search");
    memset(&in, 0, sizeof in);
    in.ScanT = 2;
    in.Baud = baud;
    in.CutAfter = 3;
    in.IP_COM = ip->c;
    in.SaveXMLFile = scan_file.c;
    CHECK_EQ(p_Start_Scan(in), 1);
    CHECK(wait_until_idle(300000));
    CHECK(file_exists(&scan_file));
    CHECK_EQ(p_Save_XML_Configuration(20252, 0, 0, conf_file.c, 1, 0), 1);
}

/* The engine takes a key only while the module receives, not while it loads another one,
   and the export cannot tell: as the demo does, keys go in one at a time, this far apart,
   and a key goes in again when its meter still arrives encrypted this long after its last
   insertion, at most this many times. */
#define KEY_SPACING_MS 2500
#define KEY_RETRY_GAP_MS 1000
#define KEY_INSERTIONS 3

/* Hands in the next key that is due; returns whether the reception is complete: every meter
   heard, every meter with a key decoded. */
static int reception_complete(meter_key *keys, int n_keys, int32_t meters, int now_ms, int *last_insertion_ms) {
    const int32_t heard = p_Num_MBus_Wireless_Device(NULL);
    int complete = heard >= meters;
    for (int k = 0; k < n_keys; ++k) {
        int decoded = 0;
        for (int32_t i = 0; i < heard; ++i) {
            TSlaveWirelessID rec;
            if (p_Get_ID_MBus_Wireless(i, &rec) != 1) continue;
            if (rec.ALA_Address != keys[k].id && rec.LLA_Address != keys[k].id) continue;
            if (rec.Cripted == 0) {
                decoded = 1;
            } else if (keys[k].insertions < KEY_INSERTIONS &&
                       (keys[k].insertions == 0 || now_ms - keys[k].last_insertion_ms >= KEY_RETRY_GAP_MS) &&
                       (*last_insertion_ms < 0 || now_ms - *last_insertion_ms >= KEY_SPACING_MS)) {
                CHECK_EQ(p_Insert_MBus_Wireless_Key(i, keys[k].key.c), 1);
                ++keys[k].insertions;
                keys[k].last_insertion_ms = *last_insertion_ms = now_ms;
            }
        }
        complete = complete && decoded;
    }
    return complete;
}

static void wireless_reception(const u16text *dir, const u16text *ip, uint16_t port, int32_t meters, meter_key *keys,
                               int n_keys) {
    TScanWirelessDataIn in;
    u16text scan_file = path_in(dir, "wireless-scan.xml");
    u16text conf_file = path_in(dir, "wireless-config.xml");
    int complete = 0, last_insertion_ms = -1;
    step("wireless reception with the keys");
    memset(&in, 0, sizeof in);
    in.Port = port;
    in.wMBus_Mode = 1;
    in.wMBus_Radio_Channel = 1;
    in.IP_COM = ip->c;
    in.SaveXMLFile = scan_file.c;
    CHECK_EQ(p_Start_Scan_Wireless(in), 1);
    for (int t = 0; t < 120000 && !complete; t += 20) {
        SLEEP_MS(20);
        complete = reception_complete(keys, n_keys, meters, t, &last_insertion_ms);
    }
    CHECK(complete);
    CHECK_EQ(p_Stop_Scan_Wireless(), 1);
    CHECK(wait_until_idle(30000));
    CHECK(file_exists(&scan_file));
#if defined(_WIN32)
    /* This export leaves COM to the host's thread. */
    CHECK(SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)));
#endif
    CHECK_EQ(p_Save_XML_Configuration_Wireless(20252, 0, 0, conf_file.c, 1, 0), 1);
#if defined(_WIN32)
    CoUninitialize();
#endif
}

int HOST_MAIN(int argc, host_char **argv) {
    u16text out, ip;
    meter_key keys[MAX_KEYS];
    int n_keys = 0;
    long long port, baud, meters;
    if (argc < 7 || argc - 7 > MAX_KEYS) {
        printf("usage: demo_host <library> <gateway address> <wireless port> <output directory> <baud> <radio meters> "
               "[<identification>=<key>]...\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    port = number_of(argv[3], 10);
    baud = number_of(argv[5], 10);
    meters = number_of(argv[6], 10);
    if (port <= 0 || port > 65535 || baud <= 0 || meters < 0) {
        printf("bad port, baud or number of meters\n");
        return 2;
    }
    memset(keys, 0, sizeof keys);
    for (int a = 7; a < argc; ++a, ++n_keys) {
        host_char id[9];
        const host_char *arg = argv[a];
        size_t n = 0;
        while (arg[n] && arg[n] != '=' && n < 8) {
            id[n] = arg[n];
            ++n;
        }
        id[n] = 0;
        if (n != 8 || arg[n] != '=' || number_of(id, 16) < 0) {
            printf("bad key argument %d\n", a);
            return 2;
        }
        keys[n_keys].id = (int32_t)(uint32_t)number_of(id, 16);
        keys[n_keys].key = u16_from_host(arg + n + 1);
    }
    if (!open_library(argv[1])) return 1;
    ip = u16_from_host(argv[2]);
    out = u16_from_host(argv[4]);

    CHECK_EQ(p_Init_Scan(), 1);
    wired_search(&out, &ip, (int32_t)baud);
    wireless_reception(&out, &ip, (uint16_t)port, (int32_t)meters, keys, n_keys);
    CHECK_EQ(p_DeInit_Scan(), 1);
    printf(failures == 0 ? "demo files written\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
