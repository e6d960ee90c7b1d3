// TGatewayLink: the UDP link to the gateway. It owns the socket and its bindings, the
// answer buffer with its lock, the sender filter, sending and the time-out test of every
// waiting step. A state machine talks to the gateway only through it.
//
// During a wireless reception a telegram sink takes every datagram instead of the answer
// buffer (see ITelegramSink).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "link/datagram_trace.h"
#include "link/frame_assembler.h"
#include "link/stream_port.h"
#include "platform/byte_stream.h"
#include "platform/platform.h"

namespace korvex::link {

// Longer than any gateway answer (the longest M-Bus frame is 261 bytes); a datagram longer
// than this is dropped whole.
constexpr size_t Ans_Array_Size = 2051;
// The socket's own receive buffer: a datagram longer than this arrives cut.
constexpr size_t Receive_Buffer_Size = 8192;

// A wired scan's bus reached without the gateway: a serial M-Bus master or a transparent
// M-Bus/TCP converter.
struct TStreamTarget {
    enum class TKind { Serial, Tcp };
    TKind Kind = TKind::Serial;
    std::string Name;   // the serial device, or the converter's host
    uint16_t Port = 0;  // TCP
    int32_t Baud = 2400;
    platform::TParity Parity = platform::TParity::Even;
    bool Echo_Cancel = true;
    uint32_t Connect_TimeOut_Ms = 3000;
};

// Opens the target's byte stream: the device, or the connection.
std::unique_ptr<platform::IByteStream> Open_Stream_Target(const TStreamTarget &target, platform::TStreamOpen &result,
                                                          std::string &detail);

// What the link needs from outside; the real ones are the defaults, tests hand in fakes.
struct TLinkEnvironment {
    platform::IClock *Clock = &platform::System_Clock();
    std::function<std::unique_ptr<platform::IUdpSocket>(size_t)> Make_Socket = platform::Create_Udp_Socket;
    std::function<std::string(const std::string &)> Resolve = platform::Resolve_IPv4;
    std::function<std::unique_ptr<platform::IByteStream>(const TStreamTarget &, platform::TStreamOpen &,
                                                         std::string &)>
        Open_Stream = Open_Stream_Target;
};

// Takes the gateway's datagrams while it is receiving, on the socket's receive thread and
// with the answer buffer's lock held; the datagram has been stored in the answer buffer.
class ITelegramSink {
public:
    virtual ~ITelegramSink() = default;
    virtual bool Receiving() const = 0;
    virtual void Telegram(const uint8_t *data, size_t length) = 0;
};

// What the link counted since the last connect (the start of a scan).
struct TLinkCounters {
    std::atomic<uint32_t> Sent{0};            // datagrams sent to the gateway
    std::atomic<uint32_t> Taken{0};           // the gateway's datagrams stored as answers
    std::atomic<uint32_t> Refused_Sender{0};  // datagrams from another address or port
    std::atomic<uint32_t> Refused_Length{0};  // datagrams longer than the answer buffer
    void Reset() {
        for (auto *c : {&Sent, &Taken, &Refused_Sender, &Refused_Length}) c->store(0);
    }
};

class TGatewayLink {
public:
    explicit TGatewayLink(TLinkEnvironment env = {});
    ~TGatewayLink();
    TGatewayLink(const TGatewayLink &) = delete;
    TGatewayLink &operator=(const TGatewayLink &) = delete;

    // ---- the socket ----
    // Makes the socket and installs the receive handler; false when there is none.
    bool Open();
    // Deactivates and frees the socket; its receive thread has ended when this returns.
    void Close();
    platform::IUdpSocket *Socket() const { return socket_.get(); }

