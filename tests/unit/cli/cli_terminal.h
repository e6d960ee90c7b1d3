// mbus-scan run on a pseudo-terminal, as a person at a terminal sees it: the live block is
// drawn and redrawn with escape sequences, and this turns the raw output back into the
// successive screens' lines.
#pragma once

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_support.h"

namespace cli_test {

struct Terminal_Result {
    int status = -1;
    std::string raw;  // everything written to the terminal
};

using Terminal_Trigger = std::function<bool(const std::string &)>;

// Runs mbus-scan on a terminal of `columns` columns; one SIGINT (what Ctrl-C sends) for each
// of `interrupts`, in their order, the first time it holds for the output so far.
inline Terminal_Result Run_In_Terminal_Interrupted(const std::vector<std::string> &args,
                                                   const std::vector<Terminal_Trigger> &interrupts,
                                                   unsigned short columns = 100) {
    Terminal_Result result;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 40;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty";
        return result;
    }
    if (pid == 0) {
        setenv("TERM", "xterm", 1);
        Exec_Tool(args);
    }
    size_t sent = 0;  // interrupts sent so far
    // A bound against a hanging tool, not a measurement.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(110);
    for (;;) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "mbus-scan did not end";
            break;
        }
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the tool has ended and closed the terminal
        result.raw.append(buffer, static_cast<size_t>(n));
        while (sent < interrupts.size() && interrupts[sent] && interrupts[sent](result.raw)) {
            ++sent;
            kill(pid, SIGINT);
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return result;
}

// Runs mbus-scan on a terminal of `columns` columns; SIGINT once `interrupt_when` holds for
// the output so far.
inline Terminal_Result Run_In_Terminal(const std::vector<std::string> &args,
                                       const Terminal_Trigger &interrupt_when = {}, unsigned short columns = 100) {
    return Run_In_Terminal_Interrupted(
        args, interrupt_when ? std::vector<Terminal_Trigger>{interrupt_when} : std::vector<Terminal_Trigger>{},
        columns);
}

// The lines of what was written, without the carriage returns of the terminal.
inline std::vector<std::string> Terminal_Lines(const std::string &raw) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : raw) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Characters (terminal columns) of a UTF-8 line.
inline size_t Columns_Of(const std::string &line) {
    size_t columns = 0;
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

// The text with every run of blanks and line breaks as one blank, as it reads.
inline std::string Flowing_Text(const std::string &text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

// One piece of terminal output between two erasures of the live block: the lines that were
// printed (scrolling ones first, then the live block as it was drawn).
inline std::vector<std::vector<std::string>> Screens(const std::string &raw) {
    static const std::regex erase("\x1b\\[[0-9]+F\x1b\\[J");
    std::vector<std::vector<std::string>> screens;
    for (std::sregex_token_iterator it(raw.begin(), raw.end(), erase, -1), end; it != end; ++it) {
        std::vector<std::string> lines;
        std::string line;
        for (const char c : it->str()) {
            if (c == '\r') continue;
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        if (!line.empty()) lines.push_back(line);
        screens.push_back(lines);
    }
    return screens;
}

}  // namespace cli_test
