// The wireless receive path: a datagram handed to the receive handler becomes a refreshed
// meter record with its decoded variables, and the host's callback runs. 10,000 distinct
// meters take turns; a third send CI 0x8C / inner 0x7A mode 5 telegrams that the library
// decrypts with the meter's key. Also: the memory one meter record costs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "scanner/scan_engine.h"
#include "wireless/aes/el_aes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- AES-128 encryption, only to make the encrypted telegrams of the benchmark -----------------

struct Aes128Encryptor {
    std::array<uint8_t, 256> sbox{};
    std::array<uint8_t, 176> round_keys{};

    static uint8_t Xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

    explicit Aes128Encryptor(const uint8_t key[16]) {
        // S-box from the multiplicative inverse in GF(2^8) and the affine map.
        uint8_t p = 1, q = 1;
        do {
            p = static_cast<uint8_t>(p ^ Xtime(p));
            q ^= static_cast<uint8_t>(q << 1);
            q ^= static_cast<uint8_t>(q << 2);
            q ^= static_cast<uint8_t>(q << 4);
            if (q & 0x80) q ^= 0x09;
            auto rotl = [](uint8_t x, int s) { return static_cast<uint8_t>((x << s) | (x >> (8 - s))); };
            sbox[p] = static_cast<uint8_t>(q ^ rotl(q, 1) ^ rotl(q, 2) ^ rotl(q, 3) ^ rotl(q, 4) ^ 0x63);
        } while (p != 1);
        sbox[0] = 0x63;
        std::memcpy(round_keys.data(), key, 16);
        uint8_t rcon = 1;
        for (size_t i = 16; i < 176; i += 4) {
            uint8_t t[4] = {round_keys[i - 4], round_keys[i - 3], round_keys[i - 2], round_keys[i - 1]};
            if (i % 16 == 0) {
                const uint8_t first = t[0];
                t[0] = static_cast<uint8_t>(sbox[t[1]] ^ rcon);
                t[1] = sbox[t[2]];
                t[2] = sbox[t[3]];
                t[3] = sbox[first];
                rcon = Xtime(rcon);
            }
            for (size_t j = 0; j < 4; ++j) round_keys[i + j] = static_cast<uint8_t>(round_keys[i + j - 16] ^ t[j]);
        }
    }

    void Encrypt_Block(uint8_t s[16]) const {
        auto add_key = [&](int round) {
            for (int i = 0; i < 16; ++i) s[i] ^= round_keys[static_cast<size_t>(16 * round + i)];
        };
        add_key(0);
        for (int round = 1; round <= 10; ++round) {
            uint8_t t[16];
            for (int c = 0; c < 4; ++c)  // SubBytes and ShiftRows
                for (int r = 0; r < 4; ++r) t[r + 4 * c] = sbox[s[r + 4 * ((c + r) % 4)]];
            if (round < 10) {
                for (int c = 0; c < 4; ++c) {  // MixColumns
                    const uint8_t *a = t + 4 * c;
                    const uint8_t all = static_cast<uint8_t>(a[0] ^ a[1] ^ a[2] ^ a[3]);
                    for (int r = 0; r < 4; ++r)
                        s[r + 4 * c] =
                            static_cast<uint8_t>(a[r] ^ all ^ Xtime(static_cast<uint8_t>(a[r] ^ a[(r + 1) % 4])));
                }
            } else {
                std::memcpy(s, t, 16);
            }
            add_key(round);
        }
    }

    void Cbc_Encrypt(const uint8_t iv[16], uint8_t *data, size_t length) const {
        const uint8_t *chain = iv;
        for (size_t at = 0; at < length; at += 16) {
            for (int i = 0; i < 16; ++i) data[at + static_cast<size_t>(i)] ^= chain[i];
            Encrypt_Block(data + at);
            chain = data + at;
        }
    }
};

// ---- the meters -------------------------------------------------------------------------------

