/*
 * Finds the encrypted part of a telegram and decrypts it. The layout step turns header bytes into
 * offsets, the meter's identity and the IV; the decryption step then needs that IV and that range.
 * RadioModule::Forward runs both in this order, after testing the mode nibble, which is reported
 * here but not judged.
 */
#include "mode5.h"

#include <memory>

#include <openssl/evp.h>

namespace gwsim {

std::optional<Mode5Layout> Find_Mode5_Layout(const Bytes &t) {
    if (t.size() < 11) return std::nullopt;
    Mode5Layout m;
    size_t cw = 0;  // configuration word, low byte first
    uint8_t access = 0;
    std::array<uint8_t, 8> addr{};
    if (t[10] == 0x7A) {
        if (t.size() < 15) return std::nullopt;
        access = t[11];
        cw = 13;
        m.data = 15;
        std::copy(t.begin() + 2, t.begin() + 10, addr.begin());
    } else if (t[10] == 0x72) {
        if (t.size() < 23) return std::nullopt;
        // M M A A A A V T order from the transport header's A A A A M M V T.
        addr = {t[15], t[16], t[11], t[12], t[13], t[14], t[17], t[18]};
        access = t[19];
        cw = 21;
        m.data = 23;
    } else {
        return std::nullopt;
    }
    m.mode = t[cw + 1] & 0x0F;
    // A low byte of 0x25 gives 2 blocks, so 32 bytes; after a long header (data at 23) the
    // telegram must then hold at least 55 bytes.
    m.length = size_t(t[cw] >> 4) * 16;
    if (m.data + m.length > t.size()) return std::nullopt;
    m.meter.manufacturer = static_cast<uint16_t>(addr[0] | addr[1] << 8);
    m.meter.id = uint32_t(addr[2]) | uint32_t(addr[3]) << 8 | uint32_t(addr[4]) << 16 | uint32_t(addr[5]) << 24;
    m.meter.version = addr[6];
    m.meter.medium = addr[7];
    std::copy(addr.begin(), addr.end(), m.iv.begin());
    std::fill(m.iv.begin() + 8, m.iv.end(), access);
    return m;
}

bool Aes128_Cbc_Decrypt(const Key &key, const std::array<uint8_t, 16> &iv, uint8_t *data, size_t length) {
    if (length % 16) return false;
    if (length == 0) return true;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1) return false;
    // With padding on, the final call would check and strip the last bytes of the plaintext, and
    // the length test below would not hold.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // Decrypting into a buffer of its own leaves data untouched when a call fails.
    Bytes out(length + 16);
    int n1 = 0, n2 = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &n1, data, static_cast<int>(length)) != 1) return false;
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) return false;
    if (size_t(n1 + n2) != length) return false;
    std::copy(out.begin(), out.begin() + static_cast<long>(length), data);
    return true;
}

}  // namespace gwsim
