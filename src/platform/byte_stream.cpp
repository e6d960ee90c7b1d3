#include "platform/byte_stream.h"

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

}  // namespace korvex::platform
