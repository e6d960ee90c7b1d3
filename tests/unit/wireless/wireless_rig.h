// A wireless scan on the fake clock and socket: one call of Step() is one pass of the
// engine loop; every datagram the state machine sends is checked byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wireless_engine.h"
#include "wireless/radiocrafts_dialogue.h"
#include "wireless/telit_dialogue.h"
#include "wireless/wireless_scan.h"

namespace korvex::wireless_test {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline const std::string Gateway_Ip = "192.168.1.50";
inline constexpr uint16_t Radio_Port = 4007;

inline const Bytes Ok = B("OK\r");
inline const Bytes Prompt = {0x3E};

// The two radio module makes the gateway may carry.
enum class Make { Telit, RadioCrafts };
inline Bytes Type_Answer(Make make) { return B(make == Make::Telit ? "\n\rTELIT\n\r" : "\n\rRADIOCRAFTS\n\r"); }

inline wireless::TWirelessOptions Scan_Options(int32_t mode, int32_t channel, bool remote_timeout,
                                               TUpdateListWirelessSlave callback) {
    wireless::TWirelessOptions o;
    o.Port_Wireless = Radio_Port;
    o.wMBusMode = mode;
    o.wMBusRadioChannel = channel;
    o.Add_TimeOut = remote_timeout ? Remote_TimeOut_Ms : 0;
    o.UpdateListWirelessSlave = callback;
    return o;
}

struct Rig {
    korvex::testing::FakeEngine fe;
    korvex::testing::TWirelessRig &e;
    wireless::TWirelessScan &w;

    explicit Rig(int32_t mode = 5, int32_t channel = 1, bool remote_timeout = false,
                 TUpdateListWirelessSlave callback = nullptr)
        : e(*fe.engine), w(e.Wireless()) {
        EXPECT_TRUE(e.Start_Scan_Wireless(Scan_Options(mode, channel, remote_timeout, callback), "gateway"));
    }

    size_t Sent_Count() const { return fe.socket->sent.size(); }
    const korvex::testing::SentDatagram &Last_Sent() const { return fe.socket->sent.back(); }
    int32_t State() const { return w.State(); }
    int32_t Result() const { return e.Result(); }
    bool Receiving() const { return w.Receiving(); }
    // The dialogue the type answer chose, or null when it is another make (or none yet).
    const wireless::TTelitDialogue *Telit() const {
        return dynamic_cast<const wireless::TTelitDialogue *>(w.Dialogue());
    }
    const wireless::TRadioCraftsDialogue *RadioCrafts() const {
        return dynamic_cast<const wireless::TRadioCraftsDialogue *>(w.Dialogue());
    }

    // One pass; the clock moves on by the loop's 40 ms sleep after it.
    void Step() {
        w.Step();
        fe.clock.Advance(40);
    }
    void Reply(const Bytes &bytes) { fe.socket->Deliver(bytes, Gateway_Ip); }

    // One pass that must send exactly these bytes to the gateway's radio port.
    void Expect_Send(const Bytes &expected) {
        const size_t before = Sent_Count();
        Step();
        ASSERT_EQ(Sent_Count(), before + 1) << "state " << State();
        EXPECT_EQ(Last_Sent().bytes, expected) << "got \"" << Last_Sent().Text() << "\"";
        EXPECT_EQ(Last_Sent().port, Radio_Port);
        EXPECT_EQ(Last_Sent().host, Gateway_Ip);
    }
    // A pass that sends nothing.
    void Expect_Quiet_Step() {
        const size_t before = Sent_Count();
        Step();
        EXPECT_EQ(Sent_Count(), before) << "state " << State();
    }
    // Send, answer at once, judge.
    void Exchange(const Bytes &expected, const Bytes &answer) {
        Expect_Send(expected);
        Reply(answer);
        Expect_Quiet_Step();
    }
    // An optional exchange left unanswered: it ends after its time-out.
    void Unanswered(const Bytes &expected, uint32_t timeout_ms) {
        Expect_Send(expected);
        fe.clock.Advance(timeout_ms + 1);
        Expect_Quiet_Step();
    }

    void Gateway_Preparation(const Bytes &type_answer) {
        Exchange(B("Korvex_Enable_Configuration_Mode"), B("\n\rConfiguration_Mode Enabled!\n\r"));
        Exchange(B("Korvex_Type_Radio_Module"), type_answer);
    }

    static std::vector<std::string> Telit_Setup_Texts(int32_t mode, int32_t channel) {
        const bool skip = mode == 15 || mode == 17;
        std::vector<std::string> t = {"+++",        "ATR\r",        "ATS400=" + std::to_string(mode) + "\r",
                                      "ATS401=0\r", "ATS402=191\r", "ATS420=" + std::to_string(channel) + "\r"};
        if (!skip) t.push_back("ATS421=0\r");
        for (const char *s : {"ATS422=3\r", "ATS430=5\r", "ATS431=5\r", "ATS440=0\r", "ATS441=0\r"}) t.push_back(s);
        if (!skip) t.push_back("ATS442=0\r");
        t.push_back("ATS452=0\r");
        t.push_back("ATS453=0\r");
        if (!skip) t.push_back("ATS454=0\r");
        t.push_back("ATO\r");
        return t;
    }

