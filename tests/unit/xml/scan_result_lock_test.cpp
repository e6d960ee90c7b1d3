// The wireless scan result file written on demand during reception: the list's lock is held
// while the document is built, not while it is written, so that telegrams are taken by the
// receive thread meanwhile. The file is a named pipe the test reads only after checking the
// lock, so the writer is provably inside its write when the check is made.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/fake_environment.h"
#include "xml/writers.h"
#include "xml_test_support.h"

namespace korvex {
namespace {

using xml_test::Make_Var;
using xml_test::Read_File;
using xml_test::ScratchDir;
using xml_test::VarSpec;

std::unique_ptr<TSlave_wMBus> Meter(uint32_t address) {
    auto s = std::make_unique<TSlave_wMBus>();
    s->ALA_Manu_str = "KAM";
    s->ALA_Address = static_cast<int32_t>(address);
    s->ALA_Version = 27;
    s->ALA_DeviceType = 7;
    s->Cripted = false;
    VarSpec v;
    v.Desc_Type_Data = "Energy Wh";
    v.ValueStr = "12345";
    v.VIF = 0x03;
    v.totdati = "39300000";
    s->List_Var.push_back(Make_Var(v));
    return s;
}

TEST(WirelessScanFileOnDemand, ListIsFreeWhileTheFileIsWrittenAndTheFileShowsTheListAsBuilt) {
    testing::FakeEngine fake;
    TWirelessSlaveList &list = fake.lists.Wireless;
    // Far more than a pipe holds, so that the writer blocks inside its write.
    for (uint32_t i = 0; i < 1000; ++i) list.Append(Meter(0x30000000u + i));

    ScratchDir dir;
    const std::string reference = dir.Path("reference.xml");
    xml::Save_Wireless_XML_File_DLL(list, reference);
    const std::string expected = Read_File(reference);
    ASSERT_GT(expected.size(), 200000u);

    const std::string pipe_path = dir.Path("pipe.xml");
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    // Opened for reading first, without waiting: the writer's open then succeeds at once.
    const int fd = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::atomic<bool> saved{false}, done{false};
    std::thread writer([&] {
        try {
            xml::Save_Wireless_XML_File_DLL(list, pipe_path);
            saved = true;
        } catch (...) {
        }
        done = true;
    });

    // The first bytes in the pipe: the writer is writing, and stays blocked until it is read.
    pollfd p{fd, POLLIN, 0};
    const bool writing = poll(&p, 1, 60000) == 1 && (p.revents & POLLIN) != 0;
    EXPECT_TRUE(writing);
    bool free_while_writing = false;
    if (writing && list.Lock.try_lock()) {
        free_while_writing = true;
        list.Append(Meter(0x39999999u));  // a telegram of a new meter arriving meanwhile
        list.Lock.unlock();
    }
    EXPECT_TRUE(free_while_writing) << "the list's lock is held while the file is written";

    std::string got;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            if (done) break;  // the writer closed the file
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // or has not opened it yet
        } else {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 60000) != 1) break;
        }
    }
    writer.join();
    close(fd);
    EXPECT_TRUE(saved);
    EXPECT_EQ(got, expected) << "the file shows the list as it stood when the document was built";
    EXPECT_EQ(list.Items.size(), 1001u);
}

}  // namespace
}  // namespace korvex

#endif  // !_WIN32
