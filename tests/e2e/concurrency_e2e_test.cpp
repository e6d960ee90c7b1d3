// Host threads calling the exports while a scan runs, callbacks that call the read exports,
// and DeInit_Scan in the middle of a scan. Built to be run under ThreadSanitizer: every
// access the library shares between threads goes through its locks or atomics.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

// Calls the exports from host threads and from callbacks while a simulated gateway serves a scan.
// A test installs its callback in a recorder, starts the scan, and then reads, saves, stops or
// ends the library while the scan's own threads work. Where host loops run, they share one stop
// flag and are joined before the final state is checked. The recorders are reached through a
// global Get(), so the fixture resets both around each test.
class ConcurrentHosts : public ::testing::Test {
protected:
    void SetUp() override {
        Wired_Recorder::Get().Reset();
        Wireless_Recorder::Get().Reset();
    }
    // The callbacks hold references to locals of the test body, so they must not stay installed
    // for the next test.
    void TearDown() override { SetUp(); }
};

// Runs body in a loop on its own thread until stop is set.
std::thread Loop(std::atomic<bool> &stop, std::function<void()> body) {
    // stop is held by reference and has to outlive the thread; body is moved in, so the thread
    // owns it.
    return std::thread([&stop, body = std::move(body)] {
        // The flag is looked at only between rounds: a body that has begun runs to its end, and
        // join waits for it.
        while (!stop) {
            body();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

TEST_F(ConcurrentHosts, ReadsAndConfigurationSavesWhileAWiredScanAppends) {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    s.slaves = {Slave("a", 0, {Wired_Frame("kamstrup_multical_601", 0)}),
                Slave("b", 1, {Wired_Frame("landis+gyr_ultraheat_t230", 1)}),
                Slave("c", 2, {Wired_Frame("engelmann_sensostar2c", 2)}),
                Slave("d", 3, {Wired_Frame("ELS_Elster-F96-Plus", 3)})};
    Gateway gw(s, 80);
    const std::string ip = gw.Ip();
    Temp_Dir dir;

    // The callback reads the list it has just grown and stops the scan after address 4.
    std::atomic<int> callback_reads{0};
    Wired_Recorder::Get().Reset([&](const Wired_Event &e) {
        int32_t count = 0;
        // The end is reported after the in-scan flag has been cleared.
        EXPECT_EQ(In_Scan(&count), e.event == 3 ? 0 : 1);
        if (e.event == 2 && e.found == 1) {
            int32_t primary = -1, secondary = -1;
            // A slave has to be in the list by the time its event arrives, as the last entry,
            // hence count - 1.
            EXPECT_EQ(Get_ID_MBus_Wired(count - 1, &primary, &secondary), 1);
            EXPECT_EQ(primary, e.address);
            ++callback_reads;
        }
        // The slaves sit at 0 to 3, so 4 is the first address without one. Stopping there leaves
        // four entries and spares the test the remaining addresses.
        if (e.event == 2 && e.address == 4) Stop_Scan();
    });

    Library_Session lib;
    auto args = Primary_Scan(ip, dir.File("scan.xml"));
    ASSERT_EQ(Start_Scan(args.Get()), 1);

    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::vector<std::thread> hosts;
    hosts.push_back(Loop(stop, [] {
        int32_t count = -1;
        In_Scan(&count);
        EXPECT_GE(count, 0);
        EXPECT_STREQ(Get_Name_Manufacturer(0x2C2D), "KAM");
    }));
    hosts.push_back(Loop(stop, [] {
        int32_t count = 0;
        In_Scan(&count);
        // The loop also asks for index count, one past the end as just read. That read may be
        // refused, or succeed if the scan has appended a slave meanwhile, so the values are
        // checked only when the call gives 1.
        for (int32_t i = 0; i <= count; ++i) {
            int32_t primary = -1, secondary = -1;
            // A slave is appended with its primary address: the index and the address agree here.
            if (Get_ID_MBus_Wired(i, &primary, &secondary) == 1) {
                EXPECT_EQ(primary, i);
            }
        }
    }));
    for (int t = 0; t < 2; ++t) {
        // Each thread has a file of its own, so the saves overlap inside the library but not on
        // one path. The lambda copies the name because this variable ends with the iteration.
        const std::u16string file = U16(dir.File("conf" + std::to_string(t) + ".xml"));
        hosts.push_back(Loop(stop, [file, &saves] {
            const int32_t r = Save_XML_Configuration(20158, 0, 1, file.c_str(), 1, 0);
            EXPECT_TRUE(r == 1 || r == 4) << r;  // 4 while the list is still empty
            if (r == 1) ++saves;
        }));
    }
    // EXPECT rather than ASSERT: an ASSERT would leave the test at once, and destroying threads
    // not yet joined ends the process.
    EXPECT_TRUE(Wait_Scan_End());
    stop = true;
    for (auto &h : hosts) h.join();

    // One read for each of the four slaves found; the empty address 4 adds none.
    EXPECT_EQ(callback_reads, 4);
    EXPECT_GT(saves, 0);
    int32_t count = -1;
    EXPECT_EQ(In_Scan(&count), 0);
    EXPECT_EQ(count, 4);
    const std::string last = dir.File("conf_last.xml");
    // Saved after the loops have ended and the list is final, so the file must hold all four
    // slaves, whereas an earlier save may have caught fewer.
    ASSERT_EQ(Save_XML_Configuration(20158, 0, 1, U16(last).c_str(), 1, 0), 1);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(last.c_str()));
    EXPECT_EQ(Children(doc.child("M-Bus_Network"), "Nodo").size(), 4u);
}

TEST_F(ConcurrentHosts, DeInitDuringAWiredScan) {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    s.slaves = {Slave("a", 0, {Wired_Frame("kamstrup_multical_601", 0)}),
                Slave("b", 1, {Wired_Frame("landis+gyr_ultraheat_t230", 1)})};
    Gateway gw(s, 81);
    const std::string ip = gw.Ip();
    Temp_Dir dir;

    // Called directly because the return values of starting and ending the library are themselves
    // checked here.
    ASSERT_EQ(Init_Scan(), 1);
    auto args = Primary_Scan(ip, dir.File("scan.xml"));
    ASSERT_EQ(Start_Scan(args.Get()), 1);
    int32_t count = 0;
    // Waits for the first slave, so that DeInit_Scan meets a list with something to clear. No
    // callback stops this scan.
    ASSERT_TRUE(Wait_Until([&] {
        In_Scan(&count);
        return count >= 1;
    }));
    EXPECT_EQ(DeInit_Scan(), 1) << "ends the scan and the thread";
    EXPECT_EQ(In_Scan(&count), 0);
    EXPECT_EQ(count, 0) << "both lists are cleared";
    int32_t primary = 7, secondary = 7;
    EXPECT_EQ(Get_ID_MBus_Wired(0, &primary, &secondary), 0);
    EXPECT_EQ(Start_Scan(args.Get()), 2) << "no engine";
    EXPECT_EQ(DeInit_Scan(), 0);

    // The library starts again and scans again.
    Wired_Recorder::Get().Reset([](const Wired_Event &e) {
        // Stopping at the second slave's address makes the expected count 2, which also shows that
        // nothing from the first scan was carried over.
        if (e.event == 2 && e.address == 1) Stop_Scan();
    });
    ASSERT_EQ(Init_Scan(), 1);
    ASSERT_EQ(Start_Scan(args.Get()), 1);
    EXPECT_TRUE(Wait_Scan_End());
    In_Scan(&count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(DeInit_Scan(), 1);
}

TEST_F(ConcurrentHosts, WirelessExportsDuringReceptionThenDeInit) {
    gwsim::Scenario s;
    s.radio = gwsim::RadioMake::Telit;
    const char *rows[] = {"abbb23_ABBmeter_33221100", "bfw240radio_bfw_00707788", "caltose_Caltos_80081991"};
    for (size_t i = 0; i < 3; ++i) {
        gwsim::WirelessMeter m;
        m.name = rows[i];
        const auto c = Wireless_Corpus(rows[i]);
        m.telegrams = {c.telegram};
        m.key = c.key;
        // The intervals come to 120, 140 and 160 ms, so the meters' telegrams keep shifting
        // against each other.
        m.interval_ms = 120 + 20 * static_cast<uint32_t>(i);
        s.meters.push_back(m);
    }
    // The third meter must have a key in the corpus: dereferencing an empty optional is undefined.
    const gwsim::Key key = *s.meters[2].key;
    Gateway gw(s, 82, 47282);
    const uint16_t port = gw.Port();
    gwsim::GatewaySimulator &sim = gw.Sim();
    const std::string ip = gw.Ip();
    Temp_Dir dir;

    std::atomic<int> callbacks{0};
    Wireless_Recorder::Get().Reset([&](int32_t index) {
        // The index handed to the callback must already be readable from inside it.
        TSlaveWirelessID id{};
        EXPECT_EQ(Get_ID_MBus_Wireless(index, &id), 1);
        ++callbacks;
    });
    ASSERT_EQ(Init_Scan(), 1);
    auto args = Wireless_Scan(ip, port, dir.File("end.xml"));
    ASSERT_EQ(Start_Scan_Wireless(args.Get()), 1);
    // The loops below expect exactly three meters from their first round on, so they may start
    // only once all three are listed. The scenario has no fourth, so the number then stays put.
    ASSERT_TRUE(Wait_Until([] { return Num_MBus_Wireless_Device(nullptr) == 3; }));

    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::vector<std::thread> hosts;
    hosts.push_back(Loop(stop, [] {
        // Runs to index 3, one past the end, which must give 2 while reception goes on.
        for (int32_t i = 0; i < 4; ++i) {
            TSlaveWirelessID id{};
            const int32_t r = Get_ID_MBus_Wireless(i, &id);
            EXPECT_EQ(r, i < 3 ? 1 : 2) << i;
        }
        EXPECT_EQ(In_Scan(nullptr), 1);
    }));
    hosts.push_back(Loop(stop, [&frames] {
        uint8_t flag = 0;
        EXPECT_EQ(Num_MBus_Wireless_Device(&flag), 3);
        // A single call may find the flag at 0, so the rounds are summed; the check after the join
        // asks for at least one that was set.
        frames += flag;
    }));
    const std::u16string key_text = Key_Text(key);
    // key_text is held by reference, which works because it is declared outside the loop and the
    // thread is joined before the test ends.
    hosts.push_back(Loop(stop, [&key_text] {
        EXPECT_EQ(Insert_MBus_Wireless_Key(2, key_text.c_str()), 1);
        // Together with the pause in Loop, this limits the thread to fewer than ten insertions a
        // second.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }));
    for (int t = 0; t < 2; ++t) {
        const std::u16string file = U16(dir.File("scan" + std::to_string(t) + ".xml"));
        hosts.push_back(Loop(stop, [file] { EXPECT_EQ(Save_Slaves_Wireless_XML(file.c_str()), 1); }));
    }
    ASSERT_TRUE(Wait_Until([&] { return sim.Get_Stats().module_keys == 1; })) << "a key got loaded meanwhile";
    // Half a second is about three intervals of the slowest meter, so reads, saves and insertions
    // go on against fresh telegrams after the key was loaded.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    for (auto &h : hosts) h.join();
    EXPECT_GT(frames, 0);
    EXPECT_GT(callbacks, 0);

    // Reception has not been stopped first: DeInit_Scan has to end it and empty the list.
    EXPECT_EQ(DeInit_Scan(), 1) << "during reception";
    EXPECT_EQ(In_Scan(nullptr), 0);
    EXPECT_EQ(Num_MBus_Wireless_Device(nullptr), 0);
    // Each file was rewritten many times during reception; the last version must parse and hold
    // all three meters.
    for (int t = 0; t < 2; ++t) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(dir.File("scan" + std::to_string(t) + ".xml").c_str()));
        EXPECT_EQ(Children(doc.child("SCAN_M-Bus_Wireless"), "Node").size(), 3u);
    }
}

// DeInit_Scan from inside a host callback would wait for the very thread the callback runs
// on: it is refused with 0, and the scan and the engine go on unharmed.
TEST_F(ConcurrentHosts, DeInitFromInsideACallbackIsRefused) {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    s.slaves = {Slave("a", 0, {Wired_Frame("kamstrup_multical_601", 0)}),
                Slave("b", 1, {Wired_Frame("landis+gyr_ultraheat_t230", 1)})};
    Gateway gw(s, 83);
    Temp_Dir dir;

    std::atomic<int> refused{0}, accepted{0};
    Wired_Recorder::Get().Reset([&](const Wired_Event &e) {
        // Only slave events count, so the end event does not add a third refusal to the two
        // expected below.
        if (e.event != 2) return;
        (DeInit_Scan() == 0 ? refused : accepted) += 1;
        // Comes after the refused DeInit_Scan, so a Stop_Scan that works also shows the engine
        // still there. Addresses 0 and 1 give the two refusals.
        if (e.address == 1) Stop_Scan();
    });
    ASSERT_EQ(Init_Scan(), 1);
    auto args = Primary_Scan(gw.Ip(), dir.File("scan.xml"));
    ASSERT_EQ(Start_Scan(args.Get()), 1);
    EXPECT_TRUE(Wait_Scan_End());
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(accepted, 0);
    int32_t count = 0;
    EXPECT_EQ(In_Scan(&count), 0);
    EXPECT_EQ(count, 2) << "the scan read both slaves";
    EXPECT_EQ(DeInit_Scan(), 1) << "from the host's own thread";

    // The same from the wireless callback, which runs on the socket's receive thread.
    gwsim::Scenario radio;
    radio.radio = gwsim::RadioMake::Telit;
    gwsim::WirelessMeter m;
    m.name = "abbb23_ABBmeter_33221100";
    m.telegrams = {Wireless_Corpus(m.name).telegram};
    m.interval_ms = 100;
    radio.meters.push_back(m);
    Gateway wgw(radio, 84, 47283);
    std::atomic<int> wireless_refused{0}, wireless_accepted{0};
    // Replaces the wired part's approach with one attempt in every callback, since no event type
    // has to be told apart here.
    Wireless_Recorder::Get().Reset([&](int32_t) { (DeInit_Scan() == 0 ? wireless_refused : wireless_accepted) += 1; });
    ASSERT_EQ(Init_Scan(), 1);
    auto wargs = Wireless_Scan(wgw.Ip(), wgw.Port(), dir.File("wscan.xml"));
    ASSERT_EQ(Start_Scan_Wireless(wargs.Get()), 1);
    // A second refusal needs another callback after the first one, so reaching 2 shows that
    // reception survived the attempt.
    ASSERT_TRUE(Wait_Until([&] { return wireless_refused >= 2; }));
    EXPECT_EQ(wireless_accepted, 0);
    EXPECT_EQ(In_Scan(nullptr), 1) << "reception goes on";
    EXPECT_EQ(DeInit_Scan(), 1);
}

}  // namespace
