// What the tool checks about the gateway's address before it hands a scan to the library.
// The library would only run into its first time-out and report that the gateway did not
// confirm; a name that does not resolve, an address that is not one, or a local port that
// another program holds each get a message of their own instead.
#pragma once

#include <cstdint>
#include <string>

namespace mbus_scan {

// Empty when a scan can start: `gateway` is a valid IPv4 address or a name that resolves to
// one, a route to it exists, and, when `local_port` is not 0, that UDP port is free on the
// local address the library will bind (the one through which the gateway is reached).
// Otherwise the sentence that says what is wrong.
std::string Gateway_Address_Problem(const std::string &gateway, uint16_t local_port);

}  // namespace mbus_scan
