// Wireless scans, the meters heard and their keys.
#include "Korvex_MBus_Scan.h"
#include "interface/host_arguments.h"
#include "interface/library_state.h"
#include "interface/text_conversion.h"

using namespace korvex;
using namespace korvex::iface;

static_assert(TWirelessSlaveList::Capacity == KORVEX_MAX_WIRELESS_METERS, "the documented cap is the list's");

extern "C" {

// Gives 1 when the scan was started, 2 without an engine or after an exception, and 3 when a scan
// already runs or the engine turns the start down.
KORVEX_API int32_t KORVEX_CALL Start_Scan_Wireless(TScanWirelessDataIn DataIn) {
    return Guarded_Start([&](TLibraryState &lib, TMBusScanDecode &engine) -> int32_t {
        const TWirelessStart s = Wireless_Start_From_Host(DataIn);
        // Guarded_Start has already ruled out a missing engine and a running scan, so those
        // refusals keep the earlier list. A start turned down by the engine further below has
        // already lost it.
        lib.Clear_Wireless_List();
        // In_Scan chooses by this flag which of the two lists it counts.
        lib.Last_Scan_Wireless = true;
        Use_Result_File(lib, engine, s.SaveXMLFile);
        wireless::TWirelessOptions options;
        options.Port_Wireless = s.Port;
        options.wMBusMode = s.wMBus_Mode;
        options.wMBusRadioChannel = s.wMBus_Radio_Channel;
        options.Add_TimeOut = s.RemoteTimeout ? Remote_TimeOut_Ms : 0;
        options.UpdateListWirelessSlave = s.Proc_Wireless;
        if (!engine.Start_Scan_Wireless(options, s.IP_COM)) return 3;
        engine.Wake();
        return 1;
    });
}

// In a wireless scan a stop and an abort do the same.
KORVEX_API int32_t KORVEX_CALL Stop_Scan_Wireless(void) { return Stop_Scan(); }
KORVEX_API int32_t KORVEX_CALL Abort_Scan_Wireless(void) { return Abort_Scan(); }

KORVEX_API int32_t KORVEX_CALL Get_ID_MBus_Wireless(int32_t Index, TSlaveWirelessID *Slave) {
    // A null Slave, an index out of range and an exception all give 2.
    return Guarded<int32_t>(2, [&]() -> int32_t {
        if (Slave == nullptr) return 2;
        TWirelessSlaveList &list = Library().Lists.Wireless;
        // Held until the last field is copied, because s refers to an item that a new start would
        // clear from the list.
        std::lock_guard lock(list.Lock);
        // The index counts from 0: with three meters 0 to 2 are valid, while 3 and -1 give 2.
        if (Index < 0 || static_cast<size_t>(Index) >= list.Items.size()) return 2;
        const TSlave_wMBus &s = *list.Items[static_cast<size_t>(Index)];
        // Field by field: the padding between them keeps what the host put there.
        Slave->Message_Type = s.Message_Type;
        Slave->LLA_Manufacturer = s.LLA_Manufacturer;
        Slave->LLA_Address = s.LLA_Address;
        Slave->LLA_Version = s.LLA_Version;
        Slave->LLA_DeviceType = s.LLA_DeviceType;
        Slave->ALA_Manufacturer = s.ALA_Manufacturer;
        Slave->ALA_Address = s.ALA_Address;
        Slave->ALA_Version = s.ALA_Version;
        Slave->ALA_DeviceType = s.ALA_DeviceType;
        Slave->RSSI = s.RSSI;
        Slave->DateTime = s.DateTime;
        Slave->Cripted = s.Cripted ? 1 : 0;
        return 1;
    });
}

// A null New_Frame asks for the count alone and leaves the engine's flag pending. The flag is
// taken before the list is locked, so flag and count are not one snapshot: a meter added in
// between may already be counted. Without an engine the flag reads 0.
KORVEX_API int32_t KORVEX_CALL Num_MBus_Wireless_Device(uint8_t *New_Frame) {
    return Guarded<int32_t>(0, [&]() -> int32_t {
        TLibraryState &lib = Library();
        if (New_Frame != nullptr) {
            // Read and cleared in one exchange, so a telegram arriving meanwhile is never lost.
            const auto engine = lib.Engine();
            *New_Frame = engine && engine->Take_New_Frame() ? 1 : 0;
        }
        std::lock_guard lock(lib.Lists.Wireless.Lock);
        return static_cast<int32_t>(lib.Lists.Wireless.Items.size());
    });
}

KORVEX_API int32_t KORVEX_CALL Insert_MBus_Wireless_Key(int32_t Index, const char16_t *Key) {
    return Guarded<int32_t>(4, [&]() -> int32_t {
        // The engine is looked up before the text is parsed, so without one even a malformed key
        // gives 4.
        const auto engine = Library().Engine();
        if (!engine) return 4;
        uint8_t key[16] = {};
        // Parse_Key_Text fills key only on Ok, so the two early returns leave no key bytes in this
        // buffer.
        switch (Parse_Key_Text(Key, key)) {
            case TKeyText::Wrong_Length: return 2;
            case TKeyText::Not_Hex: return 3;
            case TKeyText::Ok: break;
        }
        // Whatever the engine makes of it (refused outside reception, unknown index), the
        // key has been passed on.
        try {
            // An exception is swallowed here so that the wipe below is still reached and the
            // result stays 1, where the outer guard would give 4.
            engine->Insert_Wireless_Key(Index, key);
        } catch (...) {
        }
        // Writing through a volatile pointer keeps the compiler from dropping stores to a buffer
        // that is not read again.
        volatile uint8_t *wipe = key;
        for (size_t i = 0; i < 16; ++i) wipe[i] = 0;
        return 1;
    });
}

}  // extern "C"
