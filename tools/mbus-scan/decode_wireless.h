// mbus-scan decode --wireless: radio telegrams through the library's wireless telegram decoder.
#pragma once

#include <string>
#include <vector>

#include "key_list.h"

namespace mbus_scan {

struct WirelessDecodeOptions {
    bool enabled = false;  // --wireless
    std::vector<std::string> files;
    bool json = false;
    bool all = false;  // also the 0x2F filler records
    Key_Map keys;      // by identification; "" for a key given without a meter
};

// Decodes every telegram of every file and prints its meter record; the process exit status.
int Run_Decode_Wireless(const WirelessDecodeOptions &options);

}  // namespace mbus_scan
