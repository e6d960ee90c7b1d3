// The radio set-up and the key loading end to end, with the simulated module misbehaving at
// one of its datagrams: the first, a middle and the last one of each make's set-up, and one
// of its key loading (the key handed in once a meter is heard), each with every fault the
// simulator shows (error text, silence, garbage, a short answer). Through the exports only:
// the scan must end by itself with the failed exchange in Get_Scan_Outcome, or, where the
// make's dialogue does not judge that datagram, receive until it is stopped.
//
// A Radiocrafts set-up takes some twenty seconds of the engine's passes even with answers at
// once, so the rows run side by side: one child process per lane (a loopback address and a
// radio port of its own, 127.0.0.180 .. 199 and 47480 .. 47499), each running its rows one
// after the other through the library of its own process. The test process itself only
// collects what the children report and judges it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace e2e {
namespace {

using gwsim::ModuleFault;
using gwsim::RadioMake;

// How the library takes the answer to the faulted datagram.
enum class Judged {
    Strict,        // one answer only passes ("OK\r", the prompt)
    Prompt_First,  // a Radiocrafts prompt: the simulator's short answer is the prompt itself
    Optional,      // whatever comes, or nothing (a Radiocrafts position byte)
    Not_Awaited,   // the 58 that resumes reception
};

struct Fault_Point {
    const char *name;
    RadioMake make;
    int datagram;        // the module's datagram, from 1 after the configuration mode is entered
    int32_t phase;       // KORVEX_PHASE_*
    int32_t state;       // the library's state that waits for this datagram's answer
    int32_t next_state;  // and for the next datagram's
    Judged judged;
    // The simulator's faults tried here (bits of Fault_Bit): a Radiocrafts set-up takes some
    // twenty seconds, so its late datagrams are tried with fewer; the unit table of
    // setup_answers_test.cpp answers every exchange in every way.
    unsigned faults = 15;
};

constexpr unsigned Fault_Bit(ModuleFault f) { return 1u << static_cast<unsigned>(f); }

// Telit mode 5: "+++" 1, ATR 2, the registers 3 .. 16 (ATS430 is 9), ATO 17; the key loading
// "+++" 18, ATS461 .. ATS468 19 .. 26, the first key byte ATS470 27. Radiocrafts: 00 1, 30 2,
// 4D 3, the setting list 4, FF 5, position p cleared by 42, p and eight 00 at 3p + 3 .. 3p + 5
// (position 31 is 97), 58 195; the key loading 00 196, 42 197, p 198, the identity 199,
// 4B 200, p 201, the key 202, 41 203.
const Fault_Point Points[] = {
    {"TelitFirstSetUp", RadioMake::Telit, 1, KORVEX_PHASE_MODULE_SETUP, 101, 103, Judged::Strict},
    {"TelitMiddleSetUp", RadioMake::Telit, 9, KORVEX_PHASE_MODULE_SETUP, 117, 119, Judged::Strict},
    {"TelitLastSetUp", RadioMake::Telit, 17, KORVEX_PHASE_MODULE_SETUP, 133, 0, Judged::Strict},
    {"TelitKeyByte", RadioMake::Telit, 27, KORVEX_PHASE_KEY_LOADING, 219, 219, Judged::Strict},
    {"RadiocraftsFirstSetUp", RadioMake::RadioCrafts, 1, KORVEX_PHASE_MODULE_SETUP, 301, 303, Judged::Prompt_First},
    {"RadiocraftsMiddleSetUp", RadioMake::RadioCrafts, 97, KORVEX_PHASE_MODULE_SETUP, 315, 317, Judged::Optional,
     Fault_Bit(ModuleFault::Silence)},
    {"RadiocraftsLastSetUp", RadioMake::RadioCrafts, 195, KORVEX_PHASE_MODULE_SETUP, 319, 0, Judged::Not_Awaited,
     Fault_Bit(ModuleFault::Error)},
    {"RadiocraftsKeyEntry", RadioMake::RadioCrafts, 202, KORVEX_PHASE_KEY_LOADING, 413, 415, Judged::Prompt_First,
     Fault_Bit(ModuleFault::Error)},
};

int Setup_Datagrams(RadioMake make) { return make == RadioMake::Telit ? 17 : 195; }

struct Row {
    size_t index;
    Fault_Point point;
    ModuleFault fault;
    int lane;
};

std::string Row_Name(const Row &r) {
    std::string fault = gwsim::Module_Fault_Name(r.fault);
    fault[0] = static_cast<char>(fault[0] - 'a' + 'A');
    return std::string(r.point.name) + "_" + fault;
}

constexpr int Lanes = 20;

// Every point with every fault, each row in a lane: the longest rows first, each to the lane
// with the least work so far (a row's work is about its datagrams).
const std::vector<Row> &Rows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> v;
        for (const Fault_Point &p : Points)
            for (ModuleFault f : {ModuleFault::Error, ModuleFault::Silence, ModuleFault::Garbage, ModuleFault::Short})
                if ((p.faults & Fault_Bit(f)) != 0) v.push_back({v.size(), p, f, 0});
        std::vector<Row *> by_work;
        for (Row &r : v) by_work.push_back(&r);
        std::stable_sort(by_work.begin(), by_work.end(),
                         [](const Row *a, const Row *b) { return a->point.datagram > b->point.datagram; });
        std::vector<int> work(Lanes, 0);
        for (Row *r : by_work) {
            r->lane = static_cast<int>(std::min_element(work.begin(), work.end()) - work.begin());
            work[static_cast<size_t>(r->lane)] += r->point.datagram + 10;
        }
        return v;
    }();
    return rows;
}

