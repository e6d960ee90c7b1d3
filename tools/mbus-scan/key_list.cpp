/*
 * Collects meter keys from options and from a keys file into one map, throwing Host_Error at the
 * first entry that is not usable. Entries with a meter go through Add_Key, which normalises both
 * parts; entries added before a failure stay in the map.
 */
#include "key_list.h"

#include <filesystem>
#include <fstream>

#include "console_text.h"
#include "library_host.h"

namespace mbus_scan {

void Add_Key(Key_Map &keys, const std::string &meter, const std::string &hex, const std::string &where) {
    const std::string id = Normalise_Id(meter);
    if (id.empty())
        throw Host_Error(kExitBadKey, where + ": \"" + Terminal_Safe(meter) +
                                          "\" is not a meter identification number (1 to 8 digits)");
    std::string why;
    const std::string key = Normalise_Key(hex, why);
    if (key.empty()) throw Host_Error(kExitBadKey, where + ": the key for meter " + id + " is not usable: " + why);
    // Padding makes "1234" and "00001234" the same entry, and a later key replaces an earlier one.
    keys[id] = key;
}

void Add_Key_Option(Key_Map &keys, const std::string &option, bool bare_allowed) {
    const size_t equals = option.find('=');
    if (equals != std::string::npos) {
        Add_Key(keys, option.substr(0, equals), option.substr(equals + 1), "--key");
        return;
    }
    // The option is not quoted in the message, as it may be a key.
    if (!bare_allowed) throw Host_Error(kExitBadKey, "--key takes METER=KEY (identification number = 32 hex digits)");
    std::string why;
    const std::string key = Normalise_Key(option, why);
    if (key.empty()) throw Host_Error(kExitBadKey, "--key: the key is not usable: " + why);
    // Add_Key refuses an empty identification, so "" cannot clash with a meter's entry.
    keys[""] = key;
}

void Read_Keys_File(Key_Map &keys, const std::string &path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        throw Host_Error(kExitBadKey, "cannot read the keys file " + Terminal_Safe(path) + ": there is no such file");
    if (std::filesystem::is_directory(status))
        throw Host_Error(kExitBadKey, "cannot read the keys file " + Terminal_Safe(path) + ": it is a folder");
    std::ifstream in(path);
    if (!in)
        throw Host_Error(kExitBadKey, "cannot read the keys file " + Terminal_Safe(path) +
                                          ": it cannot be opened (no read permission?)");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Files with CRLF line ends leave a '\r' here, which Normalise_Key would refuse as not
        // hexadecimal.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const size_t split = line.find_first_of(" \t=;,", first);
        const std::string where = Terminal_Safe(path) + ":" + std::to_string(number);
        if (split == std::string::npos) throw Host_Error(kExitBadKey, where + ": expected METER KEY");
        // Skips the whole run of separators, so "1234 = 00 11 ..." gives meter "1234" and the rest
        // of the line as key, blanks included. With nothing after the separators the key is empty
        // and Add_Key refuses it.
        const size_t key_start = line.find_first_not_of(" \t=;,", split);
        Add_Key(keys, line.substr(first, split - first), key_start == std::string::npos ? "" : line.substr(key_start),
                where);
    }
}

}  // namespace mbus_scan