    void Telit_To_Reception(int32_t mode = 5, int32_t channel = 1) {
        Gateway_Preparation(Type_Answer(Make::Telit));
        for (const std::string &text : Telit_Setup_Texts(mode, channel)) Exchange(B(text), Ok);
        ASSERT_EQ(State(), wireless::Telit_Receive);
        ASSERT_TRUE(Receiving());
    }

    static Bytes Table_Dump() {
        Bytes dump(256, 0x11);
        dump.push_back(0x3E);
        return dump;
    }

    void RadioCrafts_Clearing() {
        for (int p = 1; p <= 63; ++p) {
            Exchange({0x42}, Prompt);                     // RadioCrafts_Erase_Loop, _Erase_Wait
            Expect_Quiet_Step();                          // RadioCrafts_Erase_Next: next position
            Unanswered({static_cast<uint8_t>(p)}, 100);   // RadioCrafts_Erase_Position, _Wait
            Exchange(Bytes(8, 0x00), Bytes{0x3E, 0x00});  // RadioCrafts_Erase_Entry, _Wait
        }
        Expect_Quiet_Step();  // RadioCrafts_Erase_Loop with position 63: clearing done
    }

    void RadioCrafts_To_Reception(int32_t mode = 5) {
        Gateway_Preparation(Type_Answer(Make::RadioCrafts));
        Exchange({0x00}, Prompt);
        Exchange({0x30}, Table_Dump());
        Exchange({0x4D}, Prompt);
        Exchange(Setting_List(mode), B("anything"));
        Exchange({0xFF}, Prompt);
        RadioCrafts_Clearing();
        Expect_Send({0x58});
        Expect_Quiet_Step();  // RadioCrafts_Resume_Sent
        ASSERT_EQ(State(), wireless::RadioCrafts_Receive);
        ASSERT_TRUE(Receiving());
    }

    // A Radiocrafts key loading answered with a prompt at every step, back to reception.
    void RadioCrafts_Key_Loaded() {
        ASSERT_EQ(State(), wireless::RadioCrafts_Key);
        for (int pair = 0; pair < 20 && State() != wireless::RadioCrafts_Receive; ++pair) {
            Step();
            Reply(Prompt);
            Step();
        }
        ASSERT_EQ(State(), wireless::RadioCrafts_Receive);
        ASSERT_EQ(Result(), 1);
    }

    static Bytes Setting_List(int32_t mode) {
        const uint8_t m = mode == 5 ? 0x01 : mode == 11 ? 0x0A : mode == 15 ? 0x11 : mode == 17 ? 0x10 : 0x03;
        return {0x03, m, 0x04, 0x00, 0x05, 0x01, 0x12, 0x01, 0x16, 0x17, 0x3A, 0x01, 0x3D, 0x02, 0x37, 0x01};
    }

    // A meter record as the decoder would have made it.
    int32_t Add_Meter(uint16_t manufacturer, int32_t address, uint8_t version, uint8_t type) {
        auto s = std::make_unique<TSlave_wMBus>();
        s->ALA_Manufacturer = manufacturer;
        s->ALA_Address = address;
        s->ALA_Version = version;
        s->ALA_DeviceType = type;
        s->RadioCrafts_Ind_Tab_Decript = -1;
        std::lock_guard<std::mutex> lock(fe.lists.Wireless.Lock);
        return fe.lists.Wireless.Append(std::move(s));
    }

    // The end phase after a failure or a stop: End, then the closing command.
    void Expect_End_Phase_Begins() {
        EXPECT_EQ(State(), wireless::End);
        Expect_Quiet_Step();
        Expect_Send(B("Korvex_Disable_Configuration_Mode"));
    }
};

// ---- every make, one row each: the contract tests of state_machine_test.cpp run each row ----

struct MakeRow {
    const char *name;   // the dialogue's Name()
    Bytes type_answer;  // the gateway's answer to the type query
    // What a healthy module answers to `sent`, judged at `wait_state`; nothing where it
    // sends nothing back.
    std::optional<Bytes> (*answer)(int32_t wait_state, const Bytes &sent);
};

inline const MakeRow Make_Rows[] = {
    {"Telit", B("\n\rTELIT\n\r"), [](int32_t, const Bytes &) -> std::optional<Bytes> { return Ok; }},
    {"Radiocrafts", B("\n\rRADIOCRAFTS\n\r"),
     [](int32_t wait_state, const Bytes &sent) -> std::optional<Bytes> {
         if (sent == Bytes{0x58}) return std::nullopt;  // back to reception, not awaited
         if (wait_state == wireless::RadioCrafts_Table_Dump + 1) return Rig::Table_Dump();
         return Prompt;  // every other exchange takes a prompt, the optional ones too
     }},
};

}  // namespace korvex::wireless_test
