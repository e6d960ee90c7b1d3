// Random keys, vectors and lengths encrypted by OpenSSL and decrypted by our routines.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <vector>

#include "wireless/aes/el_aes.h"

namespace korvex::aes {
namespace {

// Plaintext encrypted by OpenSSL must come back unchanged from our decryption, which tests it on
// far more inputs than a few fixed vectors. The cipher argument selects ECB for single blocks or
// CBC for streams. A failed encryption returns an empty vector, so both tests check the size
// before decrypting. The generators have fixed seeds, so a reported case number can be reached
// again.
std::vector<uint8_t> OpenSsl_Encrypt(const EVP_CIPHER *cipher, const uint8_t *key, const uint8_t *iv,
                                     const std::vector<uint8_t> &plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // One block more than the input as room; the final resize trims it to what was written.
    std::vector<uint8_t> out(plain.size() + 16);
    int n1 = 0, n2 = 0;
    if (EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key, iv) != 1) return {};
    // With padding on, 16 bytes would encrypt to 32 and the size checks would fail. With it off,
    // the input must be whole blocks or the final step fails.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &n1, plain.data(), static_cast<int>(plain.size())) != 1) return {};
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) return {};
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

std::vector<uint8_t> Random_Bytes(std::mt19937 &rng, size_t n) {
    // The distribution runs over int because the standard does not allow uint8_t as its type.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(byte(rng));
    return v;
}

TEST(OpenSslCrossCheck, SingleBlocksWithRandomKeys) {
    std::mt19937 rng(1197);
    for (int i = 0; i < 500; ++i) {
        const auto key = Random_Bytes(rng, 16);
        const auto plain = Random_Bytes(rng, 16);
        auto block = OpenSsl_Encrypt(EVP_aes_128_ecb(), key.data(), nullptr, plain);
        ASSERT_EQ(block.size(), 16u);
        InvCipherBlock(block.data(), InvKeySchedule(key.data()));
        ASSERT_EQ(block, plain) << "case " << i;
    }
}

TEST(OpenSslCrossCheck, CbcWithRandomKeysVectorsAndLengths) {
    std::mt19937 rng(38);
    // One to 64 blocks, so messages run from 16 to 1024 bytes.
    std::uniform_int_distribution<int> blocks(1, 64);
    for (int i = 0; i < 300; ++i) {
        const auto key = Random_Bytes(rng, 16);
        const auto iv = Random_Bytes(rng, 16);
        const auto plain = Random_Bytes(rng, 16 * static_cast<size_t>(blocks(rng)));
        const auto cipher = OpenSsl_Encrypt(EVP_aes_128_cbc(), key.data(), iv.data(), plain);
        ASSERT_EQ(cipher.size(), plain.size());

        TAESReadStream source{cipher};
        std::vector<uint8_t> out;
        CbcDecryptStream(source, static_cast<int32_t>(cipher.size()), key.data(), out, iv.data());
        ASSERT_EQ(out, plain) << "case " << i;

        std::vector<uint8_t> in_place = cipher;
        TAESReadStream in_place_source{in_place};
        TAESWriteStream in_place_destination{in_place};
        // Count 0 takes the whole source, so this pass covers that path as well as in-place
        // decryption, while the call above gives the length explicitly.
        CbcDecryptStream(in_place_source, 0, key.data(), in_place_destination, iv.data());
        ASSERT_EQ(in_place, plain) << "case " << i;
    }
}

}  // namespace
}  // namespace korvex::aes
