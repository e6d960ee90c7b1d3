// Eight host threads calling every export at random, against a simulated gateway that
// answers at once, with few lifecycle calls so that scans of both kinds really start, run,
// find slaves and meters and end. Built to be run under ASan and TSan: nothing may read
// freed memory or race, every export returns one of its documented codes, and nothing
// hangs. KORVEX_STORM_SECONDS sets the length (a few seconds by default; the long runs are
// made by hand, e.g. KORVEX_STORM_SECONDS=600).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

// Seconds the storm lasts. Text that atoi can't read yields 0, so an unset variable, "abc", "0"
// and "-5" all give 6, while "600" gives 600.
int Storm_Seconds() {
    const char *s = std::getenv("KORVEX_STORM_SECONDS");
    const int n = s ? std::atoi(s) : 0;
    return n > 0 ? n : 6;
}

// One export with its weight and the codes it may return.
struct Call {
    // Goes into the failure message, and its prefix also decides whether a return of 1 counts as a
    // started scan.
    const char *name;
    // Number of slots the call gets on the wheel; a weight of 0 would keep it from ever being
    // drawn.
    int weight;
    std::set<int32_t> codes;
    // Runs on several threads at once, so it may only read what it captures; changing state
    // belongs in its locals or in the generator passed in.
    std::function<int32_t(std::mt19937 &)> run;
};

