// TWiredScan: the wired scan state machine, one step per pass of the engine loop. States
// 0 and 1 put the gateway into its analyzer mode, 2 to 10 poll the primary addresses, 100
// to 125 search the secondary addresses and 200 to 203 switch the gateway back, close the
// link, write the scan result file and report the end.
//
// Over a serial master or a TCP converter there is no analyzer mode: state 0 opens the
// device or the connection and goes straight to the scan, and the closing states skip the
// gateway's command.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decoder.h"
#include "decode/slave_lists.h"
#include "engine/scan_machine.h"
#include "engine/scan_outcome.h"
#include "link/gateway_link.h"

namespace korvex::wired {

// The states keep their numbers, so that a trace reads the same as the state table.
enum TWiredState : int32_t {
    Enable = 0,  // the analyzer-mode command (a serial master or converter: opening it)
    Enable_Wait = 1,
    Primary_Begin = 2,  // begin report, broadcast SND_NKE
    Broadcast_Wait = 3,
    Primary_Next = 4,  // next address, or the end of the scan
    Reset = 5,         // application reset of the polled address
    Reset_Wait = 6,
    Nke = 7,  // SND_NKE to the polled address
    Nke_Wait = 8,
    Read = 9,  // REQ_UD2 to the polled address
    Read_Wait = 10,
    Secondary_Begin = 100,  // begin report
    Secondary_Nke = 101,    // SND_NKE to the selected slaves
    Secondary_Nke_Wait = 102,
    Secondary_Reset = 103,  // application reset, broadcast
    Secondary_Reset_Wait = 104,
    Secondary_Broadcast = 105,  // SND_NKE broadcast: every selection undone
    Secondary_Broadcast_Wait = 106,
    Digits_Clear = 107,
    Digit_First = 108,  // digit k selects at 108 + 2k and waits at 109 + 2k
    Digit_Last_Wait = 123,
    Selected_Read = 124,  // REQ_UD2 to the selected slave
    Selected_Read_Wait = 125,
    Close = 200,
    Disable = 201,  // the command that ends analyzer mode, at most three times
    Disable_Wait = 202,
    Done = 203,
};

constexpr int32_t Digit_Levels = 8;
constexpr TWiredState Digit_State(int32_t level) { return static_cast<TWiredState>(Digit_First + 2 * level); }
constexpr TWiredState Digit_Wait_State(int32_t level) { return static_cast<TWiredState>(Digit_First + 2 * level + 1); }

constexpr uint16_t Wired_Port = 10000;
constexpr int32_t Disable_Attempts = 3;
constexpr uint32_t Pause_Ms = 500;  // before every request to a polled primary address
constexpr uint8_t Address_Selected = 253;
constexpr uint8_t Address_Broadcast = 255;
constexpr int32_t Last_Primary = 250;

constexpr std::string_view Cmd_Enable = "Korvex_Enable_Analyzer_Mode";
constexpr std::string_view Cmd_Disable = "Korvex_Disable_Analyzer_Mode";
constexpr std::string_view Ans_Enabled = "\n\rAnalyzer_Mode Enabled!\n\r";
constexpr std::string_view Ans_Disabled = "\n\rAnalyzer_Mode Disabled!\n\r";

// The host's reports: event and scan kind.
constexpr int32_t Ev_Begin = 1;
constexpr int32_t Ev_Address = 2;
constexpr int32_t Ev_End = 3;
constexpr int32_t Kind_Primary = 1;
constexpr int32_t Kind_Secondary = 2;

// A scan's parameters as Start_Scan hands them over.
struct TWiredOptions {
    TScanType ScanType = saPrimaryAddress;
    TSelectHard Select_Hardware = shEthernet;  // the link was connected accordingly
    int32_t Baudrate = 2400;
    bool App_Reset = false;
    bool SND_NKE = false;
    int32_t Cut_After = 0;
    bool Fix_C_Field = false;       // the FCB is fixed ...
    uint8_t Fix_C_Field_Value = 0;  // ... set (non-zero) or clear
    int32_t Add_TimeOut = 0;        // ms added to every time-out (remote gateway)
    TUpdateSlaveList Update_Slave_List = nullptr;
};

struct TWiredScanProbe;  // tests only: puts the machine into a state no step leads to

class TWiredScan final : public engine::IScanMachine {
    friend struct TWiredScanProbe;

public:
    TWiredScan(link::TGatewayLink &link, engine::TScanFlags &flags, TWiredSlaveList &list,
               const engine::TResultPath &result_path, TDecoder &decoder, engine::TScanOutcome &outcome);

