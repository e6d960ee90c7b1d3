// The UDP socket core over the system's sockets, on loopback: the same tests for posix and,
// built by scripts/windows-test and run under wine, for Winsock (tests/support/udp_peer.h).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/udp_peer.h"

namespace korvex::platform {
namespace {

using testing::Endpoint;
using testing::Free_Port;
using testing::Inbox;
using testing::kPatienceMs;
using testing::Peer;
using testing::Peer_Address;

const std::vector<uint8_t> kHello = {'h', 'e', 'l', 'l', 'o'};

// The socket binds the local address through which the peer is reached, and the answers of
// the peer come back to the handler with the peer's address as sender.
TEST(UdpSocket, RoundTripFromTheLocalAddressTowardsThePeer) {
    struct Case {
        const char *name, *peer_ip, *expected_local_ip;
    };
    static const Case cases[] = {
        {"peer on 127.0.0.1", "127.0.0.1", "127.0.0.1"},
#if !defined(_WIN32)
        {"peer on another loopback address is reached from 127.0.0.1", "127.0.0.21", "127.0.0.1"},
#endif
    };
    for (const auto &c : cases) {
        Peer gateway(c.peer_ip);
        ASSERT_TRUE(gateway.Bound()) << c.name;
        Inbox inbox;
        auto socket = Create_Udp_Socket(8192);
        socket->Set_Receive_Handler(inbox.Handler());
        socket->Add_Binding(0);
        ASSERT_TRUE(socket->Set_Active(true, c.peer_ip)) << c.name;
        ASSERT_TRUE(socket->Send_To(c.peer_ip, gateway.Port(), kHello.data(), kHello.size())) << c.name;

        Endpoint from;
        EXPECT_EQ(gateway.Receive(from), kHello) << c.name;
        EXPECT_EQ(from.ip, c.expected_local_ip) << c.name;
        gateway.Send(from, {0x10, 0x5B, 0xFE, 0x59, 0x16});
        const auto got = inbox.Wait_For(1);
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x10, 0x5B, 0xFE, 0x59, 0x16})) << c.name;
        EXPECT_EQ(got[0].sender, c.peer_ip) << c.name;
        EXPECT_EQ(got[0].sender_port, gateway.Port()) << c.name;
    }
}

#if !defined(_WIN32)  // peers on addresses of their own
// The wireless side needs the same port number on both ends: the library on 127.0.0.1:P,
// a simulated gateway on 127.0.0.22:P, each sending to the other's port P.
TEST(UdpSocket, PeerBindsItsOwnAddressOnTheSamePort) {
    const uint16_t port = Free_Port();
    Inbox inbox;
    auto socket = Create_Udp_Socket(8192);
    socket->Set_Receive_Handler(inbox.Handler());
    socket->Add_Binding(port);
    ASSERT_TRUE(socket->Set_Active(true, "127.0.0.22"));
    Peer gateway("127.0.0.22", port);
    ASSERT_TRUE(gateway.Bound());

    ASSERT_TRUE(socket->Send_To("127.0.0.22", port, kHello.data(), kHello.size()));
    Endpoint from;
    EXPECT_EQ(gateway.Receive(from), kHello);
    EXPECT_EQ(from.ip, "127.0.0.1");
    EXPECT_EQ(from.port, port);
    gateway.Send({"127.0.0.1", port}, {0xE5});
    const auto got = inbox.Wait_For(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, std::vector<uint8_t>{0xE5});
    EXPECT_EQ(got[0].sender, "127.0.0.22");
    EXPECT_EQ(got[0].sender_port, port);
}

// The engine ignores datagrams that do not come from the gateway: the sender it is told must
// be the real one, address and port.
TEST(UdpSocket, EachDatagramCarriesItsOwnSender) {
    const uint16_t port = Free_Port();
    Inbox inbox;
    auto socket = Create_Udp_Socket(8192);
    socket->Set_Receive_Handler(inbox.Handler());
    socket->Add_Binding(port);
    ASSERT_TRUE(socket->Set_Active(true, "127.0.0.23"));
    Peer gateway("127.0.0.23"), stranger("127.0.0.24");
    gateway.Send({"127.0.0.1", port}, {1});
    ASSERT_EQ(inbox.Wait_For(1).size(), 1u);
    stranger.Send({"127.0.0.1", port}, {2});
    const auto got = inbox.Wait_For(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].sender, "127.0.0.23");
    EXPECT_EQ(got[1].sender, "127.0.0.24");
    EXPECT_EQ(got[0].sender_port, gateway.Port());
    EXPECT_EQ(got[1].sender_port, stranger.Port());
    EXPECT_EQ(got[1].bytes, std::vector<uint8_t>{2});
}

