// Library state and wired scan control, and the manufacturer text.
#include <array>

#include "Korvex_MBus_Scan.h"
#include "link/datagram_trace.h"
#include "interface/host_arguments.h"
#include "interface/library_state.h"
#include "interface/text_conversion.h"
#include "korvex_version.h"

using namespace korvex;
using namespace korvex::iface;

namespace {

// The manufacturer letters of Get_Name_Manufacturer, one buffer per calling thread: the
// pointer stays valid until the same thread calls again (or ends), and calls from other
// threads never overwrite it.
thread_local std::array<char, 4> manufacturer_text{};

// Start_Scan, and Start_Scan_Transport over a serial master or a TCP converter (`stream`).
int32_t Start_Wired(const TScanDataIn &DataIn, const link::TStreamTarget *stream) {
    return Guarded_Start([&](TLibraryState &lib, TMBusScanDecode &engine) -> int32_t {
        const TWiredStart s = Wired_Start_From_Host(DataIn);
        lib.Clear_Wired_List();
        lib.Set_Last_Wired({s.ScanT == saPrimaryAddress ? 0 : 1, s.SNDNKE, s.AppReset, s.CutAfter});
        lib.Last_Scan_Wireless = false;
        Use_Result_File(lib, engine, s.SaveXMLFile);
        wired::TWiredOptions options;
        options.ScanType = s.ScanT;
        if (stream != nullptr) options.Select_Hardware = stream->Kind == link::TStreamTarget::TKind::Tcp ? shTcp : shSerial;
        options.Baudrate = s.Baud;
        options.App_Reset = s.AppReset;
        options.SND_NKE = s.SNDNKE;
        options.Cut_After = s.CutAfter;
        options.Fix_C_Field = s.FixCField;
        options.Fix_C_Field_Value = s.FixCFieldValue;
        options.Add_TimeOut = s.RemoteTimeout ? Remote_TimeOut_Ms : 0;
        options.Update_Slave_List = s.Proc_Slave_List;
        if (!engine.Start_Scan(options, s.IP_COM, stream)) return 3;
        engine.Wake();
        return 1;
    });
}

}  // namespace

extern "C" {

KORVEX_API int32_t KORVEX_CALL Init_Scan(void) {
    return Guarded<int32_t>(0, [] {
        // The opt-in datagram trace is read from the environment on each Init_Scan.
        korvex::trace::Configure_From_Environment();
        return Library().Init();
    });
}

KORVEX_API int32_t KORVEX_CALL DeInit_Scan(void) {
    return Guarded<int32_t>(0, [] { return Library().DeInit(); });
}

KORVEX_API int32_t KORVEX_CALL Start_Scan(TScanDataIn DataIn) { return Start_Wired(DataIn, nullptr); }

KORVEX_API int32_t KORVEX_CALL Start_Scan_Transport(TScanDataIn DataIn, const TScanTransport *Transport) {
    return Guarded<int32_t>(2, [&]() -> int32_t {
        if (Transport == nullptr || Transport->Size < KORVEX_SCAN_TRANSPORT_SIZE_1) return 4;
        if (Transport->Transport == KORVEX_TRANSPORT_GATEWAY) return Start_Wired(DataIn, nullptr);
        link::TStreamTarget target;
        if (!Stream_Target_From_Host(*Transport, Wired_Start_From_Host(DataIn), target)) return 4;
        return Start_Wired(DataIn, &target);
    });
}

KORVEX_API int32_t KORVEX_CALL Stop_Scan(void) {
    return Guarded<int32_t>(1, [] {
        if (const auto engine = Library().Engine()) engine->Stop_Scan();
        return 1;
    });
}

KORVEX_API int32_t KORVEX_CALL Abort_Scan(void) {
    return Guarded<int32_t>(1, [] {
        if (const auto engine = Library().Engine()) engine->Abort_Scan();
        return 1;
    });
}

KORVEX_API int32_t KORVEX_CALL In_Scan(int32_t *Num_Slaves) {
    return Guarded<int32_t>(0, [&]() -> int32_t {
        TLibraryState &lib = Library();
        const auto engine = lib.Engine();
        // The flag is read under the list's lock: the last step of a scan clears it and
        // writes the scan result file inside that lock, so a 0 seen here means the file of
        // the finished scan is complete.
        auto count_and_flag = [&](auto &list) {
            std::lock_guard lock(list.Lock);
            if (Num_Slaves != nullptr) *Num_Slaves = static_cast<int32_t>(list.Items.size());
            return engine && engine->In_Scan() ? 1 : 0;
        };
        return lib.Last_Scan_Wireless ? count_and_flag(lib.Lists.Wireless) : count_and_flag(lib.Lists.Wired);
    });
}

KORVEX_API int32_t KORVEX_CALL Get_ID_MBus_Wired(int32_t Index, int32_t *Primary, int32_t *Secondary) {
    return Guarded<int32_t>(0, [&]() -> int32_t {
        if (Primary == nullptr || Secondary == nullptr) return 0;
        TWiredSlaveList &list = Library().Lists.Wired;
        std::lock_guard lock(list.Lock);
        if (Index < 0 || static_cast<size_t>(Index) >= list.Items.size()) return 0;
        const TSlave_MBus &slave = *list.Items[static_cast<size_t>(Index)];
        uint32_t secondary = 0;
        if (!Parse_Hex32(slave.Secondary_Addresss, secondary)) secondary = 0;
        *Primary = slave.Primary_Addresss;
        *Secondary = static_cast<int32_t>(secondary);
        return 1;
    });
}

KORVEX_API int32_t KORVEX_CALL Get_Version(void) { return KORVEX_VERSION_NUMBER; }

KORVEX_API const char *KORVEX_CALL Get_Name_Manufacturer(int32_t num) {
    try {
        const Text letters = Trova_Man(num);
        // Latin-1 text: one byte per letter, as the host reads 8-bit text.
        for (size_t i = 0; i < 3; ++i) manufacturer_text[i] = i < letters.size() ? letters[i] : '?';
        manufacturer_text[3] = '\0';
        return manufacturer_text.data();
    } catch (...) {
        return "???";
    }
}

}  // extern "C"
