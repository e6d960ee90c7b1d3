// The opt-in datagram trace: every datagram the link sends to the gateway and every one
// it takes from the gateway, one line each, for a host that wants to see the exchange
// (mbus-scan -v). The environment variable KORVEX_MBUS_TRACE turns it on when Init_Scan
// runs: "stderr" or "1" writes to standard error, any other value is the path of a file
// the lines are appended to; unset or empty, nothing is traced and nothing is paid.
//
//   2025-06-01T10:15:02.114Z sent     127.0.0.2:10000 33 bytes 4B 6F 72 ...
//   2025-06-01T10:15:02.120Z received 127.0.0.2:10000 31 bytes 0A 0D 43 ...
//
// Times are UTC. Only the gateway's own datagrams are traced: those the sender filter
// takes. Bytes that carry a key are written as "**", never as themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvex::trace {

// The bytes of a datagram that the trace does not show.
struct TMask {
    size_t From = 0;
    size_t Length = 0;
};

// Reads KORVEX_MBUS_TRACE and opens (or closes) the trace accordingly.
void Configure_From_Environment();
bool Enabled();

void Sent(const std::string &host, uint16_t port, const uint8_t *data, size_t length, TMask mask = {});
void Received(const std::string &sender, uint16_t port, const uint8_t *data, size_t length);

// The line as it is written, without its time; for the tests.
std::string Line_Text(const char *direction, const std::string &peer, const uint8_t *data, size_t length, TMask mask);

}  // namespace korvex::trace
