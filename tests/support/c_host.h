/* What every C host of the library in the tests needs: the library loaded at run time by
 * name (LoadLibrary/GetProcAddress on Windows, dlopen/dlsym elsewhere), every export as a
 * pointer of the C calling convention, UTF-16 texts and paths, and counted checks. One
 * source builds as a 32-bit Windows program and as a native one.
 *
 * The including file defines _POSIX_C_SOURCE before any include when it is not built for
 * Windows.
 */
#ifndef KORVEX_TESTS_C_HOST_H
#define KORVEX_TESTS_C_HOST_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "Korvex_MBus_Scan.h"

#if defined(_WIN32)
#include <windows.h>
#include <objbase.h>
typedef HMODULE library_handle;
typedef wchar_t host_char; /* wmain: the arguments arrive as UTF-16 */
// The wide-character loader, because the path comes from host_char, which is wchar_t here.
#define LIBRARY_OPEN(path) LoadLibraryW(path)
/* Copied byte for byte: ISO C has no conversion between function and object pointers. */
static inline int library_symbol(library_handle lib, const char *name, void *pointer, size_t size) {
    FARPROC f = GetProcAddress(lib, name);
    // Copies the smaller of the two sizes, so neither object is overrun. When the name is not
    // found, the caller's pointer becomes null.
    memcpy(pointer, &f, size < sizeof f ? size : sizeof f);
    return f != NULL;
}
#define SLEEP_MS(ms) Sleep(ms)
#define HOST_MAIN wmain
#define PATH_SEPARATOR u'\\'
#else
#include <dlfcn.h>
#include <time.h>
typedef void *library_handle;
typedef char host_char; /* UTF-8 */
// RTLD_NOW resolves the library's undefined functions at load, so an unmet dependency fails in
// open_library and not in the middle of a scan. RTLD_LOCAL keeps its symbols out of the lookups of
// libraries loaded later.
#define LIBRARY_OPEN(path) dlopen((path), RTLD_NOW | RTLD_LOCAL)
static inline int library_symbol(library_handle lib, const char *name, void *pointer, size_t size) {
    void *p = dlsym(lib, name);
    memcpy(pointer, &p, size < sizeof p ? size : sizeof p);
    return p != NULL;
}
#define HOST_MAIN main
#define PATH_SEPARATOR u'/'
// Seconds and nanoseconds are split because tv_nsec must stay below one billion: 2500 ms become 2
// s and 500000000 ns. A signal can end the sleep early; the rest is not slept.
static inline void SLEEP_MS(unsigned ms) {
    struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}
#endif

/* ---- checks ---------------------------------------------------------------------------- */

static int failures = 0;

// A failed check is printed and counted, and the run goes on; the host reads the counter at its
// end. The do/while (0) makes the macro one statement, so it can stand in an unbraced if with an
// else.
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            fflush(stdout);                                           \
            ++failures;                                               \
        }                                                             \
    } while (0)

