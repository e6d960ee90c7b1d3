// The settings a serial M-Bus master is driven with on Windows, as pure functions of the
// line's parameters, so that a test can check them without a port.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform/byte_stream.h"

namespace korvex::platform::serial_win {

// "COM3" -> "\\.\COM3": the device namespace reaches COM10 and above too. A name that
// already starts with "\\" is taken as it is.
inline std::string Device_Path(const std::string &name) {
    if (name.rfind("\\\\", 0) == 0) return name;
    return "\\\\.\\" + name;
}

// Raw bytes: 8 data bits, 1 stop bit, the parity asked, no flow control of any kind, no
// character replaced or dropped, errors never stopping reads. DTR and RTS are raised: some
// level converters draw their power from them.
inline void Fill_Dcb(DCB &dcb, int32_t baud, TParity parity) {
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.Parity = parity == TParity::Even ? EVENPARITY : parity == TParity::Odd ? ODDPARITY : NOPARITY;
    dcb.fBinary = TRUE;
    dcb.fParity = parity == TParity::None ? FALSE : TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
}

// A read returns as soon as a byte is there, or after timeout_ms with none; a write may
// take its bytes' time at the slowest rate plus a second.
inline COMMTIMEOUTS Timeouts_For(uint32_t read_timeout_ms) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = read_timeout_ms == 0 ? 1 : read_timeout_ms;
    t.WriteTotalTimeoutMultiplier = 40;  // ms a byte at 300 baud, rounded up
    t.WriteTotalTimeoutConstant = 1000;
    return t;
}

}  // namespace korvex::platform::serial_win