    // Takes the parameters and stands at state 0; the caller then sets FInScan.
    void Start(const TWiredOptions &options);
    // A scan's whole start before FInScan: the outcome begun, the link connected to the
    // gateway at `host` or, with `stream` (options' Select_Hardware not the gateway), to the
    // serial master or converter, then Start. False when the two disagree.
    bool Begin(const TWiredOptions &options, const std::string &host, const link::TStreamTarget *stream);
    void Step() override;  // Scan_Decode
    void Step_Failed() noexcept override;
    void End_Left_Scan() noexcept override;

    // ---- observed by tests and traces ----
    TWiredState State() const { return Step_Scan; }
    const TWiredOptions &Options() const { return options_; }
    int32_t ID_Dev_Primary() const { return ID_Dev_Primary_; }
    bool ID_Dev_Found() const { return ID_Dev_Found_; }
    int32_t Index_Device() const { return Index_Device_; }
    int32_t Num_Frame_Read() const { return Num_Frame_Read_; }
    const std::array<int32_t, Digit_Levels> &Digits() const { return Digits_; }  // -1: wildcard
    int32_t Count_Disable_Analyzer() const { return Count_Disable_Analyzer_; }
    bool Reports_End() const { return Enable_Send_In_Last_Step_; }
    int32_t End_Kind() const { return Type_To_Send_In_Last_Step; }  // of the end event
    TWiredState After_Selected_Read() const { return Sec_Add_Next_Step; }
    // How the scan is ending so far (the cause is kept from the first one on).
    const engine::TScanEnd &Ending() const { return end_; }
    const std::vector<uint8_t> &Request() const { return Req_Array; }

    // Time-outs (ms): the bit times at the bus's baud rate plus 450 ms of the gateway's own
    // handling. A baud rate of 0 or less has no bit time; 300 baud stands in for it.
    int32_t Command_TimeOut() const { return options_.Add_TimeOut + 1000; }
    int32_t Short_TimeOut() const;  // 330 bits: SND_NKE, reset, selection
    int32_t Read_TimeOut() const;   // 3245 bits: REQ_UD2

    // One telegram of a read-out into the wired list, with the answer buffer's lock held:
    // the slave's index in the list (a new slave for Index -1), Complete false when DIF
    // 0x1F announced a further telegram.
    int32_t Decode_Wired_Answer(int32_t Index, bool &Complete);

private:
    // Each part performs the step of its state and returns true, or returns false for a
    // state that is not its own.
    bool Start_Step(TWiredState state);
    bool Direct() const { return options_.Select_Hardware != shEthernet; }
    void Open_Direct();
    bool Primary_Step(TWiredState state);
    bool Secondary_Step(TWiredState state);
    bool Closing_Step(TWiredState state);

    void Send_Text(std::string_view text, TWiredState next);
    void Send_Frame(TWiredState next);  // Req_Array
    int32_t Judge_Text(std::string_view expected, TWiredState passed, TWiredState failed);
    bool Ack_Or_TimeOut();
    bool Take_Telegram();
    int32_t Identification_Of_Device() const;
    void Notify(int32_t event, int32_t address, int32_t found, int32_t kind);
    uint8_t FCB_Mode() const;
    void Count_Timeout() { outcome_.Counters.Timeouts += 1; }
    // The scan's end before it is published: the link's counts, and whether the gateway
    // confirmed the switch back (nothing to switch back over a serial master or converter).
    void Close_End();
    // An answer that is not a valid long frame: counted by its fault, and the slave being read
    // (after its first telegram) is cut.
    void Refuse_Answer();
    // The read-out of the slave at Index_Device_ after Num_Frame_Read_ telegrams.
    void Mark_Read_Out(TReadOutEnd end, TFrameFault refusal = TFrameFault::None);

    void Read_Wait_Step();
    void Digit_Step(int32_t level);
    void Selection_Wait(int32_t level);
    void Selected_Read_Wait_Step();

    link::TGatewayLink &link_;
    engine::TScanFlags &flags_;
    TWiredSlaveList &list_;
    const engine::TResultPath &result_path_;
    TDecoder &decoder_;
    engine::TScanOutcome &outcome_;

    TWiredOptions options_;
    engine::TScanEnd end_;
    bool started_ = false;   // a scan was started on this machine
    bool finished_ = false;  // ... and its end published
    std::atomic<TWiredState> Step_Scan{Enable};
    std::vector<uint8_t> Req_Array;
    int32_t ID_Dev_Primary_ = 0;
    bool ID_Dev_Found_ = false;
    int32_t Num_Frame_Read_ = 0;
    std::array<int32_t, Digit_Levels> Digits_{};  // Index_A .. Index_H
    int32_t Index_Device_ = 0;
    TWiredState Sec_Add_Next_Step = Enable;
    int32_t Count_Disable_Analyzer_ = 0;
    bool Enable_Send_In_Last_Step_ = false;
    int32_t Type_To_Send_In_Last_Step = 0;
};

}  // namespace korvex::wired