// ---- what a row should end with ----------------------------------------------------------

struct Expected {
    bool goes_on = false;  // reception starts; the scan ends only when stopped
    int datagram = 0;      // the module's datagram whose exchange fails
    int32_t state = 0;
    bool no_answer = false;
    Bytes answer;
};

Expected Expect(const Row &r) {
    const Fault_Point &p = r.point;
    const Bytes error =
        p.make == RadioMake::Telit ? Bytes{'E', 'R', 'R', 'O', 'R', '\r'} : Bytes{'E', 'R', 'R', 'O', 'R'};
    Expected e;
    if (p.judged == Judged::Not_Awaited) {
        e.goes_on = true;
        return e;
    }
    // The library lets the answer through. The module ignored the datagram (or, with the error,
    // is failed), so the next datagram is out of its dialogue and answered with the error text.
    if (p.judged == Judged::Optional || (p.judged == Judged::Prompt_First && r.fault == ModuleFault::Short)) {
        e.datagram = p.datagram + 1;
        e.state = p.next_state;
        e.answer = error;
        return e;
    }
    e.datagram = p.datagram;
    e.state = p.state;
    switch (r.fault) {
        case ModuleFault::Error: e.answer = error; break;
        case ModuleFault::Silence: e.no_answer = true; break;
        case ModuleFault::Garbage: e.answer = {0x00, 0xFF, 0x13, 0x37}; break;
        case ModuleFault::Short: e.answer = {'O'}; break;  // of "OK\r"
    }
    return e;
}

// ---- one row, in a lane's process --------------------------------------------------------

// What a lane's process reports for a row: plain bytes through a pipe.
struct Row_Result {
    uint32_t index = 0;
    int32_t ran = 0;            // the row ran to its end
    int32_t ended_in_time = 0;  // In_Scan returned 0 within the bound
    int32_t key_loading = 0;    // key rows: the module saw the key loading begin
    TScanOutcome outcome{};
    char problem[160] = {};
};

gwsim::WirelessMeter Heard_Meter() {
    gwsim::WirelessMeter m;
    m.name = "plain";
    m.telegrams = {Wireless_Corpus("abbb23_ABBmeter_33221100").telegram};
    m.interval_ms = 300;
    return m;
}

uint64_t Module_Datagrams(gwsim::GatewaySimulator &sim) { return sim.Get_Stats().Count(gwsim::Request::ModuleCommand); }

