// The operating system's part of the byte streams (byte_stream.h): what the backends write
// each their own way. The checks every backend would make (the baud rate, the host's
// address) are made once, in byte_stream.cpp, before these are called.
#pragma once

#include <memory>
#include <string>

#include "platform/byte_stream.h"
#include "platform/udp_os.h"

namespace korvex::platform::stream_os {

// The settings' baud rate is a standard one.
std::unique_ptr<IByteStream> Open_Serial(const TSerialSettings &settings, TStreamOpen &result, std::string &detail);
std::unique_ptr<IByteStream> Connect_Tcp(udp_os::Ipv4 address, uint16_t port, uint32_t timeout_ms,
                                         TStreamOpen &result, std::string &detail);

}  // namespace korvex::platform::stream_os
