// Peak memory and time of a full save: the wireless list at its cap (10,000 meters), filled
// by the decoder from real data blocks, written as the scan result file and as the gateway
// configuration file (new, then appended to itself), and the wired scan result of 250
// slaves. Two kinds of meter:
//   - "12 records": the twelve records of a heat meter (62 bytes of records);
//   - "longest": every telegram as long as the L-field allows, its records the ones that
//     give the most file per byte of telegram.
//
// For each save: the size of the file, the time, and the extra memory at the peak of the
// save over what the process held before it, as a multiple of the file's size:
//   - heap: every operator new and (on posix) every allocation of the XML library, counted
//     here to the byte (the records' own pool is not among them, and takes nothing during a
//     save);
//   - process: the process's own figure (posix: resident set, its high-water mark reset
//     before the save; Windows: private bytes against their peak), which also sees what a
//     component of the system allocates (MSXML on Windows).
//
// The same source builds natively and as a 32-bit Windows program (scripts/bench-save runs
// both, the Windows one under wine). Not part of a test run.
//   save_memory [folder for the files] [--meters N] [--kind 12|longest|both] [--case N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#include <objbase.h>
#else
#include <pugixml.hpp>
#endif
#include <fstream>

#include "decode/decoder.h"
#include "decode/slave_lists.h"
#include "xml/save_conf.h"
#include "xml/writers.h"

// ---- counted heap ---------------------------------------------------------------------------

namespace {

// Every block carries its size in front, so that the count is exact on every platform.
constexpr size_t Header = 16;
size_t Heap_Now = 0;
size_t Heap_Peak = 0;

void *Counted_Alloc(size_t n) {
    auto *p = static_cast<unsigned char *>(std::malloc(n + Header));
    if (!p) return nullptr;
    std::memcpy(p, &n, sizeof n);
    Heap_Now += n;
    if (Heap_Now > Heap_Peak) Heap_Peak = Heap_Now;
    return p + Header;
}

void Counted_Free(void *q) {
    if (!q) return;
    auto *p = static_cast<unsigned char *>(q) - Header;
    size_t n;
    std::memcpy(&n, p, sizeof n);
    Heap_Now -= n;
    std::free(p);
}

}  // namespace

