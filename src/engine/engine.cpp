// The engine's life: the worker thread with its set-up, loop and end, the start
// operations that prepare a scan, and the guarded call of the host's wired callback.
#include "engine/engine.h"

#include <exception>
#include <utility>

namespace korvex {

namespace {

constexpr size_t Receive_Buffer_Size = 8192;
constexpr uint32_t Pass_Sleep_Ms = 40;  // after a step
constexpr uint32_t Idle_Sleep_Ms = 10;  // when no scan runs
constexpr int32_t Remote_TimeOut_Ms = 10000;

}  // namespace

TMBusScanDecode::TMBusScanDecode(TSlaveLists &lists, TEngineEnvironment env) : Lists(lists), Env(std::move(env)) {}

TMBusScanDecode::~TMBusScanDecode() {
    if (worker_.joinable()) {
        FInScan = false;
        FExit = true;
        Event_Run.Set();
        worker_.join();
    }
    // The socket's receive thread calls back into this object: it must end before any
    // member it uses (the answer lock first of all) is destroyed.
    Thread_End();
}

bool TMBusScanDecode::Start_Thread() {
    if (worker_.joinable()) return false;
    setup_done_ = std::promise<bool>();
    std::future<bool> ready = setup_done_.get_future();
    announce_setup_ = true;
    try {
        worker_ = std::thread([this] { Execute(); });
    } catch (...) {
        announce_setup_ = false;
        return false;
    }
    const bool ok = ready.get();
    if (!ok) worker_.join();  // a thread whose set-up failed has already ended
    return ok;
}

void TMBusScanDecode::Setup() {
    // COM for this thread is initialised by Execute around the whole life of the thread.
    // The run event has no name: one engine per loaded library, and nobody else waits on it.
    Event_Run.Reset();
    FExit = false;
    FInScan = false;
    FStopScan = false;
    FAbortScan = false;
    FResult = -1;
    Add_TimeOut = 0;

    UDP_Server = Env.Make_Socket ? Env.Make_Socket(Receive_Buffer_Size) : nullptr;
    if (UDP_Server)
        UDP_Server->Set_Receive_Handler(
            [this](const uint8_t *data, size_t length, const std::string &sender, uint16_t port) {
                Receive_Datagram(data, length, sender, port);
            });
    // No serial transport is built: the exported functions never select it.

    ScanType = saPrimaryAddress;
    Select_Hardware = shEthernet;
    IP_Address.clear();
    ComPort.clear();
    Baudrate = 2400;
    Parity = 1;
    App_Reset = false;
    SND_NKE = false;
    Cut_After = 0;
    Step_Scan = 0;
    MBusType = mtWired;
    From_DLL = false;
}

void TMBusScanDecode::Execute() {
    const platform::ComScope com;  // the XML writers on this thread use a COM-based DOM on Windows
    bool ready = false;
    try {
        Setup();
        ready = UDP_Server != nullptr;
    } catch (...) {
        ready = false;
    }
    if (announce_setup_) {
        announce_setup_ = false;
        setup_done_.set_value(ready);
    }
    if (ready) {
        try {
            while (true) {
                const bool stepped = Step_Once();
                Env.Clock->Sleep(stepped ? Pass_Sleep_Ms : Idle_Sleep_Ms);
                Event_Run.Wait();
                if (FExit) break;
            }
        } catch (...) {
            // Only the clock or the event could fail here; the thread ends, never by an exception.
        }
    }
    Thread_End();
}

void TMBusScanDecode::Run_Pass() { Step_Once(); }

bool TMBusScanDecode::Step_Once() {
    if (!FInScan) return false;
    try {
        if (MBusType == mtWireless)
            Scan_Decode_Wireless();
        else
            Scan_Decode();
    } catch (...) {
        Recover_From_Failed_Step();
    }
    return true;
}

// A step that raised a failure ends its scan. Before the closing states the scan goes
// through them as after an unconfirmed gateway command (FResult 2, no end event), so the
// gateway is still switched back; a failure inside the closing states closes at once.
void TMBusScanDecode::Recover_From_Failed_Step() {
    try {
        if (!FInScan) return;  // the scan had already ended; a new one may be starting
        FResult = 2;
        if (MBusType == mtWired && Step_Scan < 200) {
            Enable_Send_In_Last_Step = false;
            Step_Scan = 200;
            return;
        }
        Step_Scan = MBusType == mtWired ? 203 : 503;
        if (UDP_Server) UDP_Server->Set_Active(false, Gateway_IP.empty() ? IP_Address : Gateway_IP);
    } catch (...) {
    }
    FInScan = false;
}

void TMBusScanDecode::Thread_End() {
    if (!UDP_Server) return;
    try {
        UDP_Server->Set_Active(false, Gateway_IP.empty() ? IP_Address : Gateway_IP);
    } catch (...) {
        // freed even when deactivating fails
    }
    UDP_Server.reset();
}

bool TMBusScanDecode::Start_Scan(TScanType ScanT, TSelectHard SelHard, const std::string &IP_COM, int32_t Baud,
                                 int32_t Par, bool AppReset, bool SNDNKE, int32_t CutAfter, bool FixCField,
                                 uint8_t FixCFieldValue, bool RemoteTimeout, TUpdateSlaveList Proc_Slave_List) {
    if (FInScan) return false;
    Update_Slave_List = Proc_Slave_List;
    MBusType = mtWired;
    ScanType = ScanT;
    Select_Hardware = SelHard;
    ComPort.clear();
    IP_Address.clear();
    if (SelHard == shEthernet)
        IP_Address = IP_COM;
    else
        ComPort = IP_COM;
    Baudrate = Baud;
    Parity = Par;
    App_Reset = AppReset;
    SND_NKE = SNDNKE;
    Cut_After = CutAfter;
    Fix_C_Field = FixCField;
    Fix_C_Field_Value = FixCFieldValue;
    Add_TimeOut = RemoteTimeout ? Remote_TimeOut_Ms : 0;

    if (SelHard == shEthernet) {
        // Resolved once: the sender filter compares every datagram's sender with it, and
        // with the port every wired request goes to.
        Gateway_IP = Env.Resolve ? Env.Resolve(IP_Address) : std::string();
        Gateway_Port = Wired_Port;
        if (UDP_Server) {
            // The first scan after set-up binds a port of the system's choice; a binding
            // left by a wireless scan stays and is used.
            if (UDP_Server->Bindings().empty()) UDP_Server->Add_Binding(0);
            // A failed activation is not refused here: every exchange then runs into its
            // time-out and the scan ends through its closing states.
            UDP_Server->Set_Active(true, Gateway_IP.empty() ? IP_Address : Gateway_IP);
        }
    }

    Step_Scan = 0;
    FStopScan = false;
    FAbortScan = false;
    FInScan = true;  // last: the worker reads the parameters only once it sees this
    return true;
}

bool TMBusScanDecode::Start_Scan_Wireless(TSelectHard SelHard, const std::string &IP_COM, uint16_t Port,
                                          int32_t wMBus_Mode, int32_t wMBus_Radio_Channel, bool RemoteTimeout,
                                          TUpdateListWirelessSlave Proc_Wireless, bool FromDLL) {
    if (FInScan) return false;
    UpdateListWirelessSlave = Proc_Wireless;
    MBusType = mtWireless;
    Select_Hardware = SelHard;
    IP_Address = IP_COM;
    wMBusMode = wMBus_Mode;
    wMBusRadioChannel = wMBus_Radio_Channel;
    Port_Wireless = Port;
    Add_TimeOut = RemoteTimeout ? Remote_TimeOut_Ms : 0;
    Wireless_Receive_Message = false;
    From_DLL = FromDLL;

    if (SelHard == shEthernet) {
        Gateway_IP = Env.Resolve ? Env.Resolve(IP_Address) : std::string();
        Gateway_Port = Port;  // the dialogues and the telegrams come from the wireless service
        if (UDP_Server) {
            // The gateway sends its telegrams to the port it is talked to on, so the socket
            // must receive on exactly that port.
            bool bound = false;
            for (uint16_t p : UDP_Server->Bindings()) bound = bound || p == Port;
            if (!bound) {
                UDP_Server->Clear_Bindings();
                UDP_Server->Add_Binding(Port);
            }
            if (!UDP_Server->Active()) UDP_Server->Set_Active(true, Gateway_IP.empty() ? IP_Address : Gateway_IP);
        }
    }

    New_Frame_Wireless = false;
    Step_Scan = 0;
    FStopScan = false;
    FAbortScan = false;
    FInScan = true;
    return true;
}

void TMBusScanDecode::Notify_Slave_List(int32_t Event, int32_t Address, int32_t Found, int32_t Scan_Kind) {
    const TUpdateSlaveList callback = Update_Slave_List;
    if (callback == nullptr) return;
    try {
        callback(Event, Address, Found, Scan_Kind);
    } catch (...) {
        // a failing host callback ends nothing; the scan goes on
    }
}

}  // namespace korvex
