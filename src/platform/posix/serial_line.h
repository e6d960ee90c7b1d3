// The termios line of a serial M-Bus master: raw (no echo, no line editing, no translation
// of CR or NL, no software or hardware flow control), 8 data bits, 1 stop bit, the parity
// asked, the modem lines ignored. With parity on, a byte received with a parity or framing
// error is read as 00: several slaves answering at once then still show as garbled bytes,
// never as silence. Reads never wait inside the driver (the stream polls).
#pragma once

#include <termios.h>

#include "platform/byte_stream.h"

namespace korvex::platform {

inline void Line_Settings(termios &tio, TParity parity) {
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNPAR | PARMRK | INPCK | ISTRIP | IGNBRK | BRKINT);
    if (parity != TParity::None) {
        tio.c_cflag |= PARENB;
        if (parity == TParity::Odd) tio.c_cflag |= PARODD;
        tio.c_iflag |= INPCK;
    }
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

}  // namespace korvex::platform
