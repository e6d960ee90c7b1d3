// The engine's side of the UDP link to the gateway: sending a text command or the request
// frame, storing the gateway's datagrams in the answer buffer (or handing wireless telegrams
// to their decoder), and the time-out test of every waiting step.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/engine.h"

namespace korvex {

namespace {

// One send: the answer of the previous exchange is forgotten first, so that an answer
// arriving at once is never lost; the time-out counts from just after the send.
void Send_Bytes(TMBusScanDecode &e, uint16_t port, const uint8_t *data, size_t length) {
    e.Answer_Arrived = false;
    e.Gateway_Port = port;  // before the send, so that the answer is never filtered out
    if (e.Select_Hardware == shEthernet && e.UDP_Server) {
        const std::string &host = e.Gateway_IP.empty() ? e.IP_Address : e.Gateway_IP;
        // A failed send (address that does not resolve, socket not active, network down)
        // is not reported: the exchange ends by its time-out like one without an answer.
        e.UDP_Server->Send_To(host, port, data, length);
    }
    e.Start_Send = e.Env.Clock->Tick();
}

}  // namespace

void TMBusScanDecode::Send_Command(const std::string &cmd, uint16_t Port) {
    Send_Bytes(*this, Port, reinterpret_cast<const uint8_t *>(cmd.data()), cmd.size());
}

void TMBusScanDecode::Send_Command(uint16_t Port) { Send_Bytes(*this, Port, Req_Array.data(), Req_Array.size()); }

void TMBusScanDecode::Receive_Datagram(const uint8_t *data, size_t length, const std::string &sender_ip,
                                       uint16_t sender_port) {
    try {
        // Only the gateway talks to us, from the port we send to (a gateway answers from the
        // port it was addressed on, and forwards telegrams from its wireless service port):
        // anything else, another local process on the gateway's address included, is
        // ignored and changes nothing.
        const std::string &gateway = Gateway_IP.empty() ? IP_Address : Gateway_IP;
        if (gateway.empty() || sender_ip != gateway) return;
        if (sender_port == 0 || sender_port != Gateway_Port) return;
        // Longer than the answer buffer: no gateway answer is (the longest M-Bus frame is
        // 261 bytes), so it is dropped whole rather than judged cut.
        if (data == nullptr && length > 0) return;
        if (length > Ans_Array_Size) return;

        std::lock_guard<std::mutex> lock(Ans_Lock);
        if (length > 0) std::memcpy(Ans_Array, data, length);
        Ans_Len = static_cast<int32_t>(length);
        if (MBusType == mtWireless && Wireless_Receive_Message) {
            // During reception every datagram is a telegram, taken only when its length
            // agrees with its L-field as the module frames it: L + 3 bytes from a Telit
            // module, L + 1 from a Radiocrafts one. Anything else is dropped unseen.
            if (length == 0) return;
            const size_t expected = static_cast<size_t>(Ans_Array[0]) + (RadioModule == rmTelit ? 3 : 1);
            if (length == expected) Decode_Wireless_Frame();
            return;
        }
        Answer_Arrived = true;
    } catch (...) {
        // never ends the receive thread
    }
}

bool TMBusScanDecode::TimeOut_Elapsed() {
    const uint32_t now = Env.Clock->Tick();
    const uint32_t S = Start_Send;
    const uint32_t T = static_cast<uint32_t>(TimeOut_Calc);
    const uint64_t D = uint64_t{S} + T;
    if (D < 0xFFFFFFFFull) return now > D || now < S;
    // The deadline lies beyond the wrap of the counter.
    return now < S && now > T;
}

}  // namespace korvex