void *operator new(size_t n) {
    if (void *p = Counted_Alloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return Counted_Alloc(n ? n : 1); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return Counted_Alloc(n ? n : 1); }
void operator delete(void *p) noexcept { Counted_Free(p); }
void operator delete[](void *p) noexcept { Counted_Free(p); }
void operator delete(void *p, size_t) noexcept { Counted_Free(p); }
void operator delete[](void *p, size_t) noexcept { Counted_Free(p); }

namespace {

using korvex::TSlave_MBus;
using korvex::TSlave_wMBus;
using Bytes = std::vector<uint8_t>;

// ---- the process's own figure -------------------------------------------------------------

// The resident set and its high-water mark: natively from the kernel's status file, its
// mark reset before each save; on Windows (and under wine, where private bytes are not
// kept) the working set and its peak, which cannot be reset: there each save is measured in
// a process of its own (--case), after only what it needs.
#if defined(_WIN32)
size_t Process_Now() {
    PROCESS_MEMORY_COUNTERS c{};
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.WorkingSetSize;
}
size_t Process_Peak() {
    PROCESS_MEMORY_COUNTERS c{};
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.PeakWorkingSetSize;
}
void Reset_Process_Peak() {}
#else
size_t Status_Field(const char *name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, n, name) == 0) return std::strtoull(line.c_str() + n, nullptr, 10) * 1024;
    return 0;
}
size_t Process_Now() { return Status_Field("VmRSS:"); }
size_t Process_Peak() { return Status_Field("VmHWM:"); }
void Reset_Process_Peak() {
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
#endif

// ---- the lists ----------------------------------------------------------------------------

// The twelve records of a heat meter (62 bytes).
const Bytes Heat_Meter_Records = {
    0x04, 0x06, 0x2B, 0x01, 0x00, 0x00,              // energy kWh
    0x03, 0x13, 0x89, 0xE2, 0x01,                    // volume l, 24 bit
    0x02, 0x2B, 0x10, 0x00,                          // power W
    0x02, 0x3B, 0x22, 0x01,                          // flow l/h
    0x02, 0x5A, 0x2C, 0x02,                          // flow temperature 0.1 C
    0x02, 0x5E, 0xF4, 0x01,                          // return temperature 0.1 C
    0x04, 0x6D, 0x24, 0x34, 0x45, 0x35,              // date and time
    0x02, 0x22, 0x10, 0x27,                          // on time h
    0x44, 0x13, 0x10, 0xA0, 0x01, 0x00,              // volume at the set date
    0x01, 0xFD, 0x17, 0x00,                          // error flags
    0x06, 0x03, 0x40, 0xE2, 0x01, 0x00, 0x00, 0x00,  // energy Wh, 48 bit
    0x8C, 0x10, 0x13, 0x21, 0x43, 0x00, 0x00,        // volume l, tariff 1, BCD
};

// The longest telegram (L = 255) leaves 255 - 9 (C, M, A) - 4 (CI and short header) = 242
// bytes of records. A record without data, DIF 0x00 and a VIF, takes two bytes and still
// gives a whole "Variable" of the scan result and a "Variabile" of the configuration: 121
// of them give the largest file a telegram can make.
Bytes Longest_Records() {
    Bytes b;
    for (int i = 0; i < 121; ++i) {
        b.push_back(0x00);
        b.push_back(static_cast<uint8_t>(0x03 + (i % 4) * 8));  // energy, volume, mass, on time
    }
    return b;
}

std::unique_ptr<korvex::TDecoder> Decoder() {
    auto d = std::make_unique<korvex::TDecoder>();
    d->MBusType = korvex::mtWireless;
    return d;
}

void Fill_Wireless(korvex::TWirelessSlaveList &list, const Bytes &records, size_t meters) {
    const auto decoder = Decoder();
    for (size_t i = 0; i < meters; ++i) {
        auto s = std::make_unique<TSlave_wMBus>();
        s->ALA_Manufacturer = 0x2C2D;
        s->ALA_Manu_str = "KAM";
        s->ALA_Address = static_cast<int32_t>(0x12340000u + i);
        s->ALA_Version = 1;
        s->ALA_DeviceType = 7;
        s->Enable = true;
        s->Enable_Key = i % 3 == 0;
        for (int k = 0; k < 16; ++k) s->Key[k] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(k) * 31);
        decoder->Decode_Data_Block(s->List_Var, static_cast<int32_t>(records.size()) - 1, records.data());
        list.Append(std::move(s));
    }
}

void Fill_Wired(korvex::TWiredSlaveList &list, const Bytes &records, size_t slaves) {
    auto decoder = Decoder();
    decoder->MBusType = korvex::mtWired;
    for (size_t i = 0; i < slaves; ++i) {
        auto s = std::make_unique<TSlave_MBus>();
        s->Primary_Addresss = static_cast<int32_t>(i);
        s->Secondary_Addresss = "12345678";
        s->descManufacture = "KAM";
        s->Manufacture = 0x2C2D;
        s->Version = 1;
        s->Medium = 4;
        decoder->Decode_Data_Block(s->List_Var, static_cast<int32_t>(records.size()) - 1, records.data());
        list.Items.push_back(std::move(s));
    }
}

// ---- measuring ------------------------------------------------------------------------------

size_t File_Size(const std::string &path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(std::filesystem::u8path(path), ec);
    return ec ? 0 : static_cast<size_t>(n);
}

// With --case N only the Nth save of the run is measured; of the others only those run
// that make a file a later one reads.
int Only_Case = -1;
int Case_Number = 0;

void Measure(const char *what, const std::string &path, const std::function<bool()> &save,
             bool makes_input = false) {
    const int number = Case_Number++;
    if (Only_Case >= 0 && number != Only_Case) {
        if (makes_input) save();
        return;
    }
    const size_t heap_before = Heap_Now;
    Heap_Peak = Heap_Now;
    const size_t process_before = Process_Now();
    Reset_Process_Peak();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = save();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t process_peak = Process_Peak();
    const size_t heap_extra = Heap_Peak - heap_before;
    const size_t process_extra = process_peak > process_before ? process_peak - process_before : 0;
    const size_t file = File_Size(path);
    const double mb = 1024.0 * 1024.0;
    std::printf("%-44s %s file %8.1f MB  %6.2f s  heap +%7.1f MB (%5.2fx)  process +%7.1f MB (%5.2fx)\n", what,
                ok ? "ok    " : "FAILED", file / mb, seconds, heap_extra / mb, file ? double(heap_extra) / file : 0.0,
                process_extra / mb, file ? double(process_extra) / file : 0.0);
    std::fflush(stdout);
}

