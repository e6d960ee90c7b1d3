// The windows backend of the platform interfaces, run under wine: the manual-reset event,
// the regional pictures of the user's locale, directories through UTF-16 paths, files, and
// the COM scope. The UDP socket is tested by the same source as on posix
// (tests/unit/platform/udp_socket_test.cpp), built into the same program; a gateway on an
// address of its own with the library's port number, and the sender of each datagram, are
// proven against the native simulator on 127.0.0.90 by the test host run of
// scripts/windows-test.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/wide_text.h"

namespace korvex::platform {
namespace {

// ---- event, clock ----------------------------------------------------------------------------

TEST(Win32ManualResetEvent, StaysSignalledUntilResetAndReleasesAnotherThread) {
    ManualResetEvent event;
    EXPECT_FALSE(event.Is_Set());
    EXPECT_FALSE(event.Wait_For(0));
    event.Set();
    EXPECT_TRUE(event.Wait_For(0));
    EXPECT_TRUE(event.Is_Set()) << "waiting does not reset it";
    event.Reset();
    EXPECT_FALSE(event.Is_Set());

    ManualResetEvent go, back;
    std::thread waiter([&] {
        go.Wait();
        back.Set();
    });
    go.Set();
    back.Wait();
    waiter.join();
}

// Two events of two engines are two kernel objects, not one shared by name.
TEST(Win32ManualResetEvent, EveryEventIsItsOwn) {
    ManualResetEvent a, b;
    a.Set();
    EXPECT_FALSE(b.Is_Set());
}

TEST(SystemClock, TickIsTheSystemTickCount) {
    const uint32_t before = GetTickCount();
    const uint32_t tick = System_Clock().Tick();
    const uint32_t after = GetTickCount();
    EXPECT_LE(tick - before, after - before);
}

TEST(LocalNow, IsTheLocalTime) {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    const LocalDateTime now = Local_Now();
    EXPECT_EQ(now.year, st.wYear);
    EXPECT_EQ(now.month, st.wMonth);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
}

// ---- regional settings ---------------------------------------------------------------------------

// Sets the user's pictures for one test and puts the old ones back.
class UserLocale {
public:
    UserLocale() {
        for (LCTYPE t : kTypes) saved_.push_back(Get(t));
    }
    ~UserLocale() {
        for (size_t i = 0; i < kTypes.size(); ++i) SetLocaleInfoW(LOCALE_USER_DEFAULT, kTypes[i], saved_[i].c_str());
    }
    static bool Set(LCTYPE type, const std::wstring &value) {
        return SetLocaleInfoW(LOCALE_USER_DEFAULT, type, value.c_str()) != 0 && Get(type) == value;
    }

private:
    static std::wstring Get(LCTYPE type) {
        wchar_t buffer[128] = {};
        const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 128);
        return n > 1 ? std::wstring(buffer, static_cast<size_t>(n - 1)) : std::wstring();
    }
    static inline const std::vector<LCTYPE> kTypes = {LOCALE_SSHORTDATE, LOCALE_STIMEFORMAT, LOCALE_SDECIMAL};
    std::vector<std::wstring> saved_;
};

std::string Format(const std::string &pattern) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    t.tm_wday = 2;
    t.tm_yday = 64;
    char text[128];
    const size_t n = std::strftime(text, sizeof text, pattern.c_str(), &t);
    return std::string(text, n);
}

// The pictures become strftime patterns of the C runtime the library formats with; the
// table shows both the pattern and what it gives for 5 March 2024, 07:08:09.
TEST(RegionalSettings, PicturesOfTheUserLocaleAsStrftimePatterns) {
    struct Case {
        const char *name;
        LCTYPE type;
        const wchar_t *picture;
        const char *pattern, *text;
    };
    static const Case cases[] = {
        {"day, month, four-digit year", LOCALE_SSHORTDATE, L"dd.MM.yyyy", "%d.%m.%Y", "05.03.2024"},
        {"one letter drops the leading zero", LOCALE_SSHORTDATE, L"d/M/yy", "%#d/%#m/%y", "5/3/24"},
        {"ISO order", LOCALE_SSHORTDATE, L"yyyy-MM-dd", "%Y-%m-%d", "2024-03-05"},
        {"quoted literal", LOCALE_SSHORTDATE, L"dd 'de' MM", "%d de %m", "05 de 03"},
        {"two single quotes are one", LOCALE_SSHORTDATE, L"d''M", "%#d'%#m", "5'3"},
        {"two single quotes inside a literal", LOCALE_SSHORTDATE, L"'it''s' d", "it's %#d", "it's 5"},
        {"a percent sign is literal", LOCALE_SSHORTDATE, L"d% M", "%#d%% %#m", "5% 3"},
        {"24-hour time", LOCALE_STIMEFORMAT, L"HH:mm:ss", "%H:%M:%S", "07:08:09"},
        {"12-hour time with its marker", LOCALE_STIMEFORMAT, L"h:mm:ss tt", "%#I:%M:%S %p", "7:08:09 AM"},
        {"hour without its leading zero", LOCALE_STIMEFORMAT, L"H.mm.ss", "%#H.%M.%S", "7.08.09"},
    };
    UserLocale locale;
    for (const Case &c : cases) {
        ASSERT_TRUE(UserLocale::Set(c.type, c.picture)) << c.name;
        const RegionalSettings r = Regional_Settings();
        const std::string &pattern = c.type == LOCALE_SSHORTDATE ? r.short_date_format : r.long_time_format;
        EXPECT_EQ(pattern, c.pattern) << c.name;
        EXPECT_EQ(Format(pattern), c.text) << c.name;
    }
}

