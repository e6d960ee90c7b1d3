/*
 * Opens the descriptors of the simulated converter: a pseudo-terminal pair, a listening TCP
 * socket, its accepted connections and a wake pipe. Each descriptor is handed to an Fd before the
 * next step that can throw, so a failure halfway closes what was already open. Failed openings
 * throw, while a failed accept comes back as an invalid Fd.
 */
#include "stream_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace gwsim {

namespace {

// Must be called straight after the failing call, since a later library call may overwrite errno.
std::runtime_error Os_Error(const std::string &what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

// Zero is a valid descriptor, so -1 marks the empty state; setting it makes a second Reset()
// harmless.
void Fd::Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

Pty Open_Pty() {
    Pty p;
    p.master = Fd(posix_openpt(O_RDWR | O_NOCTTY));
    if (!p.master.Valid()) throw Os_Error("posix_openpt");
    (void)fcntl(p.master.Get(), F_SETFD, FD_CLOEXEC);
    // The slave side cannot be opened until the master has been granted and unlocked.
    if (grantpt(p.master.Get()) != 0) throw Os_Error("grantpt");
    if (unlockpt(p.master.Get()) != 0) throw Os_Error("unlockpt");
    char name[128] = {};
    if (ptsname_r(p.master.Get(), name, sizeof name) != 0) throw Os_Error("ptsname");
    p.path = name;
    p.slave = Fd(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!p.slave.Valid()) throw Os_Error("cannot open " + p.path);
    termios t{};
    if (tcgetattr(p.slave.Get(), &t) != 0) throw Os_Error("tcgetattr " + p.path);
    // Raw mode turns off echo, line editing and CR/LF translation, which would otherwise alter
    // binary frame bytes such as 0x0D.
    cfmakeraw(&t);
    if (tcsetattr(p.slave.Get(), TCSANOW, &t) != 0) throw Os_Error("tcsetattr " + p.path);
    const int flags = fcntl(p.master.Get(), F_GETFL);
    if (flags < 0 || fcntl(p.master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) throw Os_Error("fcntl");
    return p;
}

Fd Listen_Tcp(const std::string &address, uint16_t port, uint16_t &bound) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // A host name such as "localhost" is refused, as inet_pton does no lookup.
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        throw std::runtime_error("not a numeric IPv4 address: " + address);
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) throw Os_Error("socket");
    const int on = 1;
    if (setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) throw Os_Error("SO_REUSEADDR");
    const std::string where = address + ":" + std::to_string(port);
    if (bind(fd.Get(), reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) throw Os_Error("cannot bind " + where);
    if (listen(fd.Get(), 8) != 0) throw Os_Error("cannot listen on " + where);
    sockaddr_in got{};
    socklen_t size = sizeof got;
    // With port 0 the number exists only after binding, so it is read back from the socket.
    if (getsockname(fd.Get(), reinterpret_cast<sockaddr *>(&got), &size) != 0) throw Os_Error("getsockname");
    bound = ntohs(got.sin_port);
    return fd;
}

Fd Accept_Tcp(int listen_fd, std::string &peer) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    Fd fd(accept4(listen_fd, reinterpret_cast<sockaddr *>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC));
    // With no connection to hand over, `peer` keeps its old value.
    if (!fd.Valid()) return fd;
    // Paced bytes must leave one by one, not wait for an acknowledgement to be merged.
    const int on = 1;
    (void)setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    peer = std::string(text) + ":" + std::to_string(ntohs(from.sin_port));
    return fd;
}

WakePipe Open_Wake_Pipe() {
    int p[2];
    if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) throw Os_Error("pipe2");
    return WakePipe{Fd(p[0]), Fd(p[1])};
}

}  // namespace gwsim
