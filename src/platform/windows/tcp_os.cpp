// windows: the TCP connection to an M-Bus/TCP converter over Winsock. The connect is
// non-blocking and waited on with select(), so that a converter that does not answer ends
// the attempt at the time-out; Nagle is off, so a request goes out at once and whole.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "platform/byte_stream.h"
#include "platform/stream_os.h"
#include "platform/udp_os.h"

namespace korvex::platform {

namespace {

// Connects to a TCP peer within a time limit and offers the connection as a byte stream. The
// socket stays non-blocking throughout, so connecting, reading, writing and discarding share one
// select() helper, which returns whether the socket is ready and uses failed to tell an error from
// a time-out. Connect_Tcp closes the socket on failure and otherwise passes it to the stream,
// which closes it. Winsock has to be started before, as nothing here does it.
bool Wait_For(SOCKET s, bool write, uint32_t timeout_ms, bool &failed) {
    fd_set ready, errors;
    FD_ZERO(&ready);
    FD_ZERO(&errors);
    FD_SET(s, &ready);
    FD_SET(s, &errors);
    // 1500 ms becomes 1 s and 500000 microseconds; 0 only polls.
    timeval t{static_cast<long>(timeout_ms / 1000), static_cast<long>((timeout_ms % 1000) * 1000)};
    // Winsock ignores the first argument, and reports a failed non-blocking connect in the error
    // set, not in the write set.
    const int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &errors, &t);
    failed = n == SOCKET_ERROR || FD_ISSET(s, &errors);
    return n > 0 && FD_ISSET(s, &ready);
}

class TTcpStream final : public IByteStream {
public:
    explicit TTcpStream(SOCKET s) : s_(s) {}
    ~TTcpStream() override { closesocket(s_); }
    TTcpStream(const TTcpStream &) = delete;
    TTcpStream &operator=(const TTcpStream &) = delete;

    long Read(uint8_t *buffer, size_t size, uint32_t timeout_ms) override {
        bool failed = false;
        if (!Wait_For(s_, false, timeout_ms, failed)) return failed ? Stream_Lost : 0;
        const int n = recv(s_, reinterpret_cast<char *>(buffer), static_cast<int>(size), 0);
        if (n > 0) return n;
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return 0;
        // Also reached when recv returns 0, the peer's orderly close; a 0 from this method means
        // only that nothing has come yet.
        return Stream_Lost;
    }

    bool Write(const uint8_t *data, size_t length) override {
        size_t done = 0;
        int waits = 0;
        while (done < length) {
            const int n = send(s_, reinterpret_cast<const char *>(data + done), static_cast<int>(length - done), 0);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            bool failed = false;
            // A full send buffer is waited on at most 50 times 100 ms, about 5 s for the whole
            // call, and progress does not reset the count. A wait that merely times out leads to
            // another send; an error ends the write, possibly with part of the data sent.
            if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK && waits++ < 50 &&
                (Wait_For(s_, true, 100, failed) || !failed))
                continue;
            return false;
        }
        return true;
    }

    void Discard_Input() override {
        char scrap[512];
        bool failed = false;
        // Ends when nothing is queued, or when recv returns 0 or an error; the next Read then
        // reports a lost connection.
        while (Wait_For(s_, false, 0, failed) && recv(s_, scrap, sizeof scrap, 0) > 0) {
        }
    }

private:
    SOCKET s_;
};

}  // namespace

std::unique_ptr<IByteStream> stream_os::Connect_Tcp(udp_os::Ipv4 address, uint16_t port, uint32_t timeout_ms,
                                                    TStreamOpen &result, std::string &detail) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        detail = "no socket: error " + std::to_string(WSAGetLastError());
        return nullptr;
    }
    // A child process holding a copy would keep the connection open after closesocket.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long non_blocking = 1;
    // Must come before connect, which would otherwise block for the system's own time-out.
    ioctlsocket(s, FIONBIO, &non_blocking);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // Taken as it is, so address must already be in network byte order, unlike port.
    to.sin_addr.s_addr = address;
    bool connected = connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
        bool failed = false;
        connected = Wait_For(s, true, timeout_ms, failed) && !failed;
        if (!connected && !failed) detail = "no answer within " + std::to_string(timeout_ms) + " ms";
    }
    if (!connected) {
        // Covers each failure other than the time-out. Text already in detail is kept, so the
        // caller should pass it empty.
        if (detail.empty()) detail = "the connection was refused";
        closesocket(s);
        return nullptr;
    }
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    result = TStreamOpen::Ok;
    return std::make_unique<TTcpStream>(s);
}

}  // namespace korvex::platform
