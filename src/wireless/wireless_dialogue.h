// The pieces every radio module exchange is made of: the state numbers, sending a command
// with its time-out, judging the answer in a waiting step, and the failure rule. Used by
// the gateway, Telit and Radiocrafts steps of the wireless state machine.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace korvex::wireless {

// ---- state numbers -------------------------------------------------------------------------
inline constexpr int32_t St_Config_On = 0;
inline constexpr int32_t St_Type_Query = 2;
inline constexpr int32_t St_Telit_Setup = 100;
inline constexpr int32_t St_Telit_Resume = 132;    // "ATO\r": back to reception
inline constexpr int32_t St_Telit_Receive = 134;
inline constexpr int32_t St_Telit_Key = 200;
inline constexpr int32_t St_Telit_Key_Byte = 218;
inline constexpr int32_t St_Telit_Key_Enable = 220;
inline constexpr int32_t St_RC_Setup = 300;
inline constexpr int32_t St_RC_Erase_Loop = 310;
inline constexpr int32_t St_RC_Resume = 318;       // 0x58: back to reception
inline constexpr int32_t St_RC_Receive = 320;
inline constexpr int32_t St_RC_Key = 400;
inline constexpr int32_t St_End = 500;
inline constexpr int32_t St_End_Send = 501;
inline constexpr int32_t St_End_Wait = 502;
inline constexpr int32_t St_Done = 503;

// ---- time-outs (ms, before Add_TimeOut) ------------------------------------------------------
inline constexpr int32_t TimeOut_Normal = 1000;
inline constexpr int32_t TimeOut_Setting_List = 500;
inline constexpr int32_t TimeOut_Position = 100;

// ---- texts of the gateway and the Telit module -----------------------------------------------
inline constexpr std::string_view Cmd_Config_On = "Korvex_Enable_Configuration_Mode";
inline constexpr std::string_view Cmd_Config_Off = "Korvex_Disable_Configuration_Mode";
inline constexpr std::string_view Cmd_Type_Query = "Korvex_Type_Radio_Module";
inline constexpr std::string_view Ans_Config_On = "\n\rConfiguration_Mode Enabled!\n\r";
inline constexpr std::string_view Ans_Config_Off = "\n\rConfiguration_Mode Disabled!\n\r";
inline constexpr std::string_view Ans_Telit = "\n\rTELIT\n\r";
inline constexpr std::string_view Ans_RadioCrafts = "\n\rRADIOCRAFTS\n\r";
inline constexpr std::string_view Ans_OK = "OK\r";

inline constexpr uint8_t RC_Prompt = 0x3E;

// ---- radio mode ------------------------------------------------------------------------------
// Modes 15 and 17 leave Telit registers 421, 442 and 454 alone.
inline bool Telit_Skips_Registers(int32_t mode) { return mode == 15 || mode == 17; }
uint8_t RadioCrafts_Mode_Setting(int32_t mode);

// ---- sending -----------------------------------------------------------------------------------
// A sending step: time-out and next state first, then the datagram to the wireless port.
void Send_Text(TMBusScanDecode &e, std::string_view cmd, int32_t timeout_ms, int32_t next_state);
void Send_Bytes(TMBusScanDecode &e, std::initializer_list<uint8_t> bytes, int32_t timeout_ms, int32_t next_state);
// Sends Req_Array as a builder left it.
void Send_Request(TMBusScanDecode &e, int32_t timeout_ms, int32_t next_state);

// ---- waiting -----------------------------------------------------------------------------------
enum class TVerdict { Waiting, Passed, Failed };

// How an answer is accepted.
enum class TAccept {
    Ok_Text,            // exactly "OK\r"
    One_Prompt,         // exactly one byte 0x3E
    Starts_With_Prompt, // first byte 0x3E, any length
    Table_Dump,         // exactly 257 bytes, the last 0x3E
};

// A waiting step of an exchange that can fail: a matching answer passes, any other fails;
// then, in the same pass, an expired time-out fails even a matching answer.
TVerdict Wait_For(TMBusScanDecode &e, TAccept accept);
TVerdict Wait_For_Text(TMBusScanDecode &e, std::string_view text);
// Passes when the answer is one of the texts; which tells which one.
TVerdict Wait_For_Texts(TMBusScanDecode &e, std::initializer_list<std::string_view> texts, size_t &which);
// An optional exchange: the first answer, whatever it holds, or the time-out ends the wait.
TVerdict Wait_Optional(TMBusScanDecode &e);

// The failure rule: result 2 and the end phase.
void Fail(TMBusScanDecode &e);

// Runs the outcome of a wait: Passed -> next state, Failed -> Fail, Waiting -> nothing.
// Returns true when the wait passed (so that the caller can apply the exchange's effect).
bool Advance(TMBusScanDecode &e, TVerdict verdict, int32_t next_state);

// ---- steps of each phase; each returns false when the state is not one of its own ----
bool Gateway_Step(TMBusScanDecode &e, int32_t state);
bool Telit_Step(TMBusScanDecode &e, int32_t state);
bool RadioCrafts_Step(TMBusScanDecode &e, int32_t state);
bool End_Step(TMBusScanDecode &e, int32_t state);

// ---- the meter whose key is being loaded -------------------------------------------------------
struct TKeyTarget {
    uint16_t Manufacturer = 0;
    uint32_t Address = 0;
    uint8_t Version = 0;
    uint8_t DeviceType = 0;
    int32_t Position = 0;  // RadioCrafts_Ind_Tab_Decript
};
// The identity of the slave at Wireless_Key_Index, read under the wireless list's lock.
bool Key_Target(TMBusScanDecode &e, TKeyTarget &target);

}  // namespace korvex::wireless