TEST(RegionalSettings, DecimalSeparatorOfTheUserLocale) {
    UserLocale locale;
    ASSERT_TRUE(UserLocale::Set(LOCALE_SDECIMAL, L","));
    EXPECT_EQ(Regional_Settings().decimal_separator, ',');
    ASSERT_TRUE(UserLocale::Set(LOCALE_SDECIMAL, L"."));
    EXPECT_EQ(Regional_Settings().decimal_separator, '.');
    // One the library's Latin-1 texts cannot hold keeps the default.
    ASSERT_TRUE(UserLocale::Set(LOCALE_SDECIMAL, L"\u066B"));
    EXPECT_EQ(Regional_Settings().decimal_separator, '.');
}

// ---- directories -------------------------------------------------------------------------------

TEST(WindowsDirectories, DirectoryPartOfAPath) {
    struct Case {
        const char *path, *expected;
    };
    static const Case cases[] = {
        {"C:\\scan\\result.xml", "C:\\scan"}, {"C:\\result.xml", "C:\\"}, {"result.xml", ""},
        {"C:/scan/result.xml", "C:/scan"},    {"\\result.xml", "\\"},     {"a\\b\\", "a\\b"},
    };
    for (const auto &c : cases) EXPECT_EQ(Directory_Part(c.path), c.expected) << c.path;
}

TEST(WindowsDirectories, CreatesEveryMissingParentThroughUtf16Paths) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::string base =
        Utf8_From_Wide(temp) + "korvex_platform_" + std::to_string(GetCurrentProcessId()) + "\\Z\xC3\xA4hler \xCE\xA9";
    const std::string deep = base + "\\\xE8\xA8\x88\\c";
    EXPECT_FALSE(Directory_Exists(deep));
    EXPECT_TRUE(Create_Directories(deep));
    EXPECT_TRUE(Directory_Exists(deep));
    const DWORD attributes = GetFileAttributesW(Wide_From_Utf8(deep).c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(Create_Directories(deep)) << "an existing directory is fine";
    EXPECT_FALSE(Directory_Exists(""));
    EXPECT_FALSE(Create_Directories(""));
    RemoveDirectoryW(Wide_From_Utf8(deep).c_str());
    RemoveDirectoryW(Wide_From_Utf8(base + "\\\xE8\xA8\x88").c_str());
    RemoveDirectoryW(Wide_From_Utf8(base).c_str());
}

// A file to extend is read only when it is a regular file: devices, pipes and folders are
// refused at once, never read to an end that does not come.
TEST(WindowsFiles, ReadsOnlyARegularFileOfBoundedSize) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::string base = Utf8_From_Wide(temp) + "korvex_read_" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(Create_Directories(base));
    const std::string file = base + "\\Z\xC3\xA4hler.xml";
    {
        const HANDLE h = CreateFileW(Wide_From_Utf8(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, "<a/>", 4, &written, nullptr);
        CloseHandle(h);
    }
    std::string bytes;
    EXPECT_EQ(Read_Regular_File(file, Max_Read_Bytes, bytes), TFileRead::Ok);
    EXPECT_EQ(bytes, "<a/>");
    EXPECT_EQ(Read_Regular_File(file, 3, bytes), TFileRead::Too_Large);
    EXPECT_EQ(Read_Regular_File(base, Max_Read_Bytes, bytes), TFileRead::Not_Regular) << "a folder";
    EXPECT_EQ(Read_Regular_File("NUL", Max_Read_Bytes, bytes), TFileRead::Not_Regular) << "a device";
    // The console may not even open for reading (no console here): refused either way.
    EXPECT_NE(Read_Regular_File("CON", Max_Read_Bytes, bytes), TFileRead::Ok) << "the console";
    EXPECT_EQ(Read_Regular_File(base + "\\missing.xml", Max_Read_Bytes, bytes), TFileRead::Missing);
    DeleteFileW(Wide_From_Utf8(file).c_str());
    RemoveDirectoryW(Wide_From_Utf8(base).c_str());
}

// ---- COM -------------------------------------------------------------------------------------------

// On a thread without COM the scope initialises it and releases it at its end; on a thread
// that has it already it only counts up and down; a thread of the other model is left alone.
TEST(ComScope, InitialisesForItsLifetimeOnly) {
    std::thread([] {
        {
            ComScope com;
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE) << "initialised in the scope";
            CoUninitialize();
        }
        const HRESULT after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        EXPECT_EQ(after, S_OK) << "released at the end of the scope";
        if (SUCCEEDED(after)) CoUninitialize();
    }).join();

    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        { ComScope com; }
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "the host's initialisation stays";
        CoUninitialize();
        CoUninitialize();
    }).join();
}

}  // namespace
}  // namespace korvex::platform
