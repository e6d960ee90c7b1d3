// What every scanning subcommand needs around the library's C exports: the library session
// (Init_Scan ... DeInit_Scan), UTF-16 texts for the arguments, identification numbers and
// keys as the console shows them, and the result codes turned into sentences.
//
// The scanning subcommands reach the library only through include/Korvex_MBus_Scan.h, the
// way a configuration application does.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Korvex_MBus_Scan.h"

namespace mbus_scan {

// Exit statuses of mbus-scan, the same for every subcommand (README, the man page and the
// --help texts list them).
enum Exit_Status : int {
    kExitOk = 0,
    kExitScanFailed = 1,    // the gateway or the library refused or failed (also: the gateway did not confirm
                            // its switch back), or an input could not be decoded
    kExitBadInput = 2,      // a command-line mistake: an unknown option, a value out of range, a path or
                            // scenario that cannot be used
    kExitFiles = 3,         // the scan ran, but a file that was asked for was not written
    kExitBadKey = 4,        // a key, or the keys file, is not usable
    kExitInterrupted = 130  // stopped with Ctrl-C; the files hold what was found until then
};

// The exit statuses in words, for the --help texts.
extern const char *const kExitStatusHelp;

// A failure that ends the subcommand with `status` and `what()` as its message.
class Host_Error : public std::runtime_error {
public:
    Host_Error(int status, const std::string &message) : std::runtime_error(message), status_(status) {}
    int Status() const { return status_; }

private:
    int status_;
};

// Init_Scan on construction, DeInit_Scan on destruction: one engine for the whole run, the
// host's calling order. Throws Host_Error when the library cannot create its engine.
class Library_Session {
public:
    Library_Session();
    ~Library_Session();
    Library_Session(const Library_Session &) = delete;
    Library_Session &operator=(const Library_Session &) = delete;
};

// UTF-8 (the console, the command line) to the library's NUL-terminated UTF-16.
std::u16string To_Utf16(std::string_view utf8);

// An identification number as the library hands it out (BCD digits in a 32-bit number):
// eight hexadecimal digits, "12345678".
std::string Id_Text(uint32_t id);

// A key for the console: its first four digits and the byte count, never the whole key.
std::string Masked_Key(std::string_view hex_key);

// Checks and normalises a key text to the 32 upper-case hexadecimal digits the export
// accepts; an empty result means it is not a key, `why` says what is wrong.
std::string Normalise_Key(std::string_view text, std::string &why);

// Checks an identification number given by the user (1 to 8 decimal digits, as printed on
// the meter) and pads it to eight digits; empty when it is not one.
std::string Normalise_Id(std::string_view text);

// The sentences for the exports' result codes.
std::string Start_Refusal_Text(int32_t code);
std::string Wired_Config_Result_Text(int32_t code, const std::string &path, int model, int slaves);
std::string Wireless_Config_Result_Text(int32_t code, const std::string &path, int meters);

}  // namespace mbus_scan
