// What the end-to-end tests share: the library used only through its C interface, a
// simulated gateway on a loopback address of the test's own, corpus frames, recorders for
// the two host callbacks, and small readers of the XML files.
//
// Each test takes its own loopback address (127.0.0.60 upwards) and, for radio, its own UDP
// port, so that `ctest -j` never puts two tests on one socket.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Korvex_MBus_Scan.h"
#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/scenario.h"
#include "support/simulated_gateway.h"

namespace e2e {

using gwsim::Bytes;

// ---- waiting ------------------------------------------------------------------------------

// Polls until cond holds; false after `limit` (a generous bound against hanging, not a
// measurement).
inline bool Wait_Until(const std::function<bool()> &cond, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline bool Scan_Running() { return In_Scan(nullptr) == 1; }
inline bool Wait_Scan_End() {
    return Wait_Until([] { return !Scan_Running(); });
}

// ---- texts ----------------------------------------------------------------------------------

inline std::u16string U16(const std::string &ascii) {
    std::u16string out;
    for (unsigned char c : ascii) out += static_cast<char16_t>(c);
    return out;
}

inline std::string Hex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// ---- corpus ---------------------------------------------------------------------------------

using simulated_gateway::Read_Text;
using simulated_gateway::Slave;
using simulated_gateway::Wired_Corpus_Frame;
using simulated_gateway::Wired_Frame;
using simulated_gateway::Wireless_Corpus;

// Identification number of a radio telegram (bytes 4..7, least significant first).
inline int32_t Telegram_Address(const Bytes &t) {
    return static_cast<int32_t>(uint32_t(t[4]) | uint32_t(t[5]) << 8 | uint32_t(t[6]) << 16 | uint32_t(t[7]) << 24);
}

inline std::u16string Key_Text(const gwsim::Key &key) {
    static const char digits[] = "0123456789ABCDEF";
    std::u16string out;
    for (uint8_t b : key) {
        out += static_cast<char16_t>(digits[b >> 4]);
        out += static_cast<char16_t>(digits[b & 15]);
    }
    return out;
}

// ---- the simulated gateway ------------------------------------------------------------------

using simulated_gateway::Gateway;

// ---- the library ----------------------------------------------------------------------------

// Init_Scan for the test's length; DeInit_Scan at its end or at End().
//
// In_Scan turns 0 when the last step of a scan begins its end: the scan result file and the
// end event follow on the engine's thread. A test that reads the file of a scan without an
// end event therefore ends the session first (DeInit_Scan waits for the thread).
class Library_Session {
public:
    Library_Session() { EXPECT_EQ(Init_Scan(), 1); }
    ~Library_Session() { End(); }
    void End() {
        if (!ended_) {
            EXPECT_EQ(DeInit_Scan(), 1);
        }
        ended_ = true;
    }

private:
    bool ended_ = false;

public:
    Library_Session(const Library_Session &) = delete;
    Library_Session &operator=(const Library_Session &) = delete;
};

struct Wired_Event {
    int32_t event, address, found, kind;
    friend bool operator==(const Wired_Event &, const Wired_Event &) = default;
};

inline std::ostream &operator<<(std::ostream &os, const Wired_Event &e) {
    return os << "(" << e.event << ", " << e.address << ", " << e.found << ", " << e.kind << ")";
}

// Records the wired callback. The hook runs inside the callback on the engine's thread,
// where the host may call the exports (stop a scan, read the slaves).
struct Wired_Recorder {
    std::mutex lock;
    std::vector<Wired_Event> events;
    std::function<void(const Wired_Event &)> hook;

    static Wired_Recorder &Get() {
        static Wired_Recorder r;
        return r;
    }
    void Reset(std::function<void(const Wired_Event &)> h = {}) {
        std::lock_guard g(lock);
        events.clear();
        hook = std::move(h);
    }
    std::vector<Wired_Event> Events() {
        std::lock_guard g(lock);
        return events;
    }
    static void KORVEX_CALL Callback(int32_t Event, int32_t Address, int32_t Found, int32_t Scan_Kind) {
        Wired_Recorder &r = Get();
        const Wired_Event e{Event, Address, Found, Scan_Kind};
        std::function<void(const Wired_Event &)> h;
        {
            std::lock_guard g(r.lock);
            r.events.push_back(e);
            h = r.hook;
        }
        if (h) h(e);
    }
};

struct Wireless_Recorder {
    std::mutex lock;
    std::vector<int32_t> indexes;
    std::function<void(int32_t)> hook;

    static Wireless_Recorder &Get() {
        static Wireless_Recorder r;
        return r;
    }
    void Reset(std::function<void(int32_t)> h = {}) {
        std::lock_guard g(lock);
        indexes.clear();
        hook = std::move(h);
    }
    std::vector<int32_t> Indexes() {
        std::lock_guard g(lock);
        return indexes;
    }
    static void KORVEX_CALL Callback(int32_t Index) {
        Wireless_Recorder &r = Get();
        std::function<void(int32_t)> h;
        {
            std::lock_guard g(r.lock);
            r.indexes.push_back(Index);
            h = r.hook;
        }
        if (h) h(Index);
    }
};

struct Wired_Start_Args {
    std::u16string ip;
    std::u16string save;
    TScanDataIn in{};
    const TScanDataIn &Get() {
        in.IP_COM = ip.c_str();
        in.SaveXMLFile = save.c_str();
        in.Proc_Slave_List = &Wired_Recorder::Callback;
        return in;
    }
};

inline Wired_Start_Args Primary_Scan(const std::string &ip, const std::string &save, int32_t cut_after = 3) {
    Wired_Start_Args a;
    a.ip = U16(ip);
    a.save = U16(save);
    a.in.ScanT = 1;
    a.in.Baud = 2400;
    a.in.Par = 1;
    a.in.CutAfter = cut_after;
    return a;
}

struct Wireless_Start_Args {
    std::u16string ip;
    std::u16string save;
    TScanWirelessDataIn in{};
    const TScanWirelessDataIn &Get() {
        in.IP_COM = ip.c_str();
        in.SaveXMLFile = save.c_str();
        in.Proc_Wireless = &Wireless_Recorder::Callback;
        return in;
    }
};

inline Wireless_Start_Args Wireless_Scan(const std::string &ip, uint16_t port, const std::string &save) {
    Wireless_Start_Args a;
    a.ip = U16(ip);
    a.save = U16(save);
    a.in.Port = port;
    a.in.wMBus_Mode = 1;  // radio mode code 5
    a.in.wMBus_Radio_Channel = 3;
    return a;
}

// The meter with this identification number in the wireless list, or -1.
inline int32_t Wireless_Index(int32_t address) {
    const int32_t n = Num_MBus_Wireless_Device(nullptr);
    for (int32_t i = 0; i < n; ++i) {
        TSlaveWirelessID id{};
        if (Get_ID_MBus_Wireless(i, &id) == 1 && id.ALA_Address == address) return i;
    }
    return -1;
}

inline TSlaveWirelessID Wireless_Record(int32_t index) {
    TSlaveWirelessID id{};
    EXPECT_EQ(Get_ID_MBus_Wireless(index, &id), 1) << index;
    return id;
}

// ---- files ----------------------------------------------------------------------------------

class Temp_Dir {
public:
    Temp_Dir() {
        path_ = std::filesystem::temp_directory_path() / ("korvex_e2e_" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Temp_Dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<std::string> Attribute_Names(const pugi::xml_node &n) {
    std::vector<std::string> out;
    for (const auto &a : n.attributes()) out.emplace_back(a.name());
    return out;
}

inline std::vector<std::string> Child_Names(const pugi::xml_node &n) {
    std::vector<std::string> out;
    for (const auto &c : n.children()) out.emplace_back(c.name());
    return out;
}

inline std::vector<pugi::xml_node> Children(const pugi::xml_node &n, const char *name) {
    std::vector<pugi::xml_node> out;
    for (const auto &c : n.children(name)) out.push_back(c);
    return out;
}

inline std::string Attr(const pugi::xml_node &n, const char *name) { return n.attribute(name).value(); }
inline std::string Child_Text(const pugi::xml_node &n, const char *name) { return n.child(name).text().get(); }

// The conventions of every file: no declaration, no line breaks between elements, and a
// well-formed document.
inline void Expect_Plain_Document(const std::string &path, pugi::xml_document &doc) {
    const std::string text = Read_Text(path);
    EXPECT_NE(text.rfind("<?xml", 0), 0u) << path << ": no XML declaration";
    EXPECT_EQ(text.find('\n'), std::string::npos) << path << ": no indentation";
    const pugi::xml_parse_result r = doc.load_string(text.c_str());
    EXPECT_TRUE(r) << path << ": " << r.description();
}

inline const std::vector<std::string> &Scan_Variable_Children() {
    static const std::vector<std::string> names = {"Storage_Number", "Tariff", "Unit", "Data_Field", "Function_Field",
                                                   "Type",           "Value",  "DIF",  "VIF",        "DIFE",
                                                   "VIFE",           "DATA"};
    return names;
}

// A "Variable" of a scan result file: its attributes and twelve children in order, the two
// copies of the value and of the type agreeing, and the label built from the three numbers.
inline void Expect_Scan_Variable(const pugi::xml_node &v, const std::string &where) {
    EXPECT_EQ(Attribute_Names(v), (std::vector<std::string>{"Value", "Type", "UST"})) << where;
    EXPECT_EQ(Child_Names(v), Scan_Variable_Children()) << where;
    EXPECT_EQ(Attr(v, "Value"), Child_Text(v, "Value")) << where;
    EXPECT_EQ(Attr(v, "Type"), Child_Text(v, "Type")) << where;
    EXPECT_EQ(Attr(v, "UST"), "(U" + Child_Text(v, "Unit") + "S" + Child_Text(v, "Storage_Number") + "T" +
                                  Child_Text(v, "Tariff") + ")")
        << where;
    const std::string vif = Child_Text(v, "VIF");
    EXPECT_TRUE(vif.size() == 3 && vif[0] == '$') << where << ": VIF " << vif;
    EXPECT_EQ(Child_Text(v, "DATA").rfind("$", 0), 0u) << where;
    EXPECT_EQ(Child_Text(v, "DIF").rfind("$", 0), 0u) << where;
}

}  // namespace e2e