constexpr size_t Largest_File_To_Extend = 64u * 1024 * 1024;

// Through a second file, a piece at a time, so that the copy raises no peak.
void Prepend(const std::string &path, const std::string &text) {
    const std::string copy = path + ".copy";
    FILE *in = std::fopen(path.c_str(), "rb");
    FILE *out = std::fopen(copy.c_str(), "wb");
    if (in && out) {
        std::fwrite(text.data(), 1, text.size(), out);
        static char buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    std::filesystem::remove(std::filesystem::u8path(path));
    std::filesystem::rename(std::filesystem::u8path(copy), std::filesystem::u8path(path));
}

korvex::TSaveConfXML Conf(const std::string &path, int append) {
    korvex::TSaveConfXML c;
    c.Append = append;
    c.XML_Code_Dev = korvex::Gateway_Model_Index_20252;
    c.Mod_Start = 1;
    c.Cut_After = 3;
    c.File_Name = path;
    return c;
}

void Run_Kind(const std::string &folder, const char *kind, const Bytes &records, size_t meters) {
    if (Only_Case <= 0) std::printf("-- %s: %zu meters, %zu bytes of records each\n", kind, meters, records.size());
    {
        korvex::TWirelessSlaveList list;
        const size_t before = Process_Now();
        Fill_Wireless(list, records, meters);
        if (Only_Case <= 0)
            std::printf("%-44s list %.1f MB (process), %zu variables per meter\n", "wireless list",
                    (Process_Now() - before) / (1024.0 * 1024.0),
                    list.Items.empty() ? 0 : list.Items[0]->List_Var.size());
        const std::string scan = folder + "/wireless_scan_" + kind + ".xml";
        Measure("wireless scan result (on demand)", scan, [&] {
            try {
                korvex::xml::Save_Wireless_XML_File_DLL(list, scan);
                return true;
            } catch (...) {
                return false;
            }
        });
        const std::string conf = folder + "/wireless_conf_" + kind + ".xml";
        Measure(
            "wireless configuration", conf,
            [&] { return korvex::xml::Save_XML_Conf_Wireless(list, Conf(conf, 0), true); }, true);
        if (File_Size(conf) > Largest_File_To_Extend) {
            if (Only_Case < 0)
                std::printf("%-44s refused: a file to extend is at most 64 MB\n", "wireless configuration, appended");
            Case_Number += 2;
        } else {
            Measure("wireless configuration, appended to itself", conf,
                    [&] { return korvex::xml::Save_XML_Conf_Wireless(list, Conf(conf, 1), true); });
            // The same file with a processing instruction in front: not in the form the
            // library writes, so it is read as a tree.
            const std::string foreign = folder + "/wireless_conf_foreign_" + kind + ".xml";
            if (Only_Case < 0 || Only_Case == Case_Number) {
                korvex::xml::Save_XML_Conf_Wireless(list, Conf(foreign, 0), true);
                Prepend(foreign, "<?other-tool written-by=\"hand\"?>\n");
            }
            Measure("wireless configuration, appended, as a tree", foreign,
                    [&] { return korvex::xml::Save_XML_Conf_Wireless(list, Conf(foreign, 1), true); });
        }
    }
    {
        korvex::TWiredSlaveList list;
        Fill_Wired(list, records, 250);
        const std::string scan = folder + "/wired_scan_" + kind + ".xml";
        Measure("wired scan result, 250 slaves", scan, [&] {
            try {
                korvex::xml::Save_XML_File_DLL(list, scan);
                return true;
            } catch (...) {
                return false;
            }
        });
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::string folder = ".";
    std::string kind = "both";
    size_t meters = korvex::TWirelessSlaveList::Capacity;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--meters" && i + 1 < argc) meters = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--case" && i + 1 < argc) Only_Case = std::atoi(argv[++i]);
        else if (a == "--kind" && i + 1 < argc) kind = argv[++i];
        else folder = a;
    }
#if defined(_WIN32)
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#else
    pugi::set_memory_management_functions(Counted_Alloc, Counted_Free);
#endif
    std::filesystem::create_directories(std::filesystem::u8path(folder));
    if (kind == "both" || kind == "12") Run_Kind(folder, "12_records", Heat_Meter_Records, meters);
    if (kind == "both" || kind == "longest") Run_Kind(folder, "longest", Longest_Records(), meters);
    return 0;
}
