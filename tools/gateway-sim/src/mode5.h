// EN 13757-4 security mode 5 as a radio module applies it before it hands a telegram on:
// AES-128-CBC over 16 x N bytes from the start of the data block, N being the high nibble of
// the configuration word's low byte; IV = the meter's address bytes M M A A A A V T followed
// by the access number eight times.
#pragma once

#include <optional>

#include "gateway_sim/scenario.h"

namespace gwsim {

// Where the pieces of a CI 0x7A (short transport header) or CI 0x72 (long transport header)
// telegram sit, counted from the L-field. Other CIs, or a telegram too short for its header
// and announced blocks, have no layout.
struct Mode5Layout {
    Identity meter;  // the application-layer address the module keys by
    std::array<uint8_t, 16> iv;
    size_t data = 0;    // first byte of the data block
    size_t length = 0;  // bytes to decrypt (whole blocks)
    int mode = 0;       // security mode nibble
};
std::optional<Mode5Layout> Find_Mode5_Layout(const Bytes &telegram);

// Decrypts `length` bytes in place; false when OpenSSL refuses.
bool Aes128_Cbc_Decrypt(const Key &key, const std::array<uint8_t, 16> &iv, uint8_t *data, size_t length);

}  // namespace gwsim
