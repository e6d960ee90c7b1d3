// A wireless scan on the fake clock and socket: one call of Step() is one pass of the
// engine loop; every datagram the state machine sends is checked byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_environment.h"
#include "wireless/wireless_dialogue.h"

namespace korvex::wireless_test {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline const std::string Gateway_Ip = "192.168.1.50";
inline constexpr uint16_t Radio_Port = 4007;

inline const Bytes Ok = B("OK\r");
inline const Bytes Prompt = {0x3E};

struct Rig {
    korvex::testing::FakeEngine fe;
    TMBusScanDecode &e;

    explicit Rig(int32_t mode = 5, int32_t channel = 1, bool remote_timeout = false) : e(*fe.engine) {
        EXPECT_TRUE(e.Start_Scan_Wireless(shEthernet, "gateway", Radio_Port, mode, channel, remote_timeout, nullptr,
                                          true));
    }

    size_t Sent_Count() const { return fe.socket->sent.size(); }
    const korvex::testing::SentDatagram &Last_Sent() const { return fe.socket->sent.back(); }
    int32_t State() const { return e.Step_Scan; }

    // One pass; the clock moves on by the loop's 40 ms sleep after it.
    void Step() {
        e.Scan_Decode_Wireless();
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
        std::vector<std::string> t = {"+++", "ATR\r", "ATS400=" + std::to_string(mode) + "\r", "ATS401=0\r",
                                      "ATS402=191\r", "ATS420=" + std::to_string(channel) + "\r"};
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
        Gateway_Preparation(B("\n\rTELIT\n\r"));
        for (const std::string &text : Telit_Setup_Texts(mode, channel)) Exchange(B(text), Ok);
        ASSERT_EQ(State(), 134);
        ASSERT_TRUE(e.Wireless_Receive_Message);
    }

    static Bytes Table_Dump() {
        Bytes dump(256, 0x11);
        dump.push_back(0x3E);
        return dump;
    }

    void RadioCrafts_Clearing() {
        for (int p = 1; p <= 63; ++p) {
            Exchange({0x42}, Prompt);                       // 310, 311
            Expect_Quiet_Step();                            // 313: next position
            Unanswered({static_cast<uint8_t>(p)}, 100);     // 314, 315
            Exchange(Bytes(8, 0x00), Bytes{0x3E, 0x00});    // 316, 317
        }
        Expect_Quiet_Step();  // 310 with position 63: clearing done
    }

    void RadioCrafts_To_Reception(int32_t mode = 5) {
        Gateway_Preparation(B("\n\rRADIOCRAFTS\n\r"));
        Exchange({0x00}, Prompt);
        Exchange({0x30}, Table_Dump());
        Exchange({0x4D}, Prompt);
        Exchange(Setting_List(mode), B("anything"));
        Exchange({0xFF}, Prompt);
        RadioCrafts_Clearing();
        Expect_Send({0x58});
        Expect_Quiet_Step();  // 319
        ASSERT_EQ(State(), 320);
        ASSERT_TRUE(e.Wireless_Receive_Message);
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

    // The end phase after a failure or a stop: 500, then the closing command.
    void Expect_End_Phase_Begins() {
        EXPECT_EQ(State(), 500);
        Expect_Quiet_Step();
        Expect_Send(B("Korvex_Disable_Configuration_Mode"));
    }
};

}  // namespace korvex::wireless_test
