// TMBusScanDecode: the scan engine. One worker thread per loaded library runs one step of
// the active state machine per pass; the gateway link (UDP socket, answer buffer, time-out
// test) lives here too. The decoders come from TDecoder; the state machines, the telegram
// decoder and the file writers are members implemented in wired/, wireless/ and xml/.
//
// Tests construct an engine with a fake clock and a fake socket, call Setup() instead of
// starting the thread, and step Scan_Decode() / Scan_Decode_Wireless() themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decode/decoder.h"
#include "engine/slave_lists.h"
#include "platform/platform.h"

namespace korvex {

enum TScanType { saPrimaryAddress, saSecondaryAddress };
enum TSelectHard { shEthernet, shSerial };
enum TRadioModule { rmTelit, rmRadioCrafts };

struct TSaveConfXML;  // options of the configuration writers (xml/save_conf.h)

// Wired progress callback and wireless callback, in the C calling convention of the host.
#if defined(_WIN32)
#define KORVEX_HOST_CALL __cdecl
#else
#define KORVEX_HOST_CALL
#endif
using TUpdateSlaveList = void(KORVEX_HOST_CALL *)(int32_t Event, int32_t Address, int32_t Found, int32_t Scan_Kind);
using TUpdateListWirelessSlave = void(KORVEX_HOST_CALL *)(int32_t Index);
// The two-argument form for a host that runs the engine in its own process.
using TUpdateListWirelessSlaveEx = std::function<void(int32_t Index, const TSlave_wMBus &Slave)>;

// What the engine needs from outside; the real ones are the defaults.
struct TEngineEnvironment {
    platform::IClock *Clock = &platform::System_Clock();
    std::function<std::unique_ptr<platform::IUdpSocket>(size_t)> Make_Socket = platform::Create_Udp_Socket;
    std::function<std::string(const std::string &)> Resolve = platform::Resolve_IPv4;
};

constexpr size_t Ans_Array_Size = 2051;
constexpr uint16_t Wired_Port = 10000;

class TMBusScanDecode : public TDecoder {
public:
    explicit TMBusScanDecode(TSlaveLists &lists, TEngineEnvironment env = {});
    ~TMBusScanDecode() override;  // ends and joins the thread when it was started
    TMBusScanDecode(const TMBusScanDecode &) = delete;
    TMBusScanDecode &operator=(const TMBusScanDecode &) = delete;

    // ---- thread ----
    // Starts the worker thread and returns once its set-up is complete. False on failure.
    bool Start_Thread();
    // The thread-start set-up (event, socket, defaults) without the loop; used by
    // Start_Thread on the worker thread, and directly by tests.
    void Setup();
    void Execute();       // the thread body: Setup, the loop, the thread end
    void Run_Pass();      // one pass of the loop, without its sleeps and wait
    void Thread_End();    // deactivate and free the socket

    // ---- flags (the properties Exit, InScan, Result, StopScan, AbortScan) ----
    std::atomic<bool> FExit{false};
    std::atomic<bool> FInScan{false};
    std::atomic<int32_t> FResult{-1};
    std::atomic<bool> FStopScan{false};
    std::atomic<bool> FAbortScan{false};

    // ---- scan parameters and working state ----
    TRadioModule RadioModule = rmTelit;
    TScanType ScanType = saPrimaryAddress;
    TSelectHard Select_Hardware = shEthernet;
    std::string IP_Address;
    std::string ComPort;
    int32_t Baudrate = 2400;
    int32_t Parity = 1;
    bool App_Reset = false;
    bool SND_NKE = false;
    int32_t Cut_After = 0;
    bool Fix_C_Field = false;
    uint8_t Fix_C_Field_Value = 0;
    int32_t wMBusMode = 0;
    int32_t wMBusRadioChannel = 0;
    std::atomic<int32_t> Step_Scan{0};
    std::unique_ptr<platform::IUdpSocket> UDP_Server;

    // Answer buffer, handed over between the receive thread and the worker thread.
    std::mutex Ans_Lock;
    std::atomic<bool> Answer_Arrived{false};
    uint8_t Ans_Array[Ans_Array_Size] = {};
    int32_t Ans_Len = 0;
    std::vector<uint8_t> Req_Array;
    int32_t TimeOut_Calc = 0;
    uint32_t Start_Send = 0;

    int32_t ID_Dev_Primary = 0;
    bool ID_Dev_Found = false;
    int32_t Num_Frame_Read = 0;
    int32_t Index_A = 0, Index_B = 0, Index_C = 0, Index_D = 0;
    int32_t Index_E = 0, Index_F = 0, Index_G = 0, Index_H = 0;
    int32_t Index_Device = 0;
    int32_t Sec_Add_Next_Step = 0;
    int32_t Phase_Scan_Sec_Add = 0;
    int32_t Count_Disable_Analyzer = 0;
    uint16_t Port_Wireless = 0;
    std::atomic<bool> Wireless_Receive_Message{false};
    uint8_t Wireless_Key[16] = {};
    int32_t Wireless_Key_Index = 0;
    int32_t Index_Key_Send = 0;
    bool From_DLL = false;
    bool Enable_Send_In_Last_Step = false;
    uint32_t Type_To_Send_In_Last_Step = 0;
    int32_t Index_RadioCrafts_Erase_Position = 0;
    int32_t Index_RadioCrafts_Position_Used = 0;
    int32_t Add_TimeOut = 0;

