// Wireless telegram decoder fuzz target. The first input byte selects the module make
// (bit 0: Radiocrafts) and whether the meters get a key after their first telegram
// (bit 1: the next 16 bytes are the key); the rest is one datagram as the module hands it
// on. It goes in three ways: straight into the decoder, through the receive handler with
// its length rule, and once more after the key, so that found records, refreshes and the
// decryption path are reached too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"

namespace {

struct Target {
    korvex::TSlaveLists lists;
    std::unique_ptr<korvex::TMBusScanDecode> engine;
    Target() {
        engine = std::make_unique<korvex::TMBusScanDecode>(lists);
        engine->Now = [] { return korvex::platform::LocalDateTime{2026, 3, 14, 9, 26, 53, 0}; };
        engine->Regional = korvex::platform::RegionalSettings{"%d/%m/%Y", "%H:%M:%S", ','};
        engine->MBusType = korvex::mtWireless;
        engine->IP_Address = "127.0.0.2";
        engine->Gateway_IP = "127.0.0.2";
        engine->Gateway_Port = 5000;
        engine->Wireless_Receive_Message = true;
        engine->From_DLL = true;
        engine->UpdateListWirelessSlave = [](int32_t) {};
    }
};

Target &Fuzz_Target() {
    static Target target;
    return target;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size < 1) return 0;
    Target &t = Fuzz_Target();
    korvex::TMBusScanDecode &e = *t.engine;
    const uint8_t flags = input[0];
    e.RadioModule = (flags & 1) ? korvex::rmRadioCrafts : korvex::rmTelit;
    size_t at = 1;
    uint8_t key[16] = {};
    const bool with_key = (flags & 2) != 0 && size >= at + 16;
    if (with_key) {
        std::copy(input + at, input + at + 16, key);
        at += 16;
    }
    // A copy of exactly the datagram's size, so that the sanitizer sees any read past it.
    const std::vector<uint8_t> datagram(input + at, input + size);
    const int32_t n = static_cast<int32_t>(datagram.size());

    {
        std::lock_guard<std::mutex> lock(t.lists.Wireless.Lock);
        t.lists.Wireless.Clear();
    }
    e.Decode_Wireless_Telegram(datagram.data(), n);
    if (with_key) {
        std::lock_guard<std::mutex> lock(t.lists.Wireless.Lock);
        for (auto &slave : t.lists.Wireless.Items) {
            std::copy(key, key + 16, slave->Key);
            slave->Enable_Key = true;
        }
    }
    // As the receive thread takes it: the answer buffer, the length rule of the module.
    e.Receive_Datagram(datagram.data(), datagram.size(), "127.0.0.2", e.Gateway_Port);
    e.Decode_Wireless_Telegram(datagram.data(), n);
    return 0;
}
