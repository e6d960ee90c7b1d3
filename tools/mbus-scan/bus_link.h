// How a wired scan reaches the bus: through an Ethernet gateway's analyzer mode (Start_Scan),
// or through a serial M-Bus master or a transparent M-Bus/TCP converter, whose byte stream
// the library reads itself (Start_Scan_Transport). The options that choose it are checked
// together here, and the messages name the way in the same words everywhere.
#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

namespace mbus_scan {

enum class Bus_Transport { gateway, serial, tcp };

// What a wired scan needs besides the address that goes to the library as IP_COM (the
// gateway's host, the serial device or the converter's host).
struct Bus_Link {
    Bus_Transport transport = Bus_Transport::gateway;
    int tcp_port = 0;             // tcp
    std::string parity = "even";  // serial: "even" (the M-Bus's), "none", "odd"
    bool echo_cancel = true;      // serial and tcp: the echo of each request is discarded
    double connect_timeout = 3;   // tcp: seconds the connection may take

    bool Through_Gateway() const { return transport == Bus_Transport::gateway; }
};

// "gateway", "serial", "tcp": the summary's "transport".
const char *Transport_Name(Bus_Transport transport);
// KORVEX_PARITY_* of "even", "none" and "odd".
int32_t Parity_Code(const std::string &parity);
// The connect time-out in the library's milliseconds, at least 1.
int32_t Connect_Timeout_Ms(double seconds);

// Where the bus is reached, for a message: "192.168.1.50", "/dev/ttyUSB0", "10.0.0.7:10001"
// ("[fd00::7]:10001" for an IPv6 address).
std::string Bus_Where(const Bus_Link &link, const std::string &address);
// The same with what it is: "the gateway at 192.168.1.50", "the serial M-Bus master on
// /dev/ttyUSB0", "the M-Bus/TCP converter at 10.0.0.7:10001".
std::string Bus_Named(const Bus_Link &link, const std::string &address);

// "HOST:PORT" ("[IPv6]:PORT") into its parts; false with `why` when it is not that.
bool Parse_Tcp_Address(const std::string &text, std::string &host, int &port, std::string &why);
// --tcp's check: HOST:PORT with a port from 1 to 65535.
CLI::Validator Tcp_Address();
// --serial's check: a device name, not empty.
CLI::Validator Serial_Device();
// --parity's check: even, none or odd, in any case (turned to lower case).
CLI::Validator Parity_Name();

// The wired command's options that choose the way to the bus, as the command line gave them.
struct Bus_Options {
    bool gateway = false, serial = false, tcp = false;  // given
    bool port = false;                                  // -p/--port given
    bool parity = false;
    bool no_echo_cancel = false;
    bool connect_timeout = false;
};

// Empty when the options go together (exactly one of --gateway, --serial and --tcp, and
// each of the others only with the one it belongs to); otherwise the message for exit
// status 2, which says what goes with what.
std::string Bus_Options_Problem(const Bus_Options &options);

}  // namespace mbus_scan
