// Wireless telegram decoder fuzz target. The first input byte selects the module make
// (bit 0: Radiocrafts) and whether the meters get a key after their first telegram
// (bit 1: the next 16 bytes are the key); the rest is one datagram as the module hands it
// on. It goes in three ways: straight into the decoder, through the receive handler with
// its length rule, and once more after the key, so that found records, refreshes and the
// decryption path are reached too. Every text of every record of the meters is read back
// and the records copied after each pass (fuzz/record_readback.h). The seeds named seed_*
// are written by fuzz/make_seeds.py.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "record_readback.h"
#include "scanner/scan_engine.h"
#include "wireless/radiocrafts_dialogue.h"
#include "wireless/telegram_decoder.h"
#include "wireless/telit_dialogue.h"

namespace {

void Read_Back(korvex::TWirelessSlaveList &list) {
    std::lock_guard<std::mutex> lock(list.Lock);
    for (const auto &slave : list.Items)
        if (slave) fuzz_records::Read_List(slave->List_Var);
}

constexpr const char *Gateway = "127.0.0.2";

// An engine without a socket whose wireless scan the gateway's answers, handed to the
// receive handler, have taken into reception with one make of module.
struct Receiving_Engine {
    korvex::TSlaveLists lists;
    std::unique_ptr<korvex::TMBusScanDecode> engine;

    explicit Receiving_Engine(std::string_view type_answer) {
        engine = std::make_unique<korvex::TMBusScanDecode>(lists);
        engine->Set_Decoder_Inputs(korvex::TRegionalSettings{"%d/%m/%Y", "%H:%M:%S", ','},
                                   [] { return korvex::TLocalDateTime{2026, 3, 14, 9, 26, 53, 0}; });
        korvex::wireless::TWirelessOptions options;
        options.Port_Wireless = 4007;
        options.wMBusMode = 5;
        options.UpdateListWirelessSlave = [](int32_t) {};
        engine->Start_Scan_Wireless(options, Gateway);
        korvex::wireless::TWirelessScan &w = engine->Wireless();
        // Each step that sends is answered at once: the configuration mode, the type, then
        // the module's own answers (a Telit says "OK\r", a Radiocrafts a prompt, its key
        // table a dump of 256 bytes and a prompt).
        for (int pass = 0; pass < 2000 && !w.Receiving(); ++pass) {
            w.Step();
            Answer(w.State(), type_answer);
        }
    }

    void Answer(int32_t state, std::string_view type_answer) {
        std::string answer;
        if (state == korvex::wireless::Config_On_Wait) {
            answer = korvex::wireless::Ans_Config_On;
        } else if (state == korvex::wireless::Type_Query_Wait) {
            answer = type_answer;
        } else if (state == korvex::wireless::RadioCrafts_Table_Dump + 1) {
            answer.assign(256, '\x11');
            answer.push_back('\x3E');
        } else if (state >= korvex::wireless::RadioCrafts_Setup) {
            answer = "\x3E";
        } else {
            answer = "OK\r";
        }
        engine->Link().Receive_Datagram(reinterpret_cast<const uint8_t *>(answer.data()), answer.size(), Gateway, 4007);
    }
};

struct Target {
    Receiving_Engine telit{"\n\rTELIT\n\r"};
    Receiving_Engine radiocrafts{"\n\rRADIOCRAFTS\n\r"};
    korvex::TDecoder decoder;
    korvex::wireless::TTelitDialogue telit_dialogue;
    korvex::wireless::TRadioCraftsDialogue radiocrafts_dialogue;
    Target() {
        decoder.MBusType = korvex::mtWireless;
        decoder.Regional = korvex::TRegionalSettings{"%d/%m/%Y", "%H:%M:%S", ','};
        decoder.Now = [] { return korvex::TLocalDateTime{2026, 3, 14, 9, 26, 53, 0}; };
        if (!telit.engine->Wireless().Receiving() || !radiocrafts.engine->Wireless().Receiving()) __builtin_trap();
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
    const uint8_t flags = input[0];
    const bool radiocrafts = (flags & 1) != 0;
    Receiving_Engine &r = radiocrafts ? t.radiocrafts : t.telit;
    const korvex::wireless::IRadioDialogue &module =
        radiocrafts ? static_cast<const korvex::wireless::IRadioDialogue &>(t.radiocrafts_dialogue) : t.telit_dialogue;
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

    korvex::TWirelessSlaveList &list = r.lists.Wireless;
    {
        std::lock_guard<std::mutex> lock(list.Lock);
        list.Clear();
    }
    korvex::wireless::Decode_Wireless_Telegram(list, t.decoder, module, datagram.data(), n);
    Read_Back(list);
    if (with_key) {
        std::lock_guard<std::mutex> lock(list.Lock);
        for (auto &slave : list.Items) {
            std::copy(key, key + 16, slave->Key);
            slave->Enable_Key = true;
        }
    }
    // As the receive thread takes it: the answer buffer, the length rule of the module.
    r.engine->Link().Receive_Datagram(datagram.data(), datagram.size(), Gateway, 4007);
    Read_Back(list);
    korvex::wireless::Decode_Wireless_Telegram(list, t.decoder, module, datagram.data(), n);
    Read_Back(list);
    return 0;
}