Row_Result Run_Row(const Row &row) {
    Row_Result r;
    r.index = static_cast<uint32_t>(row.index);
    const auto problem = [&](const std::string &p) {
        if (r.problem[0] == 0) std::snprintf(r.problem, sizeof r.problem, "%s", p.c_str());
    };
    try {
        gwsim::Scenario s;
        s.radio = row.point.make;
        s.meters.push_back(Heard_Meter());
        s.faults.module_fault_at = row.point.datagram;
        s.faults.module_fault = row.fault;
        Gateway gw(s, 180 + row.lane, static_cast<uint16_t>(47480 + row.lane));
        if (Init_Scan() != 1) {
            problem("Init_Scan refused");
            return r;
        }
        Wireless_Start_Args args = Wireless_Scan(gw.Ip(), gw.Port(), "");
        if (Start_Scan_Wireless(args.Get()) != 1) {
            problem("Start_Scan_Wireless refused");
        } else {
            if (row.point.phase == KORVEX_PHASE_KEY_LOADING) {
                // A meter heard: the library receives and takes a key.
                Wait_Until([] { return !Scan_Running() || Num_MBus_Wireless_Device(nullptr) > 0; },
                           std::chrono::seconds(60));
                if (Scan_Running()) {
                    const std::u16string key = U16("000102030405060708090A0B0C0D0E0F");
                    if (Insert_MBus_Wireless_Key(0, key.c_str()) != 1) problem("Insert_MBus_Wireless_Key refused");
                    const uint64_t setup = static_cast<uint64_t>(Setup_Datagrams(row.point.make));
                    r.key_loading =
                        Wait_Until([&] { return Module_Datagrams(gw.Sim()) > setup; }, std::chrono::seconds(10));
                }
            }
            if (Expect(row).goes_on) {
                // Past the faulted datagram the library receives; only a stop ends it.
                const uint64_t at = static_cast<uint64_t>(row.point.datagram);
                Wait_Until([&] { return !Scan_Running() || Module_Datagrams(gw.Sim()) >= at; },
                           std::chrono::seconds(60));
                Stop_Scan_Wireless();
            }
            r.ended_in_time = Wait_Until([] { return !Scan_Running(); }, std::chrono::seconds(90));
            if (!r.ended_in_time) {
                Stop_Scan_Wireless();
                Wait_Scan_End();
            }
            r.outcome.Size = sizeof r.outcome;
            if (Get_Scan_Outcome(KORVEX_KIND_WIRELESS, &r.outcome) != 1) problem("Get_Scan_Outcome refused");
        }
        DeInit_Scan();
        r.ran = 1;
    } catch (const std::exception &e) {
        problem(e.what());
    }
    return r;
}