// Twelve records a heat or water meter typically sends: energy, volume, power, flow, two
// temperatures, a date, an on-time, a historic volume, an error word, a 48-bit energy
// total and a tariff volume. 62 bytes: with 2F 2F in front they fill four cipher blocks
// exactly, so the encrypted meters carry no filler entries, only the place-holders of
// their two 2F check bytes.
const Bytes Records = {
    0x04, 0x06, 0x2B, 0x01, 0x00, 0x00,              // energy kWh
    0x03, 0x13, 0x89, 0xE2, 0x01,                    // volume l, 24 bit
    0x02, 0x2B, 0x10, 0x00,                          // power W
    0x02, 0x3B, 0x22, 0x01,                          // flow l/h
    0x02, 0x5A, 0x2C, 0x02,                          // flow temperature 0.1 C
    0x02, 0x5E, 0xF4, 0x01,                          // return temperature 0.1 C
    0x04, 0x6D, 0x24, 0x34, 0x45, 0x35,              // date and time
    0x02, 0x22, 0x10, 0x27,                          // on time h
    0x44, 0x13, 0x10, 0xA0, 0x01, 0x00,              // volume at the set date
    0x01, 0xFD, 0x17, 0x00,                          // error flags
    0x06, 0x03, 0x40, 0xE2, 0x01, 0x00, 0x00, 0x00,  // energy Wh, 48 bit
    0x8C, 0x10, 0x13, 0x21, 0x43, 0x00, 0x00,        // volume l, tariff 1, BCD
};

constexpr int Meters = 10000;
constexpr uint8_t Access = 0x5A;

Bytes Plain_Telegram(int i) {
    Bytes t = {
        0x00,   0x44, 0x2D, 0x2C, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0x34, 0x12, 0x01, 0x07, 0x7A,
        Access, 0x00, 0x00, 0x00};
    t.insert(t.end(), Records.begin(), Records.end());
    return t;
}

Bytes Key_Of(int i) {
    Bytes k(16);
    for (int j = 0; j < 16; ++j) k[static_cast<size_t>(j)] = static_cast<uint8_t>(i * 7 + j * 31);
    return k;
}

// CI 0x8C with inner CI 0x7A, mode 5: 2F 2F and the records, padded with 2F to whole
// blocks and encrypted with the meter's key and the mode 5 vector. A ciphertext that
// happens to begin with a 2F byte looks already decrypted to the library, so such a meter
// sends with another access number.
Bytes Encrypted_Telegram(int i, uint8_t access) {
    Bytes plain = {0x2F, 0x2F};
    plain.insert(plain.end(), Records.begin(), Records.end());
    while (plain.size() % 16 != 0) plain.push_back(0x2F);
    const uint8_t blocks = static_cast<uint8_t>(plain.size() / 16);
    Bytes t = {0x00,
               0x44,
               0x2D,
               0x2C,
               static_cast<uint8_t>(i),
               static_cast<uint8_t>(i >> 8),
               0x34,
               0x12,
               0x01,
               0x07,
               0x8C,
               0x20,
               0x11,
               0x7A,
               access,
               0x00,
               static_cast<uint8_t>(blocks << 4),
               0x05};
    uint8_t iv[16];
    std::memcpy(iv, t.data() + 2, 8);
    std::memset(iv + 8, access, 8);
    Aes128Encryptor(Key_Of(i).data()).Cbc_Encrypt(iv, plain.data(), plain.size());
    if (plain[0] == 0x2F || plain[1] == 0x2F) return Encrypted_Telegram(i, static_cast<uint8_t>(access + 1));
    t.insert(t.end(), plain.begin(), plain.end());
    return t;
}

// The datagram as a Telit module hands it on: L + 3 bytes, the last one the signal strength.
Bytes Datagram(Bytes telegram) {
    telegram[0] = static_cast<uint8_t>(telegram.size() - 1);
    telegram.push_back(0x00);
    telegram.push_back(0x60);
    return telegram;
}

std::atomic<int64_t> Callbacks{0};
void KORVEX_HOST_CALL On_Telegram(int32_t) { ++Callbacks; }

constexpr const char *Gateway = "127.0.0.2";

struct Reception {
    korvex::TSlaveLists lists;
    std::unique_ptr<korvex::TMBusScanDecode> engine;
    std::vector<Bytes> datagrams;

