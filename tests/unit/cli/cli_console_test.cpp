// mbus-scan's console as a log reads it: output that is not redrawn (a pipe, a file, CI)
// gets a status line whenever nothing has been written for ten seconds, driven here by a
// clock of the test's own. The console's sources are compiled into this test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../../../tools/mbus-scan/console.cpp"
#include "../../../tools/mbus-scan/console_text.cpp"
#include "../../../tools/mbus-scan/table_layout.cpp"

namespace {

using Clock = mbus_scan::Quiet_Timer::Clock;

std::vector<std::string> Lines_Of(std::FILE *file) {
    std::fflush(file);
    std::rewind(file);
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    return lines;
}

TEST(CliConsole, PlainOutputWritesTheStatusWhenQuietForTenSeconds) {
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const Clock::time_point start{};
    Clock::time_point now = start;
    mbus_scan::Console console(file, false, [&] { return now; });
    struct Step {
        double seconds;
        const char *line;    // written as a line; nullptr: none
        const char *status;  // offered to Keep_Alive; nullptr: none
    } steps[] = {
        {0, "start", nullptr},  {5, nullptr, "at 5"},         {9.9, nullptr, "at 9.9"}, {10, nullptr, "at 10"},
        {15, nullptr, "at 15"}, {20, nullptr, "at 20"},       {21, "event", nullptr},   {30.5, nullptr, "at 30.5"},
        {31, nullptr, "at 31"}, {31, nullptr, "at 31 again"},
    };
    for (const Step &step : steps) {
        now = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(step.seconds));
        if (step.line) console.Line(step.line);
        if (step.status) console.Keep_Alive(step.status);
    }
    EXPECT_EQ(Lines_Of(file), (std::vector<std::string>{"start", "at 10", "at 20", "event", "at 31"}));
    std::fclose(file);
}

// A terminal has its live block: Keep_Alive writes nothing there.
TEST(CliConsole, TerminalOutputHasNoKeepAliveLines) {
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    Clock::time_point now{};
    mbus_scan::Console console(file, true, [&] { return now; });
    now += std::chrono::hours(1);
    console.Keep_Alive("status");
    EXPECT_TRUE(Lines_Of(file).empty());
    std::fclose(file);
}

}  // namespace