// Builds the table of calls, lets eight threads draw from it until the time is up, and judges the
// collected results only after all of them have joined.
TEST(ExportStorm, EveryExportFromEightThreads) {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    s.slaves = {Slave("a", 1, {Wired_Frame("kamstrup_multical_601", 1, 0x11110001)}),
                Slave("b", 2, {Wired_Frame("EDC", 2, 0x11110002)})};
    gwsim::WirelessMeter m;
    m.telegrams = {Wireless_Corpus("abbb23_ABBmeter_33221100").telegram};
    m.interval_ms = 50;
    gwsim::WirelessMeter keyed;
    // Copied out whole because its key is needed below as well as its telegram; the entry must
    // carry a key, since it is dereferenced unchecked.
    const gwsim::CorpusTelegram k = Wireless_Corpus("elf2_Heato_24271170");
    keyed.telegrams = {k.telegram};
    keyed.interval_ms = 80;
    s.meters = {m, keyed};
    Gateway gw(s, 150, 47450);
    Temp_Dir dir;
    // These strings are declared ahead of the threads and outlive them, so the c_str() pointers
    // handed to the exports stay valid throughout the storm.
    const std::u16string ip = U16(gw.Ip());
    const std::u16string wired_file = U16(dir.File("wired.xml"));
    const std::u16string wireless_file = U16(dir.File("wireless.xml"));
    const std::u16string conf = U16(dir.File("conf.xml"));
    const std::u16string wconf = U16(dir.File("wconf.xml"));
    const std::u16string key = Key_Text(*k.key);

    const std::vector<Call> calls = {
        {"Init_Scan", 1, {0, 1, 2}, [](std::mt19937 &) { return Init_Scan(); }},
        {"DeInit_Scan", 1, {0, 1}, [](std::mt19937 &) { return DeInit_Scan(); }},
        {"Start_Scan",
         6,
         {1, 2, 3},
         [&](std::mt19937 &r) {
             // Zero initialisation leaves the callback pointer null, so these scans report nothing
             // to the host and the recorders stay out of the storm.
             TScanDataIn in{};
             // About one scan in four uses type 1, the rest type 2.
             in.ScanT = r() % 4 == 0 ? 1 : 2;
             in.Baud = 2400;
             in.CutAfter = 3;
             in.IP_COM = ip.c_str();
             in.SaveXMLFile = wired_file.c_str();
             return Start_Scan(in);
         }},
        {"Start_Scan_Wireless",
         6,
         {1, 2, 3},
         [&](std::mt19937 &) {
             TScanWirelessDataIn in{};
             in.Port = gw.Port();
             in.wMBus_Mode = 1;
             in.IP_COM = ip.c_str();
             in.SaveXMLFile = wireless_file.c_str();
             return Start_Scan_Wireless(in);
         }},
        {"Stop_Scan", 2, {1}, [](std::mt19937 &) { return Stop_Scan(); }},
        {"Abort_Scan", 1, {1}, [](std::mt19937 &) { return Abort_Scan(); }},
        {"Stop_Scan_Wireless", 2, {1}, [](std::mt19937 &) { return Stop_Scan_Wireless(); }},
        {"In_Scan",
         10,
         {0, 1},
         [](std::mt19937 &) {
             int32_t n = 0;
             return In_Scan(&n);
         }},
        {"Get_ID_MBus_Wired",
         8,
         {0, 1},
         [](std::mt19937 &r) {
             int32_t p = 0, q = 0;
             // Indexes 0 to 3 against two simulated slaves, so positions past the end of the list
             // are asked for too.
             return Get_ID_MBus_Wired(static_cast<int32_t>(r() % 4), &p, &q);
         }},
        {"Get_ID_MBus_Wireless",
         8,
         {1, 2},
         [](std::mt19937 &r) {
             TSlaveWirelessID id{};
             return Get_ID_MBus_Wireless(static_cast<int32_t>(r() % 3), &id);
         }},
        {"Num_MBus_Wireless_Device",
         6,
         {0, 1, 2},
         [](std::mt19937 &) {
             uint8_t f = 0;
             // The export returns a count, not a code. Capping it at 2 folds larger counts into
             // the allowed set, so 5 becomes 2 while a negative value still shows up as wrong.
             return std::min<int32_t>(Num_MBus_Wireless_Device(&f), 2);
         }},
        {"Insert_MBus_Wireless_Key",
         4,
         {1, 4},
         [&](std::mt19937 &r) { return Insert_MBus_Wireless_Key(static_cast<int32_t>(r() % 3), key.c_str()); }},
        {"Get_Name_Manufacturer",
         2,
         {1},
         [](std::mt19937 &) { return Get_Name_Manufacturer(0x2C2D) != nullptr ? 1 : 0; }},
        {"Save_XML_Configuration",
         2,
         {1, 4},
         [&](std::mt19937 &r) { return Save_XML_Configuration(20252, 0, 0, conf.c_str(), 1, r() % 2); }},
        {"Save_XML_Configuration_Wireless",
         2,
         {1, 4},
         [&](std::mt19937 &r) { return Save_XML_Configuration_Wireless(20252, 0, 0, wconf.c_str(), 1, r() % 2); }},
        {"Save_Slaves_Wireless_XML",
         1,
         {1, 2},
         [&](std::mt19937 &) { return Save_Slaves_Wireless_XML(wireless_file.c_str()); }},
        {"Get_Scan_Outcome",
         6,
         {1, 2},
         [](std::mt19937 &r) {
             TScanOutcome o{};
             // Size is filled in before the call, telling the export how large the caller's
             // structure is.
             o.Size = sizeof o;
             return Get_Scan_Outcome(r() % 2 ? KORVEX_KIND_WIRED : KORVEX_KIND_WIRELESS, &o);
         }},
        {"Get_Slave_Diagnosis",
         4,
         {1, 2},
         [](std::mt19937 &r) {
             TSlaveDiagnosis d{};
             d.Size = sizeof d;
             return Get_Slave_Diagnosis(static_cast<int32_t>(r() % 3), &d);
         }},
        {"Get_Meter_Diagnosis",
         4,
         {1, 2},
         [](std::mt19937 &r) {
             TMeterDiagnosis d{};
             d.Size = sizeof d;
             return Get_Meter_Diagnosis(static_cast<int32_t>(r() % 3), &d);
         }},
    };
    // Each call's index is repeated weight times, so a uniform draw follows the weights. They add
    // up to 76 slots: In_Scan holds 10 of them, Init_Scan just one.
    std::vector<int> wheel;
    for (size_t i = 0; i < calls.size(); ++i)
        for (int w = 0; w < calls[i].weight; ++w) wheel.push_back(static_cast<int>(i));

    // A failed assertion returns from the test here, while no thread exists yet; leaving with
    // unjoined threads would terminate the process.
    ASSERT_EQ(Init_Scan(), 1);
    std::atomic<bool> stop{false};
    std::atomic<long> made{0}, started{0};
    std::mutex wrong_lock;
    std::vector<std::string> wrong;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread owns its generator, as std::mt19937 can't be shared without a lock.
            // Fixed seeds 1234 to 1241 repeat each thread's draws, though not how the threads
            // interleave.
            std::mt19937 r(1234 + t);
            while (!stop) {
                const Call &c = calls[static_cast<size_t>(wheel[r() % wheel.size()])];
                const int32_t code = c.run(r);
                ++made;
                // The prefix test matches both Start_Scan and Start_Scan_Wireless, so the counter
                // covers wired and radio scans together.
                if (code == 1 && std::string(c.name).rfind("Start_Scan", 0) == 0) ++started;
                if (!c.codes.count(code)) {
                    std::lock_guard g(wrong_lock);
                    wrong.push_back(std::string(c.name) + " returned " + std::to_string(code));
                }
                // A pause of 0 to 2999 microseconds varies the interleaving and leaves scans some
                // time to progress between calls.
                std::this_thread::sleep_for(std::chrono::microseconds(r() % 3000));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(Storm_Seconds()));
    stop = true;
    // The flag is read once per round, so each thread first finishes its current call and pause.
    // An export that never returned would block here.
    for (std::thread &t : threads) t.join();
    // The random lifecycle calls may have left the library open or closed, so either result is
    // acceptable and it isn't checked. It runs before the gateway and the directory are destroyed.
    DeInit_Scan();
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // vector. No lock is needed once the threads have joined.
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_GT(started.load(), 0) << "scans must really start";
    std::printf("storm: %ld calls, %ld scans started in %d s\n", made.load(), started.load(), Storm_Seconds());
}

}  // namespace
