// What the tests of the mbus-scan scanning subcommands share: the built executable run as a
// child process with its output captured (and Ctrl-C sent when the output says so), a
// simulated gateway in this process on a loopback address of the test's own, corpus
// frames, and readers of the files the tool leaves.
//
// Each test takes its own loopback address (127.0.0.100 upwards) and its own radio port
// (47400 upwards), so that `ctest -j` never puts two tests on one socket.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/scenario.h"
#include "support/simulated_gateway.h"

namespace cli_test {

namespace fs = std::filesystem;
using gwsim::Bytes;

struct Run_Result {
    int status = -1;  // the exit status; 128 + N when ended by signal N
    std::string out, err;
};

// In a forked child: becomes mbus-scan with `args`.
[[noreturn]] inline void Exec_Tool(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    static std::string exe = MBUS_SCAN_PATH;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
}

// Runs mbus-scan with `args`. When `interrupt_when` is given it is asked after every piece
// of output and, the first time it holds, the tool gets SIGINT (what Ctrl-C sends).
inline Run_Result Run_Tool(
    const std::vector<std::string> &args,
    const std::function<bool(const std::string &out, const std::string &err)> &interrupt_when = {}) {
    Run_Result result;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        Exec_Tool(args);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    bool interrupted = false;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    // A bound against a hanging tool, not a measurement.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(110);
    while (open_fds > 0) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "mbus-scan did not end";
            break;
        }
        if (poll(fds, 2, 500) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
        }
        if (interrupt_when && !interrupted && interrupt_when(result.out, result.err)) {
            interrupted = true;
            kill(pid, SIGINT);
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return result;
}

// Parses the JSON summary on standard output; a failed parse fails the test.
inline nlohmann::json Json_Of(const Run_Result &r) {
    try {
        return nlohmann::json::parse(r.out);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r.out << "\n" << r.err;
        return nlohmann::json::object();
    }
}

// A folder of the test's own, removed at the end.
class Temp_Dir {
public:
    Temp_Dir() {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("mbus_scan_cli_" + std::string(info->name()) + "_" + std::to_string(static_cast<long>(getpid())));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Temp_Dir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string File(const std::string &name) const { return (path_ / name).string(); }
    const fs::path &Path() const { return path_; }

private:
    fs::path path_;
};

// ---- corpus and scenarios -------------------------------------------------------------------

using simulated_gateway::Read_Text;
using simulated_gateway::Wired_Frame;

// The same frame announcing that more records follow (DIF 0x1F as its last record).
inline Bytes With_More_Records(Bytes frame) {
    frame.insert(frame.end() - 2, 0x1F);
    gwsim::Fix_Long_Frame(frame);
    return frame;
}

using simulated_gateway::Slave;
using simulated_gateway::Wireless_Corpus;

inline std::string Hex8(uint32_t v) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

inline std::string Key_Hex(const gwsim::Key &key) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : key) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The identification number a radio telegram's link layer carries (bytes 4..7, LSB first).
inline std::string Telegram_Id(const Bytes &t) {
    return Hex8(uint32_t(t[4]) | uint32_t(t[5]) << 8 | uint32_t(t[6]) << 16 | uint32_t(t[7]) << 24);
}

using simulated_gateway::Gateway;

// ---- files ----------------------------------------------------------------------------------

inline std::vector<pugi::xml_node> Children(const pugi::xml_node &parent, const char *name) {
    std::vector<pugi::xml_node> out;
    for (const pugi::xml_node &n : parent.children(name)) out.push_back(n);
    return out;
}

inline bool No_Animation(const std::string &text) {
    return text.find('\r') == std::string::npos && text.find('\033') == std::string::npos;
}

}  // namespace cli_test
