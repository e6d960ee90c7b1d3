// A byte stream to an M-Bus master that is not the gateway: a serial device (a USB or
// RS-232 level converter) or a TCP connection to a transparent M-Bus/TCP converter. Both
// carry the bus's bytes as they are, with no datagram boundaries; the link cuts them into
// frames. Each backend (posix, windows) implements the two openers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace korvex::platform {

class IByteStream {
public:
    virtual ~IByteStream() = default;
    // Waits at most timeout_ms for bytes: the count read (at most `size`), 0 when none came
    // in time, Stream_Lost when the device went away or the peer closed the connection.
    static constexpr long Stream_Lost = -1;
    virtual long Read(uint8_t *buffer, size_t size, uint32_t timeout_ms) = 0;
    // Writes every byte (waiting while the driver's queue is full, within a bound); false
    // when the stream is lost or the bytes could not be handed over.
    virtual bool Write(const uint8_t *data, size_t length) = 0;
    // Throws away whatever was received and not read yet.
    virtual void Discard_Input() = 0;
};

// Why a stream could not be opened.
enum class TStreamOpen {
    Ok,
    No_Device,    // serial: no such device
    Busy,         // serial: another program (or another scan) holds the device
    Refused,      // serial: no permission, not a serial port, or settings it does not take
    Not_Connected // TCP: refused, no answer within the connect time-out, or the host does not resolve
};

enum class TParity { Even, None, Odd };

// The line of an M-Bus master: 8 data bits, 1 stop bit, no flow control, raw bytes.
struct TSerialSettings {
    std::string Device;  // "/dev/ttyUSB0"; on Windows "COM3" (or "\\.\COM10")
    int32_t Baud = 2400;
    TParity Parity = TParity::Even;
};

// The device is opened for this process alone (a second open, by anyone, is refused).
// `detail` gets the system's words for a failure.
std::unique_ptr<IByteStream> Open_Serial(const TSerialSettings &settings, TStreamOpen &result, std::string &detail);

// A TCP connection to host:port, made within timeout_ms.
std::unique_ptr<IByteStream> Connect_Tcp(const std::string &host, uint16_t port, uint32_t timeout_ms,
                                         TStreamOpen &result, std::string &detail);

// The baud rates a serial master is driven at: the standard rates from 300 to 38400.
bool Standard_Baud(int32_t baud);

}  // namespace korvex::platform
