// Frame decoder fuzz target. The first input byte selects the mode (bit 0: wireless), the
// rest is a frame: the long-frame test, the fixed header when the frame carries one, and the
// data block parser with the value decoder on the block, valid frame or not. Every text of
// every record made is then read back and the records copied (fuzz/record_readback.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/decoder.h"
#include "decode/long_frame.h"
#include "record_readback.h"

namespace {

korvex::TDecoder &Decoder() {
    static korvex::TDecoder decoder = [] {
        korvex::TDecoder d;
        d.Now = [] { return korvex::TLocalDateTime{2026, 3, 14, 9, 26, 53, 0}; };
        return d;
    }();
    return decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size < 1) return 0;
    korvex::TDecoder &decoder = Decoder();
    decoder.MBusType = (input[0] & 1) ? korvex::mtWireless : korvex::mtWired;
    // A copy of exactly the frame's size, so that the sanitizer sees any read past its end.
    const std::vector<uint8_t> frame(input + 1, input + size);
    const size_t n = frame.size();

    korvex::Check_Long_Frame(frame.data(), n);
    korvex::TSlave_MBus slave;
    korvex::Decode_Long_Frame(decoder, frame.data(), n, slave);
    // The bare block as well: every byte after the mode byte, as a wireless telegram's
    // decrypted block reaches the parser.
    korvex::TVariableList list;
    decoder.Decode_Data_Block(list, static_cast<int32_t>(n) - 1, frame.data());
    fuzz_records::Read_List(slave.List_Var);
    fuzz_records::Read_List(list);
    return 0;
}