#endif

TEST(UdpSocket, DatagramsArriveOneAtATimeInOrder) {
    const std::string gateway_ip = Peer_Address("127.0.0.25");
    const uint16_t port = Free_Port();
    Inbox inbox;
    auto socket = Create_Udp_Socket(8192);
    socket->Set_Receive_Handler(inbox.Handler());
    socket->Add_Binding(port);
    ASSERT_TRUE(socket->Set_Active(true, gateway_ip));
    Peer gateway(gateway_ip);
    constexpr int kCount = 100;
    for (int i = 0; i < kCount; ++i)
        gateway.Send({"127.0.0.1", port}, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
    const auto got = inbox.Wait_For(kCount);
    ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(got[static_cast<size_t>(i)].bytes[0], static_cast<uint8_t>(i)) << "datagram " << i;
}

TEST(UdpSocket, DatagramLongerThanTheBufferIsCutToIt) {
    const uint16_t port = Free_Port();
    Inbox inbox;
    auto socket = Create_Udp_Socket(8192);
    socket->Set_Receive_Handler(inbox.Handler());
    socket->Add_Binding(port);
    ASSERT_TRUE(socket->Set_Active(true, "127.0.0.1"));
    Peer gateway(Peer_Address("127.0.0.26"));
    std::vector<uint8_t> big(9000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    gateway.Send({"127.0.0.1", port}, big);
    gateway.Send({"127.0.0.1", port}, kHello);
    const auto got = inbox.Wait_For(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, std::vector<uint8_t>(big.begin(), big.begin() + 8192));
    EXPECT_EQ(got[1].bytes, kHello);
}

// A send to a port nobody listens on makes Winsock report the ICMP answer on the next
// receive; the socket must go on receiving.
TEST(UdpSocket, SendToAClosedPortDoesNotStopReception) {
    const uint16_t port = Free_Port();
    Inbox inbox;
    auto socket = Create_Udp_Socket(8192);
    socket->Set_Receive_Handler(inbox.Handler());
    socket->Add_Binding(port);
    ASSERT_TRUE(socket->Set_Active(true, "127.0.0.1"));
    const uint16_t closed = Free_Port();  // chosen while the socket holds its own port
    for (int i = 0; i < 3; ++i) socket->Send_To("127.0.0.1", closed, kHello.data(), kHello.size());
    Peer gateway("127.0.0.1");
    gateway.Send({"127.0.0.1", port}, {0x01});
    const auto got = inbox.Wait_For(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, std::vector<uint8_t>{0x01});
}

TEST(UdpSocket, HandlerThatThrowsDoesNotEndTheReceiveThread) {
    const uint16_t port = Free_Port();
    Inbox inbox;
    auto record = inbox.Handler();
    auto socket = Create_Udp_Socket(8192);
    socket->Set_Receive_Handler(
        [&record](const uint8_t *data, size_t length, const std::string &sender, uint16_t port) {
            record(data, length, sender, port);
            if (length > 0 && data[0] == 0xFF) throw std::runtime_error("handler failure");
        });
    socket->Add_Binding(port);
    ASSERT_TRUE(socket->Set_Active(true, "127.0.0.1"));
    Peer gateway(Peer_Address("127.0.0.27"));
    gateway.Send({"127.0.0.1", port}, {0xFF});
    ASSERT_EQ(inbox.Wait_For(1).size(), 1u);
    gateway.Send({"127.0.0.1", port}, {0x01});
    const auto got = inbox.Wait_For(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].bytes, std::vector<uint8_t>{0x01});
}

// Activation that cannot bind every port fails, leaves the socket inactive and keeps none of
// the ports it had bound on the way.
TEST(UdpSocket, ActivationFailsWhenAPortIsInUse) {
    Peer blocker("127.0.0.1");
    const uint16_t first = Free_Port();
    auto socket = Create_Udp_Socket(8192);
    socket->Add_Binding(first);
    socket->Add_Binding(blocker.Port());
    EXPECT_FALSE(socket->Set_Active(true, "127.0.0.1"));
    EXPECT_FALSE(socket->Active());
    EXPECT_FALSE(socket->Send_To("127.0.0.1", blocker.Port(), kHello.data(), kHello.size()));
    Peer takes_first("127.0.0.1", first);
    EXPECT_TRUE(takes_first.Bound()) << "the port bound before the failure was released";
}

TEST(UdpSocket, WithoutBindingsOnePortChosenBySystemIsUsed) {
    const std::string gateway_ip = Peer_Address("127.0.0.31");
    Peer gateway(gateway_ip);
    auto socket = Create_Udp_Socket(8192);
    ASSERT_TRUE(socket->Set_Active(true, gateway_ip));
    EXPECT_TRUE(socket->Bindings().empty());
    ASSERT_TRUE(socket->Send_To(gateway_ip, gateway.Port(), kHello.data(), kHello.size()));
    Endpoint from;
    EXPECT_EQ(gateway.Receive(from), kHello);
    EXPECT_EQ(from.ip, "127.0.0.1");
    EXPECT_NE(from.port, 0);
}

TEST(UdpSocket, ActivationFailsWhenThePeerDoesNotResolve) {
    auto socket = Create_Udp_Socket(8192);
    socket->Add_Binding(0);
    // An empty label makes the name invalid without asking any name server.
    EXPECT_FALSE(socket->Set_Active(true, "gateway..invalid"));
    EXPECT_FALSE(socket->Set_Active(true, ""));
    EXPECT_FALSE(socket->Active());
}

TEST(UdpSocket, SendFails) {
    const std::string gateway_ip = Peer_Address("127.0.0.28");
    Peer gateway(gateway_ip);
    auto socket = Create_Udp_Socket(8192);
    socket->Add_Binding(0);
    EXPECT_FALSE(socket->Send_To(gateway_ip, gateway.Port(), kHello.data(), kHello.size())) << "while inactive";
    ASSERT_TRUE(socket->Set_Active(true, gateway_ip));
    EXPECT_FALSE(socket->Send_To("gateway..invalid", 10000, kHello.data(), kHello.size()))
        << "host that does not resolve";
    EXPECT_TRUE(socket->Send_To(gateway_ip, gateway.Port(), kHello.data(), kHello.size()))
        << "the gateway still works";
}

// Deactivation ends the thread and frees the ports but keeps the bindings, so the next
// activation binds the same ports again; the destructor deactivates.
TEST(UdpSocket, DeactivateAndReactivateKeepTheBindings) {
    const std::string gateway_ip = Peer_Address("127.0.0.29");
    // The gateway's port first: a port the system hands out next may be the one just freed.
    Peer gateway(gateway_ip);
    const uint16_t port = Free_Port();
    Inbox inbox;
    auto socket = Create_Udp_Socket(8192);
    socket->Set_Receive_Handler(inbox.Handler());
    socket->Add_Binding(port);
    ASSERT_TRUE(socket->Set_Active(true, gateway_ip));
    EXPECT_TRUE(socket->Active());
    EXPECT_TRUE(socket->Set_Active(true, gateway_ip)) << "activating an active socket changes nothing";

    EXPECT_TRUE(socket->Set_Active(false, gateway_ip));
    EXPECT_FALSE(socket->Active());
    EXPECT_EQ(socket->Bindings(), std::vector<uint16_t>{port});
    EXPECT_FALSE(socket->Send_To(gateway_ip, gateway.Port(), kHello.data(), kHello.size()));
    { EXPECT_TRUE(Peer("127.0.0.1", port).Bound()) << "the port is free while inactive"; }

    ASSERT_TRUE(socket->Set_Active(true, gateway_ip));
    gateway.Send({"127.0.0.1", port}, kHello);
    const auto got = inbox.Wait_For(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, kHello);

    socket.reset();
    EXPECT_TRUE(Peer("127.0.0.1", port).Bound()) << "the destructor freed the port";
}

TEST(UdpSocket, HandlerCannotDeactivateItsOwnSocket) {
    const uint16_t port = Free_Port();
    auto socket = Create_Udp_Socket(8192);
    std::mutex mutex;
    std::condition_variable done;
    int result = -1;
    socket->Set_Receive_Handler([&](const uint8_t *, size_t, const std::string &, uint16_t) {
        const bool refused = !socket->Set_Active(false, "127.0.0.1");
        std::lock_guard<std::mutex> lock(mutex);
        result = refused ? 1 : 0;
        done.notify_all();
    });
    socket->Add_Binding(port);
    ASSERT_TRUE(socket->Set_Active(true, "127.0.0.1"));
    Peer(Peer_Address("127.0.0.30")).Send({"127.0.0.1", port}, kHello);
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] { return result >= 0; });
    }
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(socket->Active());
}

TEST(ResolveIPv4, DottedAddressOrEmpty) {
    struct Case {
        const char *name, *host, *expected;
    };
    static const Case cases[] = {
        {"dotted address", "127.0.0.21", "127.0.0.21"},
        {"name from the hosts file", "localhost", "127.0.0.1"},
        {"empty host", "", ""},
        {"invalid name", "gateway..invalid", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(Resolve_IPv4(c.host), c.expected) << c.name;
}

}  // namespace
}  // namespace korvex::platform
