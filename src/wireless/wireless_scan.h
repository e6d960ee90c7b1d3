// TWirelessScan: the wireless scan state machine, one step per pass of the engine loop.
// The gateway is put into configuration mode and asked for its module (states 0 to 3), the
// module's dialogue sets it up, telegrams are received with key loading in between, and
// the end phase takes the gateway out of configuration mode and closes the link (500 to
// 503). During reception the machine is the link's telegram sink: every telegram is
// decoded on the receive thread into the wireless list.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "decode/decoder.h"
#include "decode/slave_lists.h"
#include "engine/scan_machine.h"
#include "engine/scan_outcome.h"
#include "link/gateway_link.h"
#include "wireless/radio_dialogue.h"
#include "wireless/radio_exchange.h"

namespace korvex::wireless {

// The states of the gateway dialogue and of the end phase; each radio make numbers its
// own states (telit_dialogue.h, radiocrafts_dialogue.h).
enum TWirelessState : int32_t {
    Config_On = 0,
    Config_On_Wait = 1,
    Type_Query = 2,
    Type_Query_Wait = 3,
    End = 500,
    End_Send = 501,  // the closing command, at most three times
    End_Wait = 502,
    Done = 503,
};

constexpr std::string_view Cmd_Config_On = "Korvex_Enable_Configuration_Mode";
constexpr std::string_view Cmd_Config_Off = "Korvex_Disable_Configuration_Mode";
constexpr std::string_view Cmd_Type_Query = "Korvex_Type_Radio_Module";
constexpr std::string_view Ans_Config_On = "\n\rConfiguration_Mode Enabled!\n\r";
constexpr std::string_view Ans_Config_Off = "\n\rConfiguration_Mode Disabled!\n\r";

// A scan's parameters as Start_Scan_Wireless hands them over.
struct TWirelessOptions {
    uint16_t Port_Wireless = 0;
    int32_t wMBusMode = 0;
    int32_t wMBusRadioChannel = 0;
    int32_t Add_TimeOut = 0;
    TUpdateListWirelessSlave UpdateListWirelessSlave = nullptr;
};

class TWirelessScan final : public engine::IScanMachine, public link::ITelegramSink {
public:
    TWirelessScan(link::TGatewayLink &link, engine::TScanFlags &flags, TWirelessSlaveList &list,
                  const engine::TResultPath &result_path, TDecoder &decoder, engine::TScanOutcome &outcome);

    // Takes the parameters and stands at state 0; the caller then sets FInScan.
    void Start(const TWirelessOptions &options);
    // A reception's whole start before FInScan: the outcome begun, Start, this machine the
    // link's telegram sink, the link connected to the gateway at `host` on the radio port.
    void Begin(const TWirelessOptions &options, const std::string &host);
    void Step() override;  // Scan_Decode_Wireless
    void Step_Failed() noexcept override;
    void End_Left_Scan() noexcept override;

    // A key handed in by the host: accepted only during reception, where the machine then
    // leaves reception to load it into the module. The key is in the meter's record first.
    bool Insert_Wireless_Key(int32_t Index, const uint8_t Key[16]);

    // ---- the link's telegram sink (receive thread, answer buffer's lock held) ----
    bool Receiving() const override { return Wireless_Receive_Message; }
    void Telegram(const uint8_t *data, size_t length) override;

    // A telegram was heard; read and cleared in one exchange, so that a telegram arriving
    // meanwhile is never lost.
    void Note_New_Frame() { New_Frame_Wireless = true; }
    bool New_Frame_Pending() const { return New_Frame_Wireless; }
    bool Take_New_Frame() { return New_Frame_Wireless.exchange(false); }

    // ---- observed by tests and traces ----
    int32_t State() const { return Step_Scan; }
    const TWirelessOptions &Options() const { return options_; }
    const IRadioDialogue *Dialogue() const { return dialogue_.get(); }
    int32_t Count_Disable_Analyzer() const { return Count_Disable_Analyzer_; }
    int32_t Wireless_Key_Index() const { return Wireless_Key_Index_; }
    const uint8_t *Wireless_Key() const { return Wireless_Key_; }
    // How the scan is ending so far (the cause is kept from the first one on).
    const engine::TScanEnd &Ending() const { return end_; }
    int32_t Exchanges() const { return Exchanges_; }

private:
    // The dialogues' only way in: TRadioExchange hands them the exchanges below, held to
    // their own states.
    friend class TRadioExchange;

    // ---- one exchange at a time (the gateway dialogue, the end phase, the dialogues) ----
    // A sending step: time-out and next state first, then the datagram to the radio port.
    void Send_Text(std::string_view cmd, int32_t timeout_ms, int32_t next_state);
    void Send_Request(const std::vector<uint8_t> &bytes, int32_t timeout_ms, int32_t next_state);
    // A waiting step of an exchange that can fail: a matching answer passes, any other
    // fails; then, in the same pass, an expired time-out fails even a matching answer.
    TVerdict Wait_For(TAnswerRule awaited);
    TVerdict Wait_For_Text(std::string_view text);
    // An optional exchange: the first answer, whatever it holds, or the time-out ends it.
    TVerdict Wait_Optional();
    // The failure rule: result 2 and the end phase.
    void Fail();
    // Passed -> next state, Failed -> Fail, Waiting -> nothing; true when it passed.
    bool Advance(TVerdict verdict, int32_t next_state);
    // The meter at Wireless_Key_Index, read under the wireless list's lock.
    bool Key_Target(TKeyTarget &target) const;

    template <class Judge>
    TVerdict Judge_Answer(Judge judge);
    bool Gateway_Step(int32_t state);
    void Choose_Make(const uint8_t *answer, size_t length);
    bool Dialogue_Step(int32_t state);
    bool End_Step(int32_t state);
    void Close_At_Once() noexcept;
    void Notify(int32_t index);

    link::TGatewayLink &link_;
    engine::TScanFlags &flags_;
    TWirelessSlaveList &list_;
    const engine::TResultPath &result_path_;
    TDecoder &decoder_;
    engine::TScanOutcome &outcome_;

    TWirelessOptions options_;
    // Written by the steps only (Step_Lock held), read by tests between steps.
    engine::TScanEnd end_;
    engine::TPhase phase_ = engine::TPhase::Module_Query;  // what a failing exchange belongs to
    int32_t Exchanges_ = 0;                                // datagrams sent in this scan
    bool started_ = false;                                 // a scan was started on this machine
    bool finished_ = false;                                // ... and its end published
    bool Late_ = false;                                    // the last wait judged ended by its time-out
    const TRadioMake *make_ = nullptr;                     // the row the type answer chose
    std::unique_ptr<IRadioDialogue> dialogue_;             // ... and its dialogue
    // Step_Lock serialises Insert_Wireless_Key with the steps (see the lock order in
    // scanner/scan_engine.h).
    std::mutex Step_Lock;
    std::atomic<int32_t> Step_Scan{Config_On};
    std::atomic<bool> Wireless_Receive_Message{false};
    std::atomic<bool> New_Frame_Wireless{false};
    int32_t Count_Disable_Analyzer_ = 0;
    uint8_t Wireless_Key_[16] = {};
    int32_t Wireless_Key_Index_ = 0;
};

}  // namespace korvex::wireless
