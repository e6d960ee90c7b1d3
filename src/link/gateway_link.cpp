#include "link/gateway_link.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace korvex::link {

std::unique_ptr<platform::IByteStream> Open_Stream_Target(const TStreamTarget &target, platform::TStreamOpen &result,
                                                          std::string &detail) {
    if (target.Kind == TStreamTarget::TKind::Tcp)
        return platform::Connect_Tcp(target.Name, target.Port, target.Connect_TimeOut_Ms, result, detail);
    return platform::Open_Serial({target.Name, target.Baud, target.Parity}, result, detail);
}

TGatewayLink::TGatewayLink(TLinkEnvironment env) : env_(std::move(env)) {}

// The socket's receive thread calls back into this object: it ends before any member it
// uses (the answer lock first of all) is destroyed.
TGatewayLink::~TGatewayLink() { Close(); }

bool TGatewayLink::Open() {
    Close();
    socket_ = env_.Make_Socket ? env_.Make_Socket(Receive_Buffer_Size) : nullptr;
    if (!socket_) return false;
    socket_->Set_Receive_Handler([this](const uint8_t *data, size_t length, const std::string &sender, uint16_t port) {
        Receive_Datagram(data, length, sender, port);
    });
    return true;
}

void TGatewayLink::Close() {
    stream_.reset();
    if (!socket_) return;
    try {
        socket_->Set_Active(false, Peer());
    } catch (...) {
        // freed even when deactivating fails
    }
    socket_.reset();
}

void TGatewayLink::Connect_Wired(const std::string &host, uint16_t port) {
    stream_.reset();
    stream_mode_ = false;
    IP_Address = host;
    // Resolved once: the sender filter compares every datagram's sender with it, and with
    // the port every wired request goes to.
    Gateway_IP_ = env_.Resolve ? env_.Resolve(IP_Address) : std::string();
    Gateway_Port = port;
    counters_.Reset();
    Activation_Failed_ = true;
    if (!socket_) return;
    if (socket_->Bindings().empty()) socket_->Add_Binding(0);
    Activation_Failed_ = !socket_->Set_Active(true, Peer());
}

void TGatewayLink::Connect_Wireless(const std::string &host, uint16_t port) {
    stream_.reset();
    stream_mode_ = false;
    IP_Address = host;
    Gateway_IP_ = env_.Resolve ? env_.Resolve(IP_Address) : std::string();
    Gateway_Port = port;  // the dialogues and the telegrams come from the wireless service
    counters_.Reset();
    Activation_Failed_ = true;
    if (!socket_) return;
    bool bound = false;
    for (uint16_t p : socket_->Bindings()) bound = bound || p == port;
    if (!bound) {
        socket_->Clear_Bindings();
        socket_->Add_Binding(port);
    }
    Activation_Failed_ = !socket_->Active() && !socket_->Set_Active(true, Peer());
}

void TGatewayLink::Connect_Stream(const TStreamTarget &target) {
    stream_.reset();
    // No datagram counts as an answer meanwhile: the sender filter takes none from port 0.
    Gateway_Port = 0;
    if (socket_ && socket_->Active()) socket_->Set_Active(false, Peer());
    stream_mode_ = true;
    stream_target_ = target;
    IP_Address = target.Name;
    Gateway_IP_.clear();
    counters_.Reset();
    Activation_Failed_ = false;
}

platform::TStreamOpen TGatewayLink::Open_Stream(std::string &detail) {
    stream_.reset();
    platform::TStreamOpen result = platform::TStreamOpen::Refused;
    std::unique_ptr<platform::IByteStream> stream =
        env_.Open_Stream ? env_.Open_Stream(stream_target_, result, detail) : nullptr;
    if (!stream || result != platform::TStreamOpen::Ok) {
        Activation_Failed_ = true;
        return stream ? platform::TStreamOpen::Refused : result;
    }
    const uint32_t allowance =
        stream_target_.Kind == TStreamTarget::TKind::Tcp ? Tcp_Allowance_Ms : Serial_Allowance_Ms;
    stream_ = std::make_unique<TStreamPort>(std::move(stream), *env_.Clock,
                                            Stream_Timing(stream_target_.Baud, allowance), stream_target_.Echo_Cancel,
                                            [this](const uint8_t *data, size_t length) { Stream_Answer(data, length); });
    return platform::TStreamOpen::Ok;
}

