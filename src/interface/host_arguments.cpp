/*
 * Turns the host's argument records into structs that hold their texts as UTF-8 strings of their
 * own. The wired and wireless records are converted field by field and refuse nothing. Range
 * checks are made only for a stream target, which is built from the transport record and an
 * already converted wired start. Making the folder for a result file is a separate step, and no
 * state is kept between calls.
 */
#include "interface/host_arguments.h"

#include <utility>

#include "interface/text_conversion.h"
#include "platform/platform.h"

namespace korvex::iface {

int32_t Radio_Mode_Code(int32_t selector) {
    switch (selector) {
        case 1: return 5;
        case 2: return 15;
        case 3: return 17;
        case 4: return 11;
        default: return 1;
    }
}

TWiredStart Wired_Start_From_Host(const TScanDataIn &in) {
    TWiredStart s;
    // Any value other than 1 selects the secondary search: 0 or 7 is not refused.
    s.ScanT = in.ScanT == 1 ? saPrimaryAddress : saSecondaryAddress;
    s.IP_COM = Utf16_To_Utf8(in.IP_COM);
    s.Baud = in.Baud;
    s.Par = in.Par;
    s.AppReset = Host_Yes(in.AppReset);
    s.SNDNKE = Host_Yes(in.SNDNKE);
    s.CutAfter = in.CutAfter;
    s.FixCField = Host_Yes(in.FixCField);
    s.FixCFieldValue = in.FixCFieldValue;
    s.RemoteTimeout = Host_Yes(in.RemoteTimeout);
    s.Proc_Slave_List = in.Proc_Slave_List;
    s.SaveXMLFile = Utf16_To_Utf8(in.SaveXMLFile);
    return s;
}

TWirelessStart Wireless_Start_From_Host(const TScanWirelessDataIn &in) {
    TWirelessStart s;
    s.IP_COM = Utf16_To_Utf8(in.IP_COM);
    s.Port = in.Port;
    s.wMBus_Mode = Radio_Mode_Code(in.wMBus_Mode);
    s.wMBus_Radio_Channel = in.wMBus_Radio_Channel;
    s.RemoteTimeout = Host_Yes(in.RemoteTimeout);
    s.Proc_Wireless = in.Proc_Wireless;
    s.SaveXMLFile = Utf16_To_Utf8(in.SaveXMLFile);
    return s;
}

bool Stream_Target_From_Host(const TScanTransport &transport, const TWiredStart &start, link::TStreamTarget &out) {
    // Size is checked before the other fields are read, so a record that is too short is refused
    // on that field alone.
    if (transport.Size < KORVEX_SCAN_TRANSPORT_SIZE_1) return false;
    // Both limits are inclusive: 300 and 38400 pass, 299 and 38401 do not. The check comes before
    // the transport is looked at, so a TCP target needs a valid baud rate too.
    if (start.IP_COM.empty() || start.Baud < Min_Stream_Baud || start.Baud > Max_Stream_Baud) return false;
    if (transport.Connect_TimeOut < 0 || transport.Connect_TimeOut > Max_Connect_TimeOut_Ms) return false;
    link::TStreamTarget t;
    t.Name = start.IP_COM;
    t.Baud = start.Baud;
    // Only exactly 1 in Keep_Echo turns the cancelling off.
    t.Echo_Cancel = transport.Keep_Echo != 1;
    // Zero asks for the default, so 0 gives 3000 while 250 stays 250. Negative values were refused
    // above, so the cast cannot wrap.
    t.Connect_TimeOut_Ms =
        transport.Connect_TimeOut == 0 ? Default_Connect_TimeOut_Ms : static_cast<uint32_t>(transport.Connect_TimeOut);
    switch (transport.Transport) {
        case KORVEX_TRANSPORT_SERIAL:
            t.Kind = link::TStreamTarget::TKind::Serial;
            switch (transport.Parity) {
                case KORVEX_PARITY_EVEN: t.Parity = platform::TParity::Even; break;
                case KORVEX_PARITY_NONE: t.Parity = platform::TParity::None; break;
                case KORVEX_PARITY_ODD: t.Parity = platform::TParity::Odd; break;
                default: return false;
            }
            break;
        case KORVEX_TRANSPORT_TCP:
            // Checked before the cast to 16 bits, which would turn 65537 into port 1.
            if (transport.Tcp_Port < 1 || transport.Tcp_Port > 65535) return false;
            t.Kind = link::TStreamTarget::TKind::Tcp;
            t.Port = static_cast<uint16_t>(transport.Tcp_Port);
            break;
        default: return false;
    }
    // The caller's target is assigned only here, so every false leaves it as it was.
    out = std::move(t);
    return true;
}

bool Prepare_Directory(const std::string &path) {
    const std::string dir = platform::Directory_Part(path);
    if (dir.empty()) return true;
    if (platform::Directory_Exists(dir)) return true;
    return platform::Create_Directories(dir);
}

}  // namespace korvex::iface
