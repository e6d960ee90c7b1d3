// windows backend: tick, local time, regional settings, manual-reset event, directories.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/windows/wide_text.h"

namespace korvex::platform {

namespace {

class TickClock final : public IClock {
public:
    uint32_t Tick() override { return static_cast<uint32_t>(GetTickCount()); }
    void Sleep(uint32_t ms) override { ::Sleep(ms); }
};

// The user's setting as Latin-1, the library's text encoding: the formatted date and time
// end up in the library's texts. A character outside Latin-1 becomes '?'.
std::string Locale_Text(LCTYPE type) {
    wchar_t buffer[128] = {};
    const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 128);
    if (n <= 1) return {};
    std::string text;
    for (int i = 0; i + 1 < n; ++i) text += buffer[i] <= 0xFF ? static_cast<char>(buffer[i]) : '?';
    return text;
}

// Turns a Windows date or time picture ("dd/MM/yyyy", "H:mm:ss", "h:mm:ss tt") into the
// strftime pattern of the C runtime; '#' drops the leading zero of one-letter fields.
// Text in single quotes is literal, and two single quotes stand for one, inside a quoted
// text or outside it.
std::string Picture_To_Strftime(const std::string &picture) {
    std::string out;
    auto literal = [&out](char c) {
        if (c == '%') out += '%';
        out += c;
    };
    size_t i = 0;
    while (i < picture.size()) {
        const char c = picture[i];
        if (c == '\'') {
            if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                literal('\'');
                i += 2;
                continue;
            }
            size_t j = i + 1;
            while (j < picture.size()) {
                if (picture[j] == '\'') {
                    if (j + 1 < picture.size() && picture[j + 1] == '\'') {
                        literal('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                literal(picture[j++]);
            }
            i = j + 1;
            continue;
        }
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) ++run;
        switch (c) {
            case 'd': out += run == 1 ? "%#d" : run == 2 ? "%d" : run == 3 ? "%a" : "%A"; break;
            case 'M': out += run == 1 ? "%#m" : run == 2 ? "%m" : run == 3 ? "%b" : "%B"; break;
            case 'y': out += run <= 2 ? "%y" : "%Y"; break;
            case 'H': out += run == 1 ? "%#H" : "%H"; break;
            case 'h': out += run == 1 ? "%#I" : "%I"; break;
            case 'm': out += run == 1 ? "%#M" : "%M"; break;
            case 's': out += run == 1 ? "%#S" : "%S"; break;
            case 't': out += "%p"; break;
            case 'g': break;  // the era: none in the C runtime's calendar
            default:
                for (size_t k = 0; k < run; ++k) literal(c);
                break;
        }
        i += run;
    }
    return out;
}

}  // namespace

IClock &System_Clock() {
    static TickClock clock;
    return clock;
}

LocalDateTime Local_Now() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    LocalDateTime now;
    now.year = st.wYear;
    now.month = st.wMonth;
    now.day = st.wDay;
    now.hour = st.wHour;
    now.minute = st.wMinute;
    now.second = st.wSecond;
    now.millisecond = st.wMilliseconds;
    return now;
}

RegionalSettings Regional_Settings() {
    RegionalSettings settings;
    if (auto date = Locale_Text(LOCALE_SSHORTDATE); !date.empty())
        settings.short_date_format = Picture_To_Strftime(date);
    if (auto time = Locale_Text(LOCALE_STIMEFORMAT); !time.empty())
        settings.long_time_format = Picture_To_Strftime(time);
    // A separator outside Latin-1 ("?" here) keeps the default.
    if (auto sep = Locale_Text(LOCALE_SDECIMAL); sep.size() == 1 && sep != "?") settings.decimal_separator = sep[0];
    return settings;
}

// An unnamed kernel event: a named one would be shared by every process of the desktop
// that loads the library, so one host could wake or reset another's engine.
struct ManualResetEvent::Impl {
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Impl() {
        if (handle != nullptr) CloseHandle(handle);
    }
};

ManualResetEvent::ManualResetEvent() : impl_(std::make_unique<Impl>()) {}
ManualResetEvent::~ManualResetEvent() = default;
void ManualResetEvent::Set() { SetEvent(impl_->handle); }
void ManualResetEvent::Reset() { ResetEvent(impl_->handle); }
void ManualResetEvent::Wait() { WaitForSingleObject(impl_->handle, INFINITE); }
bool ManualResetEvent::Wait_For(uint32_t ms) { return WaitForSingleObject(impl_->handle, ms) == WAIT_OBJECT_0; }
bool ManualResetEvent::Is_Set() const { return WaitForSingleObject(impl_->handle, 0) == WAIT_OBJECT_0; }

std::string Directory_Part(const std::string &path) {
    const auto sep = path.find_last_of("\\/");
    if (sep == std::string::npos) return {};
    if (sep == 2 && path.size() > 1 && path[1] == ':') return path.substr(0, 3);  // "C:\"
    if (sep == 0) return path.substr(0, 1);
    return path.substr(0, sep);
}

bool Directory_Exists(const std::string &dir) {
    if (dir.empty()) return false;
    const DWORD attributes = GetFileAttributesW(Wide_From_Utf8(dir).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Create_Directories(const std::string &dir) {
    if (dir.empty()) return false;
    if (Directory_Exists(dir)) return true;
    const std::string parent = Directory_Part(dir);
    if (!parent.empty() && parent != dir && !Directory_Exists(parent)) Create_Directories(parent);
    CreateDirectoryW(Wide_From_Utf8(dir).c_str(), nullptr);
    return Directory_Exists(dir);
}

}  // namespace korvex::platform
