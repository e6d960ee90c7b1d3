// The hex readers of the tools: the command-line host's frame reader (meter answers as hex
// dumps, from a file or standard input) and the simulator's, which reads the corpus and
// the scenario files. Any text: a clear refusal or bytes, never a crash. What the host's
// reader accepts, written back as plain hex, reads back as the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frame_hex_reader.h"
#include "gateway_sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    std::vector<uint8_t> bytes;
    std::string error;
    if (mbus_scan::Parse_Hex_Bytes(text, bytes, error)) {
        std::string again;
        char pair[4];
        for (uint8_t b : bytes) {
            std::snprintf(pair, sizeof pair, "%02X ", b);
            again += pair;
        }
        std::vector<uint8_t> round;
        std::string round_error;
        if (!mbus_scan::Parse_Hex_Bytes(again, round, round_error) || round != bytes) std::abort();
    } else if (error.empty()) {
        std::abort();  // a refusal says why
    }

    try {
        (void)gwsim::Parse_Hex(text);
    } catch (const std::exception &) {
        // refused
    }
    return 0;
}
