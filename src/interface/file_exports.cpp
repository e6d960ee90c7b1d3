// The configuration files and the wireless scan result file, written on the host's demand
// on the host's calling thread. On Windows the XML documents are COM objects: the wired
// configuration and the wireless scan result initialise COM around their writer, the
// wireless configuration relies on the host's thread having done so.
#include "Korvex_MBus_Scan.h"
#include "interface/host_arguments.h"
#include "interface/library_state.h"
#include "interface/text_conversion.h"
#include "platform/platform.h"
#include "xml/save_conf.h"
#include "xml/writers.h"

using namespace korvex;
using namespace korvex::iface;

namespace {

// Gateway model codes the configuration exports accept.
constexpr int32_t Model_20158 = 20158;
constexpr int32_t Model_20252 = 20252;

// The options every configuration file of the exports shares; the model, the wired
// options and the path are filled in by each export.
TSaveConfXML Conf_Options(int32_t model_index, const std::string &path, int32_t Mod_Start, uint8_t Append) {
    TSaveConfXML conf;
    conf.Append = Append != 0 ? 1 : 0;
    conf.XML_Code_Dev = model_index;
    conf.Mod_Start = Mod_Start;
    conf.Index_Baud = 0;
    conf.Index_Par = 0;
    conf.StartModnode = 0;
    conf.SMN_Array.clear();
    conf.En_NodeState = false;
    conf.En_IdeNum = false;
    conf.File_Name = path;
    return conf;
}

}  // namespace

extern "C" {

KORVEX_API int32_t KORVEX_CALL Save_XML_Configuration(int32_t Device_Code, int32_t /*Reserved*/, int32_t Check_BCD,
                                                      const char16_t *File_Name, int32_t Mod_Start, uint8_t Append) {
    return Guarded<int32_t>(4, [&]() -> int32_t {
        if (Device_Code != Model_20158 && Device_Code != Model_20252) return 2;
        const std::string path = Utf16_To_Utf8(File_Name);
        if (!Prepare_Directory(path)) return 3;

        TLibraryState &lib = Library();
        const TLastWiredOptions last = lib.Last_Wired();
        TSaveConfXML conf =
            Conf_Options(Device_Code == Model_20158 ? Gateway_Model_Index_20158 : Gateway_Model_Index_20252, path,
                         Mod_Start, Append);
        conf.Node_ID_Type = last.Scan_Type;
        conf.SND_NKE = last.SND_NKE ? 1 : 0;
        conf.Reset_App = last.Reset_App ? 1 : 0;
        conf.Cut_After = last.Cut_After;

        // Without an engine the wired list is empty, which the writer refuses as well.
        const auto engine = lib.Engine();
        if (!engine) return 4;
        const platform::ComScope com;
        return xml::Save_XML_Conf_Wired(lib.Lists.Wired, conf, Host_Yes(Check_BCD)) ? 1 : 4;
    });
}

KORVEX_API int32_t KORVEX_CALL Save_Slaves_Wireless_XML(const char16_t *File_Name) {
    return Guarded<int32_t>(3, [&]() -> int32_t {
        TLibraryState &lib = Library();
        const auto engine = lib.Engine();
        if (!engine) return 2;
        std::lock_guard save(lib.Save_Path_Lock);
        const std::string path = Utf16_To_Utf8(File_Name);
        // The path also becomes the one a running or later wireless scan writes at its end.
        engine->Set_SaveXMLFile(path);
        if (path.empty()) return 3;  // there is no file to write
        const platform::ComScope com;
        xml::Save_Wireless_XML_File_DLL(lib.Lists.Wireless, path);
        return 1;
    });
}

KORVEX_API int32_t KORVEX_CALL Save_XML_Configuration_Wireless(int32_t Device_Code, int32_t /*Reserved*/,
                                                               int32_t Check_BCD, const char16_t *File_Name,
                                                               int32_t Mod_Start, uint8_t Append) {
    return Guarded<int32_t>(4, [&]() -> int32_t {
        if (Device_Code != Model_20252) return 2;
        const std::string path = Utf16_To_Utf8(File_Name);
        if (!Prepare_Directory(path)) return 3;

        // Fixed wired options, whatever the last wired scan was.
        TSaveConfXML conf = Conf_Options(Gateway_Model_Index_20252, path, Mod_Start, Append);
        conf.Node_ID_Type = 0;
        conf.SND_NKE = 0;
        conf.Reset_App = 0;
        conf.Cut_After = 3;

        TLibraryState &lib = Library();
        const auto engine = lib.Engine();
        if (!engine) return 4;
        return xml::Save_XML_Conf_Wireless(lib.Lists.Wireless, conf, Host_Yes(Check_BCD)) ? 1 : 4;
    });
}

}  // extern "C"