    // A wired scan: the first one binds a port of the system's choice; a binding left by a
    // wireless scan stays and is used. A failed activation is not refused: every exchange
    // then runs into its time-out.
    void Connect_Wired(const std::string &host, uint16_t port);
    // A wireless scan: the gateway sends its telegrams to the port it is talked to on, so
    // the socket receives on exactly that port.
    void Connect_Wireless(const std::string &host, uint16_t port);
    // A wired scan over a serial master or a TCP converter: nothing is opened yet (the scan's
    // first step does it); until the next connect every send goes to the stream and every
    // answer comes from it. The socket is left inactive meanwhile.
    void Connect_Stream(const TStreamTarget &target);
    // Opens the device or makes the connection; `detail` gets the system's words on failure.
    platform::TStreamOpen Open_Stream(std::string &detail);
    bool Stream_Mode() const { return stream_mode_; }
    // The device went away or the converter closed the connection during the scan.
    bool Stream_Lost() const { return stream_ && stream_->Lost(); }
    // Ends the socket's activity, or closes the device or connection.
    void Deactivate();
    // True when the last connect could not bind or activate the socket (or there is none):
    // nothing sent reaches the gateway, every exchange runs into its time-out.
    bool Activation_Failed() const { return Activation_Failed_; }
    const TLinkCounters &Counters() const { return counters_; }

    // ---- sending ----
    // One send: the previous exchange's answer is forgotten first, so that an answer
    // arriving at once is never lost; the time-out counts from just after the send.
    void Send(uint16_t port, const uint8_t *data, size_t length);
    void Send(uint16_t port, const std::vector<uint8_t> &bytes) { Send(port, bytes.data(), bytes.size()); }
    void Send_Text(std::string_view text, uint16_t port) {
        Send(port, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    }
    // The bytes of the next datagram that carry a key: the datagram trace shows them as
    // "**". The next send takes the mask and leaves none.
    void Mask_Next_Send(trace::TMask mask) { next_mask_ = mask; }

    // ---- time-outs ----
    void Set_TimeOut(int32_t ms) { TimeOut_Calc_ = ms; }
    int32_t TimeOut_Calc() const { return TimeOut_Calc_; }
    uint32_t Start_Send() const { return Start_Send_; }
    bool TimeOut_Elapsed() const;
    platform::IClock &Clock() const { return *env_.Clock; }

    // ---- answers ----
    bool Answer_Arrived() const { return Answer_Arrived_; }
    // The answer buffer's lock; hold it while reading Answer() (see the lock order in
    // scanner/scan_engine.h).
    std::unique_lock<std::mutex> Lock_Answer() { return std::unique_lock<std::mutex>(Ans_Lock); }
    std::mutex &Answer_Lock() { return Ans_Lock; }
    const uint8_t *Answer() const { return Ans_Array; }
    size_t Answer_Length() const;  // clamped to the buffer
    bool Answer_Is(std::string_view text) const;

    void Set_Telegram_Sink(ITelegramSink *sink) { sink_ = sink; }

    // The stream's reader thread hands in each answer it cut from the bytes.
    void Stream_Answer(const uint8_t *data, size_t length);

    // The socket's receive handler: only the gateway's datagrams count, from the port the
    // link sends to.
    void Receive_Datagram(const uint8_t *data, size_t length, const std::string &sender_ip, uint16_t sender_port);

    // The gateway as the host named it, and its resolved address (the sender filter's and
    // every send's destination).
    const std::string &Host() const { return IP_Address; }
    const std::string &Gateway_IP() const { return Gateway_IP_; }

private:
    const std::string &Peer() const { return Gateway_IP_.empty() ? IP_Address : Gateway_IP_; }

    TLinkEnvironment env_;
    std::unique_ptr<platform::IUdpSocket> socket_;
    std::string IP_Address;
    std::string Gateway_IP_;
    // The gateway port the link sends to (0 before a start); the sender filter takes answers
    // only from it. Written by the worker thread, read by the receive thread.
    std::atomic<uint16_t> Gateway_Port{0};

    std::mutex Ans_Lock;
    std::atomic<bool> Answer_Arrived_{false};
    uint8_t Ans_Array[Ans_Array_Size] = {};
    int32_t Ans_Len = 0;
    std::atomic<ITelegramSink *> sink_{nullptr};

    std::atomic<bool> Activation_Failed_{false};
    TLinkCounters counters_;

    bool stream_mode_ = false;
    TStreamTarget stream_target_;
    std::unique_ptr<TStreamPort> stream_;

    trace::TMask next_mask_;
    int32_t TimeOut_Calc_ = 0;
    uint32_t Start_Send_ = 0;
};

}  // namespace korvex::link