    explicit Reception(int encrypted_every) {
        engine = std::make_unique<korvex::TMBusScanDecode>(lists);
        if ((2 + Records.size()) % 16 != 0) throw std::logic_error("the records do not fill whole cipher blocks");
        Start_Telit_Reception();
        for (int i = 0; i < Meters; ++i) {
            const bool encrypted = encrypted_every > 0 && i % encrypted_every == 0;
            datagrams.push_back(Datagram(encrypted ? Encrypted_Telegram(i, Access) : Plain_Telegram(i)));
        }
        // Every meter heard once; the encrypted ones then get their keys, as the host would.
        for (const Bytes &d : datagrams) Feed(d);
        {
            std::lock_guard<std::mutex> lock(lists.Wireless.Lock);
            if (lists.Wireless.Items.size() != static_cast<size_t>(Meters)) throw std::runtime_error("meters missing");
            for (int i = 0; encrypted_every > 0 && i < Meters; i += encrypted_every) {
                korvex::TSlave_wMBus &s = *lists.Wireless.Items[static_cast<size_t>(i)];
                const Bytes key = Key_Of(i);
                std::memcpy(s.Key, key.data(), 16);
                s.Enable_Key = true;
            }
        }
        // A second round: from now on every telegram refreshes a decoded record.
        for (const Bytes &d : datagrams) Feed(d);
    }
    // A wireless scan on an engine without a socket, taken into reception with a Telit
    // module: every step that sends is answered at once through the receive handler.
    void Start_Telit_Reception() {
        korvex::wireless::TWirelessOptions options;
        options.Port_Wireless = 4007;
        options.wMBusMode = 5;
        options.UpdateListWirelessSlave = &On_Telegram;
        if (!engine->Start_Scan_Wireless(options, Gateway)) throw std::runtime_error("scan refused");
        korvex::wireless::TWirelessScan &w = engine->Wireless();
        for (int pass = 0; pass < 100 && !w.Receiving(); ++pass) {
            w.Step();
            const int32_t state = w.State();
            const std::string answer = state == korvex::wireless::Config_On_Wait
                                           ? std::string(korvex::wireless::Ans_Config_On)
                                       : state == korvex::wireless::Type_Query_Wait ? std::string("\n\rTELIT\n\r")
                                                                                    : std::string("OK\r");
            engine->Link().Receive_Datagram(reinterpret_cast<const uint8_t *>(answer.data()), answer.size(), Gateway,
                                            4007);
        }
        if (!w.Receiving()) throw std::runtime_error("the Telit set-up did not reach reception");
    }
    void Feed(const Bytes &d) { engine->Link().Receive_Datagram(d.data(), d.size(), Gateway, 4007); }
    // After a second round every record holds the twelve variables of its last telegram
    // (the decrypted ones also the place-holders of their 2F 2F check bytes).
    bool All_Decoded() {
        std::lock_guard<std::mutex> lock(lists.Wireless.Lock);
        for (const auto &s : lists.Wireless.Items) {
            size_t variables = 0;
            for (const auto &v : s->List_Var) variables += v->Real_Wireless_Var ? 1 : 0;
            if (s->Cripted || variables != 12) return false;
        }
        return true;
    }
};

void Run_Receive(benchmark::State &state, int encrypted_every) {
    Reception r(encrypted_every);
    if (!r.All_Decoded()) state.SkipWithError("a meter's record was not decoded");
    size_t next = 0;
    const int64_t before = Callbacks;
    for (auto _ : state) {
        r.Feed(r.datagrams[next]);
        if (++next == r.datagrams.size()) next = 0;
    }
    if (!r.All_Decoded()) state.SkipWithError("a meter's record was not decoded");
    state.SetItemsProcessed(state.iterations());
    state.counters["callbacks"] = static_cast<double>(Callbacks - before);
}

// Two thirds plain, one third decrypted by the library: the mix the target is set for.
void BM_WirelessReceive_10000Meters_ThirdEncrypted(benchmark::State &state) { Run_Receive(state, 3); }
void BM_WirelessReceive_10000Meters_Plain(benchmark::State &state) { Run_Receive(state, 0); }
void BM_WirelessReceive_10000Meters_AllEncrypted(benchmark::State &state) { Run_Receive(state, 1); }
BENCHMARK(BM_WirelessReceive_10000Meters_ThirdEncrypted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WirelessReceive_10000Meters_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WirelessReceive_10000Meters_AllEncrypted)->Unit(benchmark::kMicrosecond);

// Heap bytes per meter record, with the twelve variables of its last telegram: the record,
// its variables and their texts, its place in the list and in the list's index.
void BM_WirelessMemoryPerMeter(benchmark::State &state) {
    double per_meter = 0;
    for (auto _ : state) {
#if defined(__GLIBC__)
        const size_t before = mallinfo2().uordblks;
        {
            auto r = std::make_unique<Reception>(3);
            r->engine.reset();  // the records stay in the list
            r->datagrams.clear();
            r->datagrams.shrink_to_fit();
            per_meter = static_cast<double>(mallinfo2().uordblks - before) / Meters;
        }
#endif
    }
    state.counters["bytes_per_meter"] = per_meter;
    state.counters["sizeof_slave"] = sizeof(korvex::TSlave_wMBus);
    state.counters["sizeof_variable"] = sizeof(korvex::TVariable_MBus);
}
BENCHMARK(BM_WirelessMemoryPerMeter)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
