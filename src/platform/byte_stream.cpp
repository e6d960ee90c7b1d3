/*
 * Checks a request to open a stream before stream_os does the opening: a serial device needs a
 * baud rate from the list, a TCP connection a host that resolves. When a check fails, the backend
 * is not called.
 */
#include "platform/byte_stream.h"

#include "platform/stream_os.h"

namespace korvex::platform {

bool Standard_Baud(int32_t baud) {
    switch (baud) {
        case 300:
        case 600:
        case 1200:
        case 2400:
        case 4800:
        case 9600:
        case 19200:
        case 38400: return true;
        default: return false;
    }
}

std::unique_ptr<IByteStream> Open_Serial(const TSerialSettings &settings, TStreamOpen &result, std::string &detail) {
    result = TStreamOpen::Refused;
    detail.clear();
    if (!Standard_Baud(settings.Baud)) {
        detail = "baud rate " + std::to_string(settings.Baud) + " is not a standard rate from 300 to 38400";
        return nullptr;
    }
    return stream_os::Open_Serial(settings, result, detail);
}

std::unique_ptr<IByteStream> Connect_Tcp(const std::string &host, uint16_t port, uint32_t timeout_ms,
                                         TStreamOpen &result, std::string &detail) {
    // Set before the lookup, so that a host that does not resolve returns with this result and no
    // text from an earlier call.
    result = TStreamOpen::Not_Connected;
    detail.clear();
    udp_os::Ipv4 address = 0;
    if (!udp_os::Resolve(host, address)) {
        detail = "the host name does not resolve";
        return nullptr;
    }
    return stream_os::Connect_Tcp(address, port, timeout_ms, result, detail);
}

}  // namespace korvex::platform
