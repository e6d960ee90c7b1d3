// A wireless scan brought to reception on the fake clock and socket: the gateway's and
// the module's answers are given as a gateway with that make of module gives them, an
// optional exchange is left to its time-out.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/fake_environment.h"

namespace korvex::testing {

inline const std::string Telit_Type = "\n\rTELIT\n\r";
inline const std::string RadioCrafts_Type = "\n\rRADIOCRAFTS\n\r";

inline std::optional<std::vector<uint8_t>> Module_Answer(const std::string &type, const std::vector<uint8_t> &request) {
    using Bytes = std::vector<uint8_t>;
    const std::string text(request.begin(), request.end());
    const auto as_bytes = [](const std::string &t) { return Bytes(t.begin(), t.end()); };
    if (text == "Korvex_Enable_Configuration_Mode") return as_bytes("\n\rConfiguration_Mode Enabled!\n\r");
    if (text == "Korvex_Type_Radio_Module") return as_bytes(type);
    if (type == Telit_Type) {
        if (text.rfind("+++", 0) == 0 || text.rfind("AT", 0) == 0) return as_bytes("OK\r");
        return std::nullopt;
    }
    if (request == Bytes{0x30}) {
        Bytes dump(256, 0x11);  // the key table
        dump.push_back(0x3E);
        return dump;
    }
    if (request == Bytes{0x00} || request == Bytes{0x4D} || request == Bytes{0xFF} || request == Bytes{0x42})
        return Bytes{0x3E};
    if (request == Bytes(8, 0x00)) return Bytes{0x3E, 0x00};  // a table entry cleared
    return std::nullopt;                                      // the setting list, a table position, the resume byte
}

// Steps the wireless machine until its module receives. The set-up's last answer is then
// forgotten, as the send of a next exchange would forget it.
inline void To_Reception(FakeEngine &fe, const std::string &type, const std::string &gateway) {
    TMBusScanDecode &e = *fe.engine;
    for (int steps = 0; steps < 5000 && !e.Wireless().Receiving(); ++steps) {
        const size_t sent = fe.socket->sent.size();
        const int32_t before = e.Wireless().State();
        e.Wireless().Step();
        if (fe.socket->sent.size() > sent) {
            if (auto answer = Module_Answer(type, fe.socket->sent.back().bytes)) fe.socket->Deliver(*answer, gateway);
        } else if (e.Wireless().State() == before) {
            fe.clock.now = e.Link().Start_Send() + static_cast<uint32_t>(e.Link().TimeOut_Calc()) + 1;
        }
    }
    ASSERT_TRUE(e.Wireless().Receiving());
    ASSERT_TRUE(e.In_Scan());
    e.Link().Send_Text("", e.Wireless().Options().Port_Wireless);
    ASSERT_FALSE(e.Link().Answer_Arrived());
}

}  // namespace korvex::testing