// Each argument is evaluated once, into a local, so an export called inside the check runs once
// even when its value is printed. Widening to long long lets one format serve every integer type.
// An argument must not itself use the names a_ or e_.
#define CHECK_EQ(actual, expected)                                                                     \
    do {                                                                                               \
        const long long a_ = (long long)(actual), e_ = (long long)(expected);                          \
        if (a_ != e_) {                                                                                \
            printf("%s:%d: failed: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, e_); \
            fflush(stdout);                                                                            \
            ++failures;                                                                                \
        }                                                                                              \
    } while (0)

// Flushed at once, so that the heading is on the output even if the step that follows crashes.
static inline void step(const char *what) {
    printf("-- %s\n", what);
    fflush(stdout);
}

/* ---- the exports, loaded by name --------------------------------------------------------- */

#define KORVEX_EXPORTS(X)                                                                               \
    X(int32_t, Init_Scan, (void))                                                                       \
    X(int32_t, DeInit_Scan, (void))                                                                     \
    X(int32_t, Start_Scan, (TScanDataIn))                                                               \
    X(int32_t, Stop_Scan, (void))                                                                       \
    X(int32_t, Abort_Scan, (void))                                                                      \
    X(int32_t, In_Scan, (int32_t *))                                                                    \
    X(int32_t, Get_ID_MBus_Wired, (int32_t, int32_t *, int32_t *))                                      \
    X(int32_t, Get_Version, (void))                                                                     \
    X(const char *, Get_Name_Manufacturer, (int32_t))                                                   \
    X(int32_t, Save_XML_Configuration, (int32_t, int32_t, int32_t, const char16_t *, int32_t, uint8_t)) \
    X(int32_t, Start_Scan_Wireless, (TScanWirelessDataIn))                                              \
    X(int32_t, Stop_Scan_Wireless, (void))                                                              \
    X(int32_t, Abort_Scan_Wireless, (void))                                                             \
    X(int32_t, Get_ID_MBus_Wireless, (int32_t, TSlaveWirelessID *))                                     \
    X(int32_t, Num_MBus_Wireless_Device, (uint8_t *))                                                   \
    X(int32_t, Insert_MBus_Wireless_Key, (int32_t, const char16_t *))                                   \
    X(int32_t, Save_Slaves_Wireless_XML, (const char16_t *))                                            \
    X(int32_t, Save_XML_Configuration_Wireless, (int32_t, int32_t, int32_t, const char16_t *, int32_t, uint8_t)) \
    X(int32_t, Get_Diagnostics_Version, (void))                                                         \
    X(int32_t, Get_Scan_Outcome, (int32_t, TScanOutcome *))                                             \
    X(int32_t, Get_Slave_Diagnosis, (int32_t, TSlaveDiagnosis *))                                       \
    X(int32_t, Get_Meter_Diagnosis, (int32_t, TMeterDiagnosis *))                                       \
    X(int32_t, Start_Scan_Transport, (TScanDataIn, const TScanTransport *))

// For Init_Scan this declares the static pointer p_Init_Scan. The calling convention stands inside
// the parentheses because it belongs to the function pointed to. The pointers are null until
// load_exports has run.
#define DECLARE_POINTER(result, name, args) static result(KORVEX_CALL *p_##name) args;
KORVEX_EXPORTS(DECLARE_POINTER)

static inline int load_exports(library_handle lib) {
    int missing = 0;
#define LOAD_POINTER(result, name, args)                           \
    if (!library_symbol(lib, #name, &p_##name, sizeof p_##name)) { \
        printf("export %s not found\n", #name);                    \
        ++missing;                                                 \
    }
    // Goes through the whole list even after a miss, so that one run names every export that is
    // missing. Declarations and lookups expand from the same list and cannot drift apart.
    KORVEX_EXPORTS(LOAD_POINTER)
    return missing;
}

/* Loads the library and every export; prints what failed. */
static inline int open_library(const host_char *path) {
    // The handle is not kept and the library is not closed here, so the loaded pointers stay valid
    // after the return.
    library_handle lib = LIBRARY_OPEN(path);
    if (!lib) {
        printf("cannot load the library\n");
        return 0;
    }
    return load_exports(lib) == 0;
}

/* Waits until In_Scan reports no scan, at most about limit_ms. */
static inline int wait_until_idle(unsigned limit_ms) {
    // Adds up the sleeps instead of reading a clock, so time spent in In_Scan is not counted. A
    // limit of 30000 gives at most 1500 polls; a limit of 0 returns 0 without asking once.
    for (unsigned t = 0; t < limit_ms; t += 20) {
        if (p_In_Scan(NULL) == 0) return 1;
        SLEEP_MS(20);
    }
    return 0;
}

/* ---- UTF-16 texts ------------------------------------------------------------------------- */

#define TEXT_MAX 2048

// A text of fixed size, passed and returned by value, so nothing has to be freed. A pointer to c
// handed to an export is good only as long as the struct it lies in.
typedef struct {
    char16_t c[TEXT_MAX];
} u16text;

// The text in t must already be terminated. What does not fit is cut: at most 2047 units are kept,
// and the last place is left for the terminator.
static inline void u16_append(u16text *t, const char16_t *s) {
    size_t n = 0;
    while (t->c[n]) ++n;
    while (*s && n + 1 < TEXT_MAX) t->c[n++] = *s++;
    t->c[n] = 0;
}

static inline void u16_append_ascii(u16text *t, const char *s) {
    char16_t one[2] = {0, 0};
    for (; *s; ++s) {
        // Through unsigned char, so that a byte above 0x7F is not sign-extended. Each byte becomes
        // one unit, which is right for ASCII only.
        one[0] = (char16_t)(unsigned char)*s;
        u16_append(t, one);
    }
}

/* An argument as UTF-16: already that on Windows, UTF-8 elsewhere. */
static inline u16text u16_from_host(const host_char *s) {
    u16text t;
    size_t n = 0;
    memset(&t, 0, sizeof t);
#if defined(_WIN32)
    while (*s && n + 1 < TEXT_MAX) t.c[n++] = (char16_t)*s++;
#else
    const unsigned char *p = (const unsigned char *)s;
    // Leaves room for a surrogate pair and the terminator: at n = 2045 a pair fills 2045 and 2046,
    // and the zero goes to 2047.
    while (*p && n + 2 < TEXT_MAX) {
        uint32_t cp = *p++;
        // The lead byte tells how many continuation bytes follow. The loop below stops at the
        // first byte that is not one, the terminator included, so it does not read past the end.
        int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        // Keeps the payload bits of the lead byte. For C3 A9, more is 1 and the mask 0x1F, which
        // leaves 3; adding the low six bits of A9, 0x29, gives 0xE9.
        if (more) cp &= 0x3Fu >> more;
        while (more-- > 0 && (*p & 0xC0) == 0x80) cp = cp << 6 | (*p++ & 0x3Fu);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
            // give DE00.
            cp -= 0x10000;
            t.c[n++] = (char16_t)(0xD800 + (cp >> 10));
            t.c[n++] = (char16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            t.c[n++] = (char16_t)cp;
        }
    }
#endif
    t.c[n] = 0;
    return t;
}

static inline u16text path_in(const u16text *dir, const char *file) {
    // Works on a copy, so dir can serve for several files. The separator is added without looking
    // whether dir already ends in one.
    u16text t = *dir;
    const char16_t sep[2] = {PATH_SEPARATOR, 0};
    u16_append(&t, sep);
    u16_append_ascii(&t, file);
    return t;
}

// Opens the file at a UTF-16 path ("wb" or "rb").
static inline FILE *open_u16(const u16text *path, const char *mode) {
#if defined(_WIN32)
    wchar_t wide_mode[4] = {0};
    for (int i = 0; i < 3 && mode[i]; ++i) wide_mode[i] = (wchar_t)mode[i];
    return _wfopen((const wchar_t *)path->c, wide_mode);
#else
    // Three bytes for each unit are enough: a surrogate pair takes two units but only four bytes.
    char utf8[TEXT_MAX * 3];
    size_t n = 0;
    for (const char16_t *s = path->c; *s && n + 4 < sizeof utf8; ++s) {
        uint32_t cp = *s;
        // Reading s[1] is within the text, since at worst it is the terminator. A surrogate
        // without its partner is not joined and goes through the three-byte case below.
        if (cp >= 0xD800 && cp < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. The low half is then
            // stepped over.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t)(s[1] - 0xDC00);
            ++s;
        }
        if (cp < 0x80) {
            utf8[n++] = (char)cp;
        } else if (cp < 0x800) {
            utf8[n++] = (char)(0xC0 | cp >> 6);
            utf8[n++] = (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // U+20AC becomes E2 82 AC: four bits in the lead byte, then six in each of the other
            // two.
            utf8[n++] = (char)(0xE0 | cp >> 12);
            utf8[n++] = (char)(0x80 | ((cp >> 6) & 0x3F));
            utf8[n++] = (char)(0x80 | (cp & 0x3F));
        } else {
            utf8[n++] = (char)(0xF0 | cp >> 18);
            utf8[n++] = (char)(0x80 | ((cp >> 12) & 0x3F));
            utf8[n++] = (char)(0x80 | ((cp >> 6) & 0x3F));
            utf8[n++] = (char)(0x80 | (cp & 0x3F));
        }
    }
    utf8[n] = 0;
    return fopen(utf8, mode);
#endif
}

static inline void write_text_file(const u16text *path, const char *text) {
    // Binary mode, so that line ends reach the file unchanged on Windows too. If the file cannot
    // be opened, nothing is written and the caller is not told.
    FILE *f = open_u16(path, "wb");
    if (f) {
        fputs(text, f);
        fclose(f);
    }
}

// True when the file's first bytes are the text.
static inline int text_file_begins(const u16text *path, const char *text) {
    FILE *f = open_u16(path, "rb");
    if (!f) return 0;
    int same = 1;
    // fgetc gives a byte as an unsigned char value, hence the cast. Its EOF equals no byte, so a
    // file shorter than the text does not match; an empty text matches any file that opens.
    for (const char *t = text; *t && same; ++t) same = fgetc(f) == (unsigned char)*t;
    fclose(f);
    return same;
}

// Judged by opening the file for reading, so one that is there but cannot be read counts as
// absent.
static inline int file_exists(const u16text *path) {
    FILE *f = open_u16(path, "rb");
    if (f) fclose(f);
    return f != NULL;
}

#endif
