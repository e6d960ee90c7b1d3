// The host's argument records turned into what the engine's start operations take. Kept
// apart from the exports so that the rules (which values count as "yes", the radio mode
// codes) can be checked without starting a scan.
#pragma once

#include <cstdint>
#include <string>

#include "Korvex_MBus_Scan.h"
#include "engine/scan_machine.h"
#include "link/gateway_link.h"

namespace korvex::iface {

struct TWiredStart {
    TScanType ScanT = saSecondaryAddress;
    std::string IP_COM;  // UTF-8
    int32_t Baud = 0;
    int32_t Par = 0;
    bool AppReset = false;
    bool SNDNKE = false;
    int32_t CutAfter = 0;
    bool FixCField = false;
    uint8_t FixCFieldValue = 0;  // passed on as it is: 0 clear, anything else set
    bool RemoteTimeout = false;
    TUpdateSlaveList Proc_Slave_List = nullptr;
    std::string SaveXMLFile;  // UTF-8
};

struct TWirelessStart {
    std::string IP_COM;  // UTF-8
    uint16_t Port = 0;
    int32_t wMBus_Mode = 1;  // the radio mode code, not the host's selector
    int32_t wMBus_Radio_Channel = 0;
    bool RemoteTimeout = false;
    TUpdateListWirelessSlave Proc_Wireless = nullptr;
    std::string SaveXMLFile;  // UTF-8
};

// A yes/no field of the host counts only when it is exactly 1.
constexpr bool Host_Yes(int32_t field) { return field == 1; }

// Host selector -> radio mode code: 1 -> 5, 2 -> 15, 3 -> 17, 4 -> 11, anything else -> 1.
int32_t Radio_Mode_Code(int32_t selector);

TWiredStart Wired_Start_From_Host(const TScanDataIn &in);
TWirelessStart Wireless_Start_From_Host(const TScanWirelessDataIn &in);

// The transport record of Start_Scan_Transport, with the start's device or host and baud
// rate, for a serial master or a TCP converter: false when the record is unusable (too
// short, a field out of its range, no device or host). Not for the gateway transport.
bool Stream_Target_From_Host(const TScanTransport &transport, const TWiredStart &start, link::TStreamTarget &out);
constexpr int32_t Min_Stream_Baud = 300;
constexpr int32_t Max_Stream_Baud = 38400;
constexpr uint32_t Default_Connect_TimeOut_Ms = 3000;
constexpr int32_t Max_Connect_TimeOut_Ms = 60000;

// Creates the folder of a path with its missing parents. True when there is nothing to
// create (a bare file name) or the folder exists afterwards.
bool Prepare_Directory(const std::string &path);

}  // namespace korvex::iface
