// The library's datagram trace (KORVEX_MBUS_TRACE), seen through mbus-scan against the
// simulated gateway: a line per datagram sent and received, with time, direction, peer and
// hex, and the meter key of either radio make never in it, though it was loaded.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <cstdlib>
#include <sstream>

#include "cli_support.h"

namespace {

using namespace cli_test;

// Parse_Line appends to `bytes` and counts up `masked` without clearing either, so each line of
// the trace needs a fresh one.
struct Trace_Line {
    std::string time, direction, peer;
    size_t length = 0;
    std::string bytes;  // the datagram, a masked byte as '*'
    size_t masked = 0;
};

// "2025-06-01T10:15:02.114Z sent     127.0.0.2:10000 3 bytes 41 54 **"
bool Parse_Line(const std::string &text, Trace_Line &line) {
    std::istringstream in(text);
    std::string unit;
    if (!(in >> line.time >> line.direction >> line.peer >> line.length >> unit)) return false;
    // The sample time above is 24 characters: ten of date, the T at index 10, twelve of clock time
    // with milliseconds, and the closing Z.
    if (line.time.size() != 24 || line.time[10] != 'T' || line.time.back() != 'Z') return false;
    for (std::string byte; in >> byte;) {
        if (byte == "**") {
            line.bytes += '*';
            ++line.masked;
        } else {
            // A token that does not start as a hex number makes std::stoi throw, which ends the
            // test with an exception instead of returning false.
            line.bytes += static_cast<char>(std::stoi(byte, nullptr, 16));
        }
    }
    // The stated length is checked against the bytes listed: "3 bytes 41 54 **" gives "AT*", three
    // characters with one masked. A single datagram byte needs the singular unit.
    return line.bytes.size() == line.length && unit == (line.length == 1 ? "byte" : "bytes");
}

struct Trace_Case {
    const char *name;
    gwsim::RadioMake make;
    // Address and port differ between the two cases, so both can run at once under `ctest -j`.
    int octet;
    uint16_t port;
    double seconds;
};

class CliTrace : public ::testing::TestWithParam<Trace_Case> {};

TEST_P(CliTrace, EveryDatagramIsTracedAndTheKeyNever) {
    const Trace_Case &c = GetParam();
    gwsim::Scenario s;
    s.radio = c.make;
    const gwsim::CorpusTelegram corpus = Wireless_Corpus("waterstarm_water_50496629");
    gwsim::WirelessMeter m;
    m.name = "encrypted";
    m.telegrams = {corpus.telegram};
    // The corpus telegram chosen has to come with a key: it is dereferenced below without a check.
    m.key = corpus.key;
    m.interval_ms = 500;
    m.rssi_dbm = -60;
    s.meters = {m};
    Gateway gw(s, c.octet, c.port);
    Temp_Dir dir;
    const std::string trace = dir.File("trace.log");
    const std::string hex = Key_Hex(*m.key);
    // Set in this process because the forked child inherits the environment through execv. It is
    // unset right after the run, before the first ASSERT can leave the test, so that later tests
    // do not inherit it.
    setenv("KORVEX_MBUS_TRACE", trace.c_str(), 1);
    const Run_Result r = Run_Tool({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "1",
                                   "--channel", "3", "--key", Telegram_Id(corpus.telegram) + "=" + hex, "--duration",
                                   std::to_string(c.seconds), "--json"});
    unsetenv("KORVEX_MBUS_TRACE");
    ASSERT_EQ(r.status, 0) << r.err;
    // A reading that was decrypted proves the key reached the radio; without that, its absence
    // from the trace would prove nothing.
    ASSERT_EQ(Json_Of(r)["meters"][0]["encrypted"], false) << "the key was loaded and used";

    // The key as raw characters, to search the decoded datagram: the trace puts a blank between
    // bytes, so the unbroken hex text alone would miss a key dumped in the clear.
    const std::string key_bytes = [&] {
        std::string b;
        for (const uint8_t k : *m.key) b += static_cast<char>(k);
        return b;
    }();
    std::ifstream in(trace);
    size_t sent = 0, received = 0, masked = 0;
    for (std::string text; std::getline(in, text);) {
        Trace_Line line;
        ASSERT_TRUE(Parse_Line(text, line)) << text;
        EXPECT_EQ(text.find(hex), std::string::npos) << text;
        EXPECT_EQ(line.bytes.find(key_bytes), std::string::npos) << text;
        if (line.direction == "sent") {
            ++sent;
            EXPECT_EQ(line.peer, gw.Ip() + ":" + std::to_string(gw.Port()));
        } else {
            ASSERT_EQ(line.direction, "received") << text;
            ++received;
            EXPECT_EQ(line.peer, gw.Ip() + ":" + std::to_string(gw.Port()));
        }
        // A Telit module takes the key one byte a register, 470 to 485, in decimal.
        for (int k = 0; k < 16; ++k) {
            // For example, a key byte 0x2F at k = 3 would be the datagram "ATS473=47\r".
            const std::string clear = "ATS" + std::to_string(470 + k) + "=" + std::to_string((*m.key)[k]) + "\r";
            EXPECT_NE(line.bytes, clear) << text;
        }
        // Counts datagrams with something masked, not masked bytes.
        if (line.masked > 0) {
            ++masked;
            EXPECT_EQ(line.direction, "sent");
        }
    }
    // With a missing or empty trace the loop above checks nothing; these counts make that fail.
    EXPECT_GT(sent, 3u);
    EXPECT_GT(received, 3u);
    // Sixteen register writes, or one table entry.
    EXPECT_EQ(masked, c.make == gwsim::RadioMake::Telit ? 16u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Makes, CliTrace,
                         ::testing::Values(Trace_Case{"Telit", gwsim::RadioMake::Telit, 120, 47420, 5},
                                           Trace_Case{"Radiocrafts", gwsim::RadioMake::RadioCrafts, 121, 47421, 30}),
                         [](const auto &info) { return std::string(info.param.name); });

// Without the variable nothing is traced: the run writes no trace lines to standard error.
TEST(CliTraceOff, NoVariableNoTrace) {
    // The shell that started the tests may have set it.
    unsetenv("KORVEX_MBUS_TRACE");
    // The run is interrupted once the scan announces itself, as only its standard error matters
    // here; the exit status is not checked.
    const Run_Result r = Run_Tool({"wired", "--gateway", "127.0.0.1", "--primary", "--cut-after", "1"},
                                  [](const std::string &out, const std::string &) {
                                      return out.find("Asking the gateway") != std::string::npos;
                                  });
    EXPECT_EQ(r.err.find(" sent "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bytes 4B 6F"), std::string::npos) << r.err;
}

}  // namespace

#endif  // MBUS_SCAN_PATH
