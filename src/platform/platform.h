// What the library needs from the operating system, behind one small set of interfaces.
// Nothing outside src/platform includes an OS header; each backend (posix, windows)
// implements exactly this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvex::platform {

// ---- time -------------------------------------------------------------------------------

// Milliseconds since system start as an unsigned 32-bit count that wraps, and sleeping.
// The engine reaches time only through this, so tests drive it with a fake.
class IClock {
public:
    virtual ~IClock() = default;
    virtual uint32_t Tick() = 0;
    virtual void Sleep(uint32_t ms) = 0;
};

IClock &System_Clock();

// Local calendar date and time of day.
struct LocalDateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalDateTime Local_Now();

// ---- regional settings ------------------------------------------------------------------

// The host's short date format, long time format (both as strftime patterns, so that
// one formatter serves every backend) and decimal separator.
struct RegionalSettings {
    std::string short_date_format = "%m/%d/%y";
    std::string long_time_format = "%H:%M:%S";
    char decimal_separator = '.';
};
RegionalSettings Regional_Settings();

// ---- manual-reset event ------------------------------------------------------------------

class ManualResetEvent {
public:
    ManualResetEvent();
    ~ManualResetEvent();
    ManualResetEvent(const ManualResetEvent &) = delete;
    ManualResetEvent &operator=(const ManualResetEvent &) = delete;
    void Set();
    void Reset();
    void Wait();                 // without limit
    bool Wait_For(uint32_t ms);  // true when signalled
    bool Is_Set() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- UDP socket with its own receive thread ------------------------------------------------

// Called on the socket's receive thread, one datagram at a time in order of arrival.
// sender_ip is the dotted IPv4 address of the sender, sender_port its UDP port.
using ReceiveHandler =
    std::function<void(const uint8_t *data, size_t length, const std::string &sender_ip, uint16_t sender_port)>;

class IUdpSocket {
public:
    virtual ~IUdpSocket() = default;
    virtual void Set_Receive_Handler(ReceiveHandler handler) = 0;
    // Local bindings by port; port 0 lets the system choose. Changes take effect on the
    // next activation.
    virtual void Clear_Bindings() = 0;
    virtual void Add_Binding(uint16_t local_port) = 0;
    virtual std::vector<uint16_t> Bindings() const = 0;
    virtual bool Active() const = 0;
    // Activation opens one socket per binding and starts the receive thread. peer_host is
    // the gateway: the socket binds the local address through which the gateway is reached
    // (not the wildcard address), which is all a gateway's answers need. Returns false when
    // a binding cannot be made (port in use, no route); the socket is then inactive.
    virtual bool Set_Active(bool active, const std::string &peer_host) = 0;
    // Sends one datagram. Returns false when the host does not resolve or the send fails.
    virtual bool Send_To(const std::string &host, uint16_t port, const uint8_t *data, size_t length) = 0;
};

std::unique_ptr<IUdpSocket> Create_Udp_Socket(size_t receive_buffer_size);

// Resolves a host name or dotted address to a dotted IPv4 address; empty when it does not.
std::string Resolve_IPv4(const std::string &host);

// ---- files ---------------------------------------------------------------------------------

// Paths are UTF-8 here; the windows backend converts to UTF-16.
std::string Directory_Part(const std::string &path);  // "" for a bare file name
bool Directory_Exists(const std::string &dir);
bool Create_Directories(const std::string &dir);  // with every missing parent

// Reading a file the library was told to extend. Only a regular file is read (through a
// link, too): a FIFO, a device, a directory or a socket is refused before a byte is read,
// and opening never waits for a writer, so no caller can be held up by what the path
// names. The checks are made on the file opened, not on the name, so a file replaced
// meanwhile is read whole as it was when opened, or refused.
enum class TFileRead { Ok, Missing, Not_Regular, Too_Large, Failed };
// The largest file Read_Regular_File takes: configuration files of tens of thousands of
// variables stay far below it, and a document of this size still loads in a 32-bit process.
constexpr size_t Max_Read_Bytes = size_t{64} << 20;
TFileRead Read_Regular_File(const std::string &path, size_t limit, std::string &bytes);

// ---- component model -------------------------------------------------------------------------

// Initialises the component model for the calling thread for the scope's lifetime and
// releases it at the end, when this scope did initialise it. The XML documents of the
// windows backend are component objects and need it on the thread that builds them; on
// posix this does nothing.
class ComScope {
public:
    ComScope();
    ~ComScope();  // NOLINT(performance-trivially-destructible): the windows backend releases COM here
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    bool initialised_ = false;
};

}  // namespace korvex::platform