bool Write_All(int fd, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t k = write(fd, p, n);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// ---- the lanes, from the test process ------------------------------------------------------

// The rows this run of the test program selected (a filter, or ctest running one at a time).
std::vector<bool> Selected_Rows() {
    std::vector<bool> wanted(Rows().size(), false);
    const ::testing::TestSuite *suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    for (int i = 0; suite != nullptr && i < suite->total_test_count(); ++i) {
        const ::testing::TestInfo *t = suite->GetTestInfo(i);
        if (!t->should_run()) continue;
        const std::string name = t->name();
        const std::string param = name.substr(name.find('/') + 1);
        for (const Row &r : Rows())
            if (Row_Name(r) == param) wanted[r.index] = true;
    }
    return wanted;
}

struct Lane_Process {
    pid_t pid = -1;
    int fd = -1;
    std::string bytes;
};

// Every selected row's result, from one child process per lane; a lane that has not finished
// at the bound is ended and its missing rows have no result.
const std::map<size_t, Row_Result> &Results() {
    static const std::map<size_t, Row_Result> results = [] {
        const std::vector<bool> wanted = Selected_Rows();
        std::vector<Lane_Process> lanes;
        std::fflush(nullptr);  // nothing buffered is written twice
        for (int lane = 0; lane < Lanes; ++lane) {
            std::vector<const Row *> mine;
            for (const Row &r : Rows())
                if (r.lane == lane && wanted[r.index]) mine.push_back(&r);
            if (mine.empty()) continue;
            int fds[2];
            if (pipe(fds) != 0) continue;
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                for (const Row *r : mine) {
                    const Row_Result result = Run_Row(*r);
                    if (!Write_All(fds[1], &result, sizeof result)) break;
                }
                _exit(0);
            }
            close(fds[1]);
            if (pid < 0) {
                close(fds[0]);
                continue;
            }
            lanes.push_back({pid, fds[0], {}});
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> open;
            for (const Lane_Process &l : lanes)
                if (l.fd >= 0) open.push_back({l.fd, POLLIN, 0});
            if (open.empty()) break;
            if (poll(open.data(), open.size(), 200) <= 0) continue;
            for (Lane_Process &l : lanes) {
                if (l.fd < 0) continue;
                const auto p = std::find_if(open.begin(), open.end(), [&](const pollfd &o) { return o.fd == l.fd; });
                if (p == open.end() || p->revents == 0) continue;
                char buf[4096];
                const ssize_t k = read(l.fd, buf, sizeof buf);
                if (k > 0) {
                    l.bytes.append(buf, static_cast<size_t>(k));
                } else {
                    close(l.fd);
                    l.fd = -1;
                }
            }
        }
        std::map<size_t, Row_Result> out;
        for (Lane_Process &l : lanes) {
            if (l.fd >= 0) {
                kill(l.pid, SIGKILL);  // this lane's own child, past the bound
                close(l.fd);
            }
            int status = 0;
            waitpid(l.pid, &status, 0);
            for (size_t at = 0; at + sizeof(Row_Result) <= l.bytes.size(); at += sizeof(Row_Result)) {
                Row_Result r;
                std::memcpy(&r, l.bytes.data() + at, sizeof r);
                out[r.index] = r;
            }
        }
        return out;
    }();
    return results;
}

class Radio_Setup_Faults : public ::testing::TestWithParam<Row> {};

TEST_P(Radio_Setup_Faults, EndCleanly) {
    const Row &row = GetParam();
    const auto &results = Results();
    const auto found = results.find(row.index);
    ASSERT_NE(found, results.end()) << "no result: the row's process hung or died (lane " << row.lane << ")";
    const Row_Result &r = found->second;
    const TScanOutcome &o = r.outcome;
    EXPECT_STREQ(r.problem, "");
    ASSERT_TRUE(r.ran);
    EXPECT_TRUE(r.ended_in_time) << "In_Scan did not return 0 within the bound: " << o.Text;
    if (row.point.phase == KORVEX_PHASE_KEY_LOADING) {
        EXPECT_TRUE(r.key_loading) << "the key loading never began: " << o.Text;
    }
    EXPECT_EQ(o.Gateway_Restored, KORVEX_RESTORE_CONFIRMED) << o.Text;

    const Expected e = Expect(row);
    if (e.goes_on) {
        EXPECT_EQ(o.Ended, KORVEX_ENDED_STOPPED) << o.Text;
        EXPECT_EQ(o.Failed_Phase, 0);
        return;
    }
    EXPECT_EQ(o.Ended, KORVEX_ENDED_RADIO_SETUP) << o.Text;
    EXPECT_EQ(o.Failed_Phase, row.point.phase) << o.Text;
    // The scan's datagrams count the gateway's enable and type query before the module's.
    EXPECT_EQ(o.Failed_Exchange, e.datagram + 2) << o.Text;
    EXPECT_EQ(o.Failed_State, e.state) << o.Text;
    if (e.no_answer) {
        EXPECT_EQ(o.Failed_Answer_Length, -1) << o.Text;
        return;
    }
    ASSERT_EQ(o.Failed_Answer_Length, static_cast<int32_t>(e.answer.size())) << o.Text;
    EXPECT_EQ(Bytes(o.Failed_Answer, o.Failed_Answer + e.answer.size()), e.answer) << o.Text;
}

INSTANTIATE_TEST_SUITE_P(Module, Radio_Setup_Faults, ::testing::ValuesIn(Rows()),
                         [](const auto &info) { return Row_Name(info.param); });

}  // namespace
}  // namespace e2e
