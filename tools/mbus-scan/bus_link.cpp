/*
 * Turns the user's choice of a way to the bus into checked values and into the wording of
 * messages. The validators run on one option's text at a time, while Bus_Options_Problem sees only
 * which options were given and judges whether they fit together. Tcp_Address and the splitting of
 * HOST:PORT share Parse_Tcp_Address, so a text is accepted by one rule and refused with one
 * wording. The remaining functions map a Bus_Link or its values to names, library codes and
 * milliseconds. Nothing here opens a connection or keeps state between calls.
 */
#include "bus_link.h"

#include <cmath>
#include <vector>

#include "Korvex_MBus_Scan.h"
#include "console_text.h"

namespace mbus_scan {

namespace {

std::string Quoted(const std::string &text) { return "\"" + Terminal_Safe(text) + "\""; }

// The limit of five characters keeps std::stol in Parse_Tcp_Address from overflowing, and the
// digit test refuses the sign and leading blanks that std::stol would take. "99999" passes here
// and fails the range check there.
bool All_Digits(const std::string &text) {
    if (text.empty() || text.size() > 5) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string Listed(const std::vector<std::string> &names) {
    std::string out;
    // The separator depends on the position: none before the first name, " and " before the last,
    // a comma otherwise. Three names give "--gateway, --serial and --tcp".
    for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

}  // namespace

const char *Transport_Name(Bus_Transport transport) {
    switch (transport) {
        case Bus_Transport::serial: return "serial";
        case Bus_Transport::tcp: return "tcp";
        case Bus_Transport::gateway: break;
    }
    return "gateway";
}

// The comparison is case-sensitive and everything unknown falls through to even, so "Odd" would
// silently become even. Parity_Name lowers the text first, which is what makes the exact match
// sufficient.
int32_t Parity_Code(const std::string &parity) {
    if (parity == "none") return KORVEX_PARITY_NONE;
    if (parity == "odd") return KORVEX_PARITY_ODD;
    return KORVEX_PARITY_EVEN;
}

int32_t Connect_Timeout_Ms(double seconds) {
    // 0 would mean the library's default: a fraction of a millisecond is one.
    const double ms = std::ceil(seconds * 1000);
    // The limits are applied while the value is still a double, so a huge number of seconds never
    // reaches the cast to int32_t. 0.0004 s is 0.4 ms and rounds up to 1; 90 s is cut to 60000.
    return ms < 1 ? 1 : ms > 60000 ? 60000 : static_cast<int32_t>(ms);
}

std::string Bus_Where(const Bus_Link &link, const std::string &address) {
    if (link.transport != Bus_Transport::tcp) return address;
    // The address holds no port here, so a colon in it can only belong to IPv6. The brackets keep
    // its last group apart from the port that is appended.
    const bool ipv6 = address.find(':') != std::string::npos;
    return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(link.tcp_port);
}

std::string Bus_Named(const Bus_Link &link, const std::string &address) {
    switch (link.transport) {
        case Bus_Transport::serial: return "the serial M-Bus master on " + address;
        case Bus_Transport::tcp: return "the M-Bus/TCP converter at " + Bus_Where(link, address);
        case Bus_Transport::gateway: break;
    }
    return "the gateway at " + address;
}

bool Parse_Tcp_Address(const std::string &text, std::string &host, int &port, std::string &why) {
    // The last colon separates the port, because an IPv6 host has colons of its own:
    // "[fd00::7]:10001" splits into "[fd00::7]" and "10001". From here on `host` is overwritten
    // even when a later check fails; `port` is set only on success.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        why = Quoted(text) + " has no port: give the converter as HOST:PORT, its address and TCP port";
        return false;
    }
    host = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        // Without brackets the split would be ambiguous: "fd00::7" would read as host "fd00:" with
        // port 7.
        why = Quoted(text) + ": an IPv6 address goes in brackets, [ADDRESS]:PORT";
        return false;
    }
    if (host.empty()) {
        why = Quoted(text) + " has no host: give the converter as HOST:PORT";
        return false;
    }
    // A port that is not a number becomes 0, which the range check refuses with the same message
    // as 0 or 70000.
    const long value = All_Digits(digits) ? std::stol(digits) : 0;
    if (value < 1 || value > 65535) {
        why = Quoted(text) + ": the port after the colon is a whole number from 1 to 65535";
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

CLI::Validator Tcp_Address() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            std::string host, why;
            int port = 0;
            // CLI11 takes an empty string as acceptance and any other as the error text. The
            // parsed host and port are discarded, as only the verdict counts here.
            return Parse_Tcp_Address(text, host, port, why) ? std::string() : why;
        },
        "");
}

CLI::Validator Serial_Device() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            return text.empty() ? "an empty name is not a serial device (a USB converter is usually /dev/ttyUSB0 or "
                                  "/dev/ttyACM0)"
                                : std::string();
        },
        "");
}

CLI::Validator Parity_Name() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            std::string lower;
            for (const char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (lower == "even" || lower == "none" || lower == "odd") {
                // CLI11 hands the text over by reference, so the option's stored value becomes the
                // lower-case one that Parity_Code compares with.
                text = lower;
                return {};
            }
            return Quoted(text) + " is not a parity: even (the M-Bus's own), none or odd";
        },
        "{even,none,odd}");
}

// The order matters: the first two checks leave exactly one way set, and the later ones rely on
// it. With --port and neither gateway nor serial, for instance, the way must be TCP. Only the
// first problem found is reported.
std::string Bus_Options_Problem(const Bus_Options &o) {
    std::vector<std::string> ways;
    if (o.gateway) ways.push_back("--gateway");
    if (o.serial) ways.push_back("--serial");
    if (o.tcp) ways.push_back("--tcp");
    if (ways.empty())
        return "wired needs the way to the bus: --gateway HOST (an Ethernet gateway), --serial DEVICE (a serial M-Bus "
               "master: a USB or RS-232 level converter) or --tcp HOST:PORT (a transparent M-Bus/TCP converter)";
    if (ways.size() > 1)
        return Listed(ways) + " exclude each other: a scan goes through one gateway, serial master or TCP converter";
    if (o.port && !o.gateway)
        return o.serial ? "--port is the gateway's UDP port: a serial master has none"
                        : "--port is the gateway's UDP port: the converter's TCP port follows its host (--tcp "
                          "HOST:PORT)";
    if (o.parity && !o.serial)
        return "--parity goes with --serial only: it sets the serial device's line (a gateway or a TCP converter "
               "has its own line settings)";
    if (o.no_echo_cancel && o.gateway)
        return "--no-echo-cancel goes with --serial or --tcp, whose byte stream may carry the echo of each request; a "
               "scan through the gateway has none to keep";
    if (o.connect_timeout && !o.tcp)
        return "--connect-timeout goes with --tcp only: it bounds how long the connection to the converter may take";
    return {};
}

}  // namespace mbus_scan
