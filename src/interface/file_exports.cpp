// The configuration files and the wireless scan result file, written on the host's demand.
#include "Korvex_MBus_Scan.h"
#include "interface/host_arguments.h"
#include "interface/library_state.h"
#include "interface/text_conversion.h"

using namespace korvex;
using namespace korvex::iface;

namespace {

constexpr int32_t Model_20158 = 20158;
constexpr int32_t Model_20252 = 20252;

}  // namespace

extern "C" {

KORVEX_API int32_t KORVEX_CALL Save_XML_Configuration(int32_t Device_Code, int32_t, int32_t,
                                                      const char16_t *File_Name, int32_t, uint8_t) {
    return Guarded<int32_t>(4, [&]() -> int32_t {
        if (Device_Code != Model_20158 && Device_Code != Model_20252) return 2;
        if (!Prepare_Directory(Utf16_To_Utf8(File_Name))) return 3;
        return 4;
    });
}

KORVEX_API int32_t KORVEX_CALL Save_Slaves_Wireless_XML(const char16_t *) {
    return Guarded<int32_t>(3, [&]() -> int32_t {
        if (Library().Engine() == nullptr) return 2;
        return 3;
    });
}

KORVEX_API int32_t KORVEX_CALL Save_XML_Configuration_Wireless(int32_t Device_Code, int32_t, int32_t,
                                                               const char16_t *File_Name, int32_t, uint8_t) {
    return Guarded<int32_t>(4, [&]() -> int32_t {
        if (Device_Code != Model_20252) return 2;
        if (!Prepare_Directory(Utf16_To_Utf8(File_Name))) return 3;
        return 4;
    });
}

}  // extern "C"