void TGatewayLink::Deactivate() {
    if (stream_mode_) {
        stream_.reset();
        return;
    }
    if (socket_) socket_->Set_Active(false, Peer());
}

void TGatewayLink::Stream_Answer(const uint8_t *data, size_t length) {
    try {
        if (data == nullptr || length == 0) return;
        trace::Received(IP_Address, stream_target_.Port, data, length);
        if (length > Ans_Array_Size) {
            counters_.Refused_Length += 1;
            return;
        }
        std::lock_guard<std::mutex> lock(Ans_Lock);
        std::memcpy(Ans_Array, data, length);
        Ans_Len = static_cast<int32_t>(length);
        Answer_Arrived_ = true;
        counters_.Taken += 1;
    } catch (...) {
        // never ends the reader thread
    }
}

void TGatewayLink::Send(uint16_t port, const uint8_t *data, size_t length) {
    Answer_Arrived_ = false;
    Gateway_Port = port;  // before the send, so that the answer is never filtered out
    // A failed send (address that does not resolve, socket not active, network down) is
    // not reported: the exchange ends by its time-out like one without an answer.
    const trace::TMask mask = std::exchange(next_mask_, {});
    if (stream_mode_) {
        if (stream_) {
            trace::Sent(IP_Address, stream_target_.Port, data, length, mask);
            stream_->Send(data, length);
            counters_.Sent += 1;
        }
    } else if (socket_) {
        trace::Sent(Peer(), port, data, length, mask);
        socket_->Send_To(Peer(), port, data, length);
        counters_.Sent += 1;
    }
    Start_Send_ = env_.Clock->Tick();
}

bool TGatewayLink::TimeOut_Elapsed() const {
    const uint32_t now = env_.Clock->Tick();
    const uint32_t S = Start_Send_;
    const uint32_t T = static_cast<uint32_t>(TimeOut_Calc_);
    const uint64_t D = uint64_t{S} + T;
    if (D < 0xFFFFFFFFull) return now > D || now < S;
    // The deadline lies beyond the wrap of the counter.
    return now < S && now > T;
}

size_t TGatewayLink::Answer_Length() const {
    return static_cast<size_t>(std::clamp<int32_t>(Ans_Len, 0, static_cast<int32_t>(Ans_Array_Size)));
}

bool TGatewayLink::Answer_Is(std::string_view text) const {
    return Answer_Length() == text.size() && std::equal(text.begin(), text.end(), Ans_Array);
}

void TGatewayLink::Receive_Datagram(const uint8_t *data, size_t length, const std::string &sender_ip,
                                    uint16_t sender_port) {
    try {
        // Only the gateway talks to us, from the port we send to (a gateway answers from the
        // port it was addressed on, and forwards telegrams from its wireless service port):
        // anything else, another local process on the gateway's address included, is
        // ignored and changes nothing.
        const std::string &gateway = Peer();
        if (gateway.empty() || sender_ip != gateway || sender_port == 0 || sender_port != Gateway_Port) {
            counters_.Refused_Sender += 1;
            return;
        }
        trace::Received(sender_ip, sender_port, data, length);
        if (data == nullptr && length > 0) return;
        if (length > Ans_Array_Size) {
            counters_.Refused_Length += 1;
            return;
        }

        std::lock_guard<std::mutex> lock(Ans_Lock);
        if (length > 0) std::memcpy(Ans_Array, data, length);
        Ans_Len = static_cast<int32_t>(length);
        ITelegramSink *sink = sink_;
        if (sink != nullptr && sink->Receiving()) {
            // During reception every datagram is a telegram or nothing.
            if (length > 0) sink->Telegram(Ans_Array, length);
            return;
        }
        Answer_Arrived_ = true;
        counters_.Taken += 1;
    } catch (...) {
        // never ends the receive thread
    }
}

}  // namespace korvex::link
