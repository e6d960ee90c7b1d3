// windows: a serial M-Bus master through the Win32 communications functions. The port is
// opened without sharing, so a second open, by anyone, is refused; its settings are in
// serial_settings.h.
#include "platform/stream_os.h"
#include "platform/windows/serial_settings.h"
#include "platform/windows/wide_text.h"

namespace korvex::platform {

namespace {

// Opens a serial port, sets up its line and hands it out as a byte stream. Open_Serial owns the
// handle until the stream is made, so its failure branches close it themselves; afterwards the
// stream's destructor does. The handle is not overlapped, so a read or write blocks its caller
// until it is done or the port's time-outs end it.
std::string Error_Words(DWORD error) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof text, nullptr);
    // n is 0 when the system has no message for the code, and the number is then given instead.
    std::string words(text, n);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    return words.empty() ? "system error " + std::to_string(error) : words;
}

class TSerialStream final : public IByteStream {
public:
    explicit TSerialStream(HANDLE port) : port_(port) {}
    ~TSerialStream() override {
        // Unsent output is dropped here, so that closing does not have to wait for it to drain.
        PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
        CloseHandle(port_);
    }
    TSerialStream(const TSerialStream &) = delete;
    TSerialStream &operator=(const TSerialStream &) = delete;

    long Read(uint8_t *buffer, size_t size, uint32_t timeout_ms) override {
        if (timeout_ms != read_timeout_) {
            COMMTIMEOUTS t = serial_win::Timeouts_For(timeout_ms);
            if (!SetCommTimeouts(port_, &t)) return Stream_Lost;
            // Stored only once the port has taken it, so a failed change is not mistaken for a set
            // one.
            read_timeout_ = timeout_ms;
        }
        DWORD n = 0;
        if (!ReadFile(port_, buffer, static_cast<DWORD>(size), &n, nullptr)) {
            DWORD errors = 0;
            // A line error (parity, framing, overrun) is cleared and the read goes on; a port
            // that is gone fails ClearCommError too.
            return ClearCommError(port_, &errors, nullptr) ? 0 : Stream_Lost;
        }
        // A time-out is a successful ReadFile with n at 0, so it looks the same to the caller as a
        // cleared line error.
        return static_cast<long>(n);
    }

    bool Write(const uint8_t *data, size_t length) override {
        DWORD done = 0;
        // A write that times out can succeed with fewer bytes, hence the comparison. Ten bytes get
        // 10 * 40 + 1000 = 1400 ms.
        return WriteFile(port_, data, static_cast<DWORD>(length), &done, nullptr) && done == length;
    }

    void Discard_Input() override { PurgeComm(port_, PURGE_RXCLEAR); }

private:
    HANDLE port_;
    // Stands for "not set by Read yet", so that the first read replaces the 50 ms from
    // Open_Serial.
    uint32_t read_timeout_ = 0xFFFFFFFFu;
};

}  // namespace

std::unique_ptr<IByteStream> stream_os::Open_Serial(const TSerialSettings &settings, TStreamOpen &result,
                                                    std::string &detail) {
    const std::wstring path = Wide_From_Utf8(serial_win::Device_Path(settings.Device));
    const HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        detail = Error_Words(e);
        result = (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME)
                     ? TStreamOpen::No_Device
                 : (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) ? TStreamOpen::Busy
                                                                              : TStreamOpen::Refused;
        return nullptr;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts = serial_win::Timeouts_For(50);
    // A name starting with "\\" is passed on unchanged and may open something other than a port.
    // result keeps the caller's value here and in the next branch.
    if (GetFileType(port) != FILE_TYPE_CHAR || !GetCommState(port, &dcb)) {
        CloseHandle(port);
        detail = "not a serial port";
        return nullptr;
    }
    // Applied over the state just read, so the fields that Fill_Dcb does not touch keep the
    // driver's values.
    serial_win::Fill_Dcb(dcb, settings.Baud, settings.Parity);
    if (!SetCommState(port, &dcb) || !SetCommTimeouts(port, &timeouts)) {
        // The error is read before CloseHandle, which could overwrite it.
        detail = "the port does not take the line settings: " + Error_Words(GetLastError());
        CloseHandle(port);
        return nullptr;
    }
    SetupComm(port, 4096, 4096);
    // Drops what arrived before the line settings were in force.
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    result = TStreamOpen::Ok;
    return std::make_unique<TSerialStream>(port);
}

}  // namespace korvex::platform