    platform::ManualResetEvent Event_Run;
    // MBusType is inherited from TDecoder (the parser reads it).
    TUpdateSlaveList Update_Slave_List = nullptr;
    TUpdateListWirelessSlave UpdateListWirelessSlave = nullptr;
    TUpdateListWirelessSlaveEx UpdateListWirelessSlaveEx;
    // UTF-8 path of the scan result file. Host threads change it while a scan may be ending
    // on the worker thread: outside single-threaded tests go through the two accessors.
    std::string SaveXMLFile;
    void Set_SaveXMLFile(const std::string &path) {
        std::lock_guard<std::mutex> lock(SaveXMLFile_Lock);
        SaveXMLFile = path;
    }
    std::string Get_SaveXMLFile() const {
        std::lock_guard<std::mutex> lock(SaveXMLFile_Lock);
        return SaveXMLFile;
    }
    mutable std::mutex SaveXMLFile_Lock;
    std::atomic<bool> New_Frame_Wireless{false};

    // Serialises Insert_Wireless_Key with the steps of the wireless state machine.
    std::mutex Step_Lock;

    // ---- operations used by the library interface ----
    bool Start_Scan(TScanType ScanT, TSelectHard SelHard, const std::string &IP_COM, int32_t Baud, int32_t Par,
                    bool AppReset, bool SNDNKE, int32_t CutAfter, bool FixCField, uint8_t FixCFieldValue,
                    bool RemoteTimeout, TUpdateSlaveList Proc_Slave_List);
    bool Start_Scan_Wireless(TSelectHard SelHard, const std::string &IP_COM, uint16_t Port, int32_t wMBus_Mode,
                             int32_t wMBus_Radio_Channel, bool RemoteTimeout, TUpdateListWirelessSlave Proc_Wireless,
                             bool FromDLL);
    void Stop_Scan() { FStopScan = true; }
    void Abort_Scan() { FAbortScan = true; }
    bool Insert_Wireless_Key(int32_t Index, const uint8_t Key[16]);

    // ---- state machines (one step each) ----
    void Scan_Decode();           // wired/wired_state_machine.cpp
    void Scan_Decode_Wireless();  // wireless/wireless_state_machine.cpp
    void Notify_Slave_List(int32_t Event, int32_t Address, int32_t Found, int32_t Scan_Kind);

    // ---- gateway link (engine/gateway_link.cpp) ----
    void Send_Command(const std::string &cmd, uint16_t Port);
    void Send_Command(uint16_t Port);
    void Receive_Datagram(const uint8_t *data, size_t length, const std::string &sender_ip, uint16_t sender_port);
    bool TimeOut_Elapsed();
    std::string Gateway_IP;  // resolved address of IP_Address; the sender filter compares with it
    // The gateway port the link last sent to (0 before the first send); the sender filter
    // takes answers only from it. Written by the worker thread, read by the receive thread.
    std::atomic<uint16_t> Gateway_Port{0};

    // ---- wired request frames (wired/request_frames.cpp) ----
    void Build_SND_NKE(uint8_t address);
    void Build_REQ_UD2(uint8_t address, int32_t Frame_Count);  // callers pass Num_Frame_Read
    void Build_App_Reset(uint8_t address);
    void Build_Select_Secondary();  // from Index_A..Index_H, -1 = wildcard
    // Answer tests on Ans_Array/Ans_Len.
    bool Is_Ack() const;
    bool Is_Valid_Long_Frame() const;
    bool Is_No_Slave() const;  // the gateway's "NO_SLAVE" text, line feed, carriage return

    // ---- wired answer decoding (wired/wired_answer.cpp) ----
    int32_t Decode_Wired_Answer(int32_t Index, bool &Complete);

    // ---- wireless (wireless/*.cpp) ----
    void Decode_Wireless_Frame();
    int32_t Find_Wireless_Slave(uint16_t Manufacturer, int32_t Address, uint8_t Version, uint8_t DeviceType) const;
    void Notify_Wireless_Slave(int32_t Index, const TSlave_wMBus &Slave);
    // ---- wireless: telegram decoding from any buffer, radio module command builders ----
    // Decode_Wireless_Frame is this on Ans_Array/Ans_Len; the datagram is copied, never changed.
    void Decode_Wireless_Telegram(const uint8_t *data, int32_t length);
    // Each builder sizes Req_Array to exactly its bytes. The entry builders read the slave at
    // Wireless_Key_Index under the wireless list's lock and return false when there is none.
    void Build_RadioCrafts_Setup();
    void Build_RadioCrafts_Empty_Entry();
    bool Build_RadioCrafts_Entry_Id();
    bool Build_RadioCrafts_Entry_Key();
    // ---- end of wireless ----

    // ---- files (xml/*.cpp) ----
    void Save_XML_File_DLL();
    void Save_Wireless_XML_File_DLL();
    // The same writers for a caller that already holds the list's lock.
    void Write_Wired_Scan_Result(const std::string &path);
    void Write_Wireless_Scan_Result(const std::string &path);
    bool Save_XML_Conf_Wired(const TSaveConfXML &DataIn, bool Check_BCD);
    bool Save_XML_Conf_Wireless(const TSaveConfXML &DataIn, bool Check_BCD);

    TSlaveLists &Lists;
    TEngineEnvironment Env;

private:
    bool Step_Once();               // one step when a scan runs; true when a step ran
    void Recover_From_Failed_Step();  // ends a scan whose step raised a failure
    std::thread worker_;
    std::promise<bool> setup_done_;   // set by the worker once Setup has completed (or failed)
    bool announce_setup_ = false;
};

}  // namespace korvex
