// The UDP socket with its own receive thread, the same on every backend; udp_os.h holds
// the operating system's calls.
//
// Each binding becomes one socket bound to the local address through which the gateway is
// reached, never to the wildcard address and never shared with another process: no other
// process can share or steal the port, and a gateway simulator on another loopback address
// can bind the same port number. One receive thread waits on all sockets and a wake-up, so
// that deactivation stops it at once.
//
// A datagram longer than the receive buffer is cut; the handler gets the bytes that were
// received (at most the buffer size) and their count, and the engine decides what to do
// with them.
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/udp_os.h"

namespace korvex::platform {

namespace {

constexpr size_t kDefaultBufferSize = 8192;

class UdpSocket final : public IUdpSocket {
public:
    explicit UdpSocket(size_t buffer_size) : buffer_size_(buffer_size == 0 ? kDefaultBufferSize : buffer_size) {}
    ~UdpSocket() override { Deactivate(); }

    void Set_Receive_Handler(ReceiveHandler handler) override {
        auto shared = std::make_shared<const ReceiveHandler>(std::move(handler));
        std::lock_guard<std::mutex> lock(handler_mutex_);
        handler_ = std::move(shared);
    }
    void Clear_Bindings() override {
        std::lock_guard<std::mutex> lock(bindings_mutex_);
        bindings_.clear();
    }
    void Add_Binding(uint16_t local_port) override {
        std::lock_guard<std::mutex> lock(bindings_mutex_);
        bindings_.push_back(local_port);
    }
    std::vector<uint16_t> Bindings() const override {
        std::lock_guard<std::mutex> lock(bindings_mutex_);
        return bindings_;
    }
    bool Active() const override { return active_.load(); }

    // Already active: nothing changes. Without bindings one socket on a port that the system
    // chooses is opened (the bindings stay empty). Called from the receive thread (that is,
    // from the handler) it refuses, since it would have to wait for that very thread.
    bool Set_Active(bool active, const std::string &peer_host) override {
        if (std::this_thread::get_id() == receiver_id_.load()) return false;
        if (!active) {
            Deactivate();
            return true;
        }
        std::lock_guard<std::mutex> activation(activation_mutex_);
        if (active_.load()) return true;
        udp_os::Ipv4 peer = 0, local = 0;
        if (!udp_os::Resolve(peer_host, peer) || !udp_os::Local_Address_Towards(peer, local)) return false;

        std::vector<uint16_t> ports = Bindings();
        if (ports.empty()) ports.push_back(0);
        for (uint16_t port : ports) {
            const udp_os::Handle s = udp_os::Open_Bound(local, port, buffer_size_);
            if (s == udp_os::Invalid_Handle) {
                Close_All();
                return false;
            }
            sockets_.push_back(s);
        }
        try {
            waiter_ = udp_os::Make_Waiter(sockets_);
            if (!waiter_) {
                Close_All();
                return false;
            }
            receiver_ =
                std::thread([this, sockets = sockets_, waiter = waiter_.get()] { Receive_Loop(sockets, *waiter); });
        } catch (...) {
            Close_All();
            return false;
        }
        receiver_id_.store(receiver_.get_id());
        {
            std::lock_guard<std::mutex> lock(send_mutex_);
            send_socket_ = sockets_.front();
            // The gateway was just resolved: its sends need no second look-up.
            cached_host_ = peer_host;
            cached_address_ = peer;
            cached_ok_ = true;
            cache_valid_ = true;
        }
        active_.store(true);
        return true;
    }

    // The host's last resolution (success or failure) is kept, so that a name that does not
    // resolve costs one look-up, not one per send; each activation starts afresh.
    bool Send_To(const std::string &host, uint16_t port, const uint8_t *data, size_t length) override {
        if (data == nullptr && length != 0) return false;
        if (length > 0x7FFFFFFF) return false;
        std::lock_guard<std::mutex> lock(send_mutex_);
        if (send_socket_ == udp_os::Invalid_Handle) return false;
        if (!cache_valid_ || host != cached_host_) {
            cached_ok_ = udp_os::Resolve(host, cached_address_);
            cached_host_ = host;
            cache_valid_ = true;
        }
        if (!cached_ok_) return false;
        return udp_os::Send_To(send_socket_, cached_address_, port, data, length);
    }

private:
    void Receive_Loop(const std::vector<udp_os::Handle> &sockets, udp_os::IWaiter &waiter) {
        std::vector<uint8_t> buffer(buffer_size_);
        while (!stop_.load()) {
            const long ready = waiter.Wait();
            if (ready < 0 || static_cast<size_t>(ready) >= sockets.size()) return;  // woken to stop, or failed
            Drain(sockets[static_cast<size_t>(ready)], buffer);
        }
    }

    // Hands every queued datagram of one socket to the handler, in the order of arrival.
    void Drain(udp_os::Handle s, std::vector<uint8_t> &buffer) {
        while (!stop_.load()) {
            udp_os::Ipv4 from = 0;
            uint16_t from_port = 0;
            const long n = udp_os::Receive(s, buffer.data(), buffer.size(), from, from_port);
            if (n == udp_os::Receive_Again) continue;
            if (n < 0) return;
            std::shared_ptr<const ReceiveHandler> handler;
            {
                std::lock_guard<std::mutex> lock(handler_mutex_);
                handler = handler_;
            }
            try {
                if (handler && *handler)
                    (*handler)(buffer.data(), static_cast<size_t>(n), udp_os::Dotted(from), from_port);
            } catch (...) {
                // a failing handler never ends the receive thread
            }
        }
    }

    void Deactivate() {
        std::lock_guard<std::mutex> activation(activation_mutex_);
        {
            // From here on sends fail; the socket they used is closed only after this.
            std::lock_guard<std::mutex> lock(send_mutex_);
            send_socket_ = udp_os::Invalid_Handle;
        }
        active_.store(false);
        if (receiver_.joinable()) {
            stop_.store(true);
            waiter_->Wake();
            receiver_.join();
            receiver_id_.store(std::thread::id());
            stop_.store(false);
        }
        Close_All();
    }

    void Close_All() {
        waiter_.reset();
        for (udp_os::Handle s : sockets_) udp_os::Close(s);
        sockets_.clear();
    }

    const size_t buffer_size_;

    mutable std::mutex bindings_mutex_;
    std::vector<uint16_t> bindings_;

    std::mutex handler_mutex_;
    std::shared_ptr<const ReceiveHandler> handler_;

    // Activation state: changed only by Set_Active and the destructor, one at a time.
    std::mutex activation_mutex_;
    std::vector<udp_os::Handle> sockets_;
    std::unique_ptr<udp_os::IWaiter> waiter_;
    std::thread receiver_;
    std::atomic<std::thread::id> receiver_id_{};
    std::atomic<bool> stop_{false};
    std::atomic<bool> active_{false};

    // What Send_To uses, which may run while the receive thread runs.
    std::mutex send_mutex_;
    udp_os::Handle send_socket_ = udp_os::Invalid_Handle;
    std::string cached_host_;
    udp_os::Ipv4 cached_address_ = 0;
    bool cached_ok_ = false;
    bool cache_valid_ = false;
};

}  // namespace

std::unique_ptr<IUdpSocket> Create_Udp_Socket(size_t receive_buffer_size) {
    if (!udp_os::Ready()) return nullptr;
    return std::make_unique<UdpSocket>(receive_buffer_size);
}

std::string Resolve_IPv4(const std::string &host) {
    udp_os::Ipv4 address = 0;
    return udp_os::Resolve(host, address) ? udp_os::Dotted(address) : std::string();
}

}  // namespace korvex::platform
