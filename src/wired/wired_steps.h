// The pieces of the wired scan's state machine shared by its three parts: the start and
// closing states (wired_state_machine.cpp), the primary address scan (wired_primary.cpp) and
// the secondary address search (wired_secondary.cpp).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/engine.h"

namespace korvex::wired {

// ---- state numbers ---------------------------------------------------------------------------
inline constexpr int32_t St_Enable = 0;
inline constexpr int32_t St_Enable_Wait = 1;
inline constexpr int32_t St_Primary_Begin = 2;
inline constexpr int32_t St_Primary_Next = 4;
inline constexpr int32_t St_Reset = 5;
inline constexpr int32_t St_Nke = 7;
inline constexpr int32_t St_Read = 9;
inline constexpr int32_t St_Read_Wait = 10;
inline constexpr int32_t St_Secondary_Begin = 100;
inline constexpr int32_t St_Secondary_Nke = 101;
inline constexpr int32_t St_Secondary_Reset = 103;
inline constexpr int32_t St_Secondary_Broadcast = 105;
inline constexpr int32_t St_Digits_Clear = 107;
inline constexpr int32_t St_Digit_First = 108;  // digit state of level k: 108 + 2k, answer 109 + 2k
inline constexpr int32_t Digit_Levels = 8;
inline constexpr int32_t St_Selected_Read = 124;
inline constexpr int32_t St_Selected_Read_Wait = 125;
inline constexpr int32_t St_Close = 200;
inline constexpr int32_t St_Disable = 201;
inline constexpr int32_t St_Disable_Wait = 202;
inline constexpr int32_t St_Done = 203;

inline constexpr int32_t Disable_Attempts = 3;
inline constexpr uint32_t Pause_Ms = 500;  // before every request to a polled primary address

// ---- addresses ---------------------------------------------------------------------------------
inline constexpr uint8_t Address_Selected = 253;
inline constexpr uint8_t Address_Broadcast = 255;
inline constexpr int32_t Last_Primary = 250;

// ---- gateway texts -------------------------------------------------------------------------------
inline constexpr std::string_view Cmd_Enable = "Korvex_Enable_Analyzer_Mode";
inline constexpr std::string_view Cmd_Disable = "Korvex_Disable_Analyzer_Mode";
inline constexpr std::string_view Ans_Enabled = "\n\rAnalyzer_Mode Enabled!\n\r";
inline constexpr std::string_view Ans_Disabled = "\n\rAnalyzer_Mode Disabled!\n\r";

// ---- reports ---------------------------------------------------------------------------------------
inline constexpr int32_t Ev_Begin = 1;
inline constexpr int32_t Ev_Address = 2;
inline constexpr int32_t Ev_End = 3;
inline constexpr int32_t Kind_Primary = 1;
inline constexpr int32_t Kind_Secondary = 2;

// ---- time-outs (ms) -----------------------------------------------------------------------------
// The bit times at the bus's baud rate plus 450 ms of the gateway's own handling. A baud rate
// of 0 or less has no bit time; the slowest standard rate, 300 baud, stands in for it.
int32_t Command_TimeOut(const TMBusScanDecode &e);
int32_t Short_TimeOut(const TMBusScanDecode &e);  // 330 bits: SND_NKE, reset, selection
int32_t Read_TimeOut(const TMBusScanDecode &e);   // 3245 bits: REQ_UD2

// ---- answers ---------------------------------------------------------------------------------------
// The stored answer equals the text, byte for byte. Call with Ans_Lock held.
bool Answer_Is(const TMBusScanDecode &e, std::string_view text);

// One telegram of a read-out into the wired list (states 10 and 125): true when the slave is
// complete, false when a further telegram is to be requested. Call with Ans_Lock held.
bool Take_Telegram(TMBusScanDecode &e);

// The identification number of the slave at Index_Device: its Secondary_Addresss read as a
// hexadecimal number, 0 when it does not read as one.
int32_t Identification_Of(const TMBusScanDecode &e);

// ---- steps -----------------------------------------------------------------------------------------
// Each performs the step of its state and returns true, or returns false for a state that is
// not its own.
bool Start_Step(TMBusScanDecode &e, int32_t state);
bool Primary_Step(TMBusScanDecode &e, int32_t state);
bool Secondary_Step(TMBusScanDecode &e, int32_t state);
bool Closing_Step(TMBusScanDecode &e, int32_t state);

}  // namespace korvex::wired
