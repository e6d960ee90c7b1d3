// mbus-scan decode --wireless: radio telegrams through the library's wireless telegram decoder.
#pragma once

#include <string>
#include <vector>

namespace mbus_scan {

struct WirelessDecodeOptions {
    bool enabled = false;  // --wireless
    std::vector<std::string> files;
    bool json = false;
    std::string key_hex;  // empty: no key
};

// Decodes each file's telegram and prints its meter record; the process exit status.
int Run_Decode_Wireless(const WirelessDecodeOptions &options);

}  // namespace mbus_scan
