// Scenario files: JSON, strict (an unknown key is an error, so that a misspelt option does not
// silently fall back to its default).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "gateway_sim/scenario.h"
#include "radio_makes.h"

namespace gwsim {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Binary mode hands the bytes over unchanged. Only a failed open throws; an empty file comes back
// as an empty string, so a caller that needs content must check for it, as the corpus reader does.
std::string Read_File(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Also makes sure that obj is an object at all, so the lookups that follow a call can rely on one.
// It checks names only: a required key that is absent has to be tested by the caller.
void Only_Keys(const json &obj, const std::string &where, std::initializer_list<const char *> keys) {
    if (!obj.is_object()) throw ScenarioError(where + ": must be an object");
    std::set<std::string> allowed(keys.begin(), keys.end());
    // JSON has no comment syntax, so this one key is accepted in each object checked here and its
    // value is not looked at.
    allowed.insert("comment");
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (!allowed.count(it.key())) throw ScenarioError(where + ": unknown key \"" + it.key() + "\"");
}

// The type to read is deduced from the fallback unless the caller spells it out, so the default
// also decides which JSON type is accepted. Only an absent key gives the fallback; a key with a
// value of another type is an error.
template <typename T>
T Get(const json &obj, const char *key, const std::string &where, T fallback) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    try {
        return it->get<T>();
    } catch (const json::exception &) {
        throw ScenarioError(where + "." + key + ": wrong type");
    }
}

// An integer within [lo, hi]; JSON numbers are checked before they are narrowed.
int64_t Get_Int(const json &obj, const char *key, const std::string &where, int64_t fallback, int64_t lo, int64_t hi) {
    auto it = obj.find(key);
    // The fallback is returned without the range check; lo and hi apply to values from the file
    // only.
    if (it == obj.end()) return fallback;
    // A number written with a fraction is refused even if it is whole, so 3 passes and 3.0 does
    // not.
    if (!it->is_number_integer()) throw ScenarioError(where + "." + key + ": must be an integer");
    const auto v = it->get<int64_t>();
    if (v < lo || v > hi)
        throw ScenarioError(where + "." + key + ": " + std::to_string(lo) + ".." + std::to_string(hi));
    return v;
}

Key Parse_Key(const std::string &text, const std::string &where) {
    Bytes b;
    // The hex reader does not know which option it is reading, so its error is caught and thrown
    // again with the place in front.
    try {
        b = Parse_Hex(text);
    } catch (const ScenarioError &e) {
        throw ScenarioError(where + ": " + e.what());
    }
    // Has to come before the copy, which would otherwise run past the end of the fixed-size key or
    // leave part of it unfilled.
    if (b.size() != 16) throw ScenarioError(where + ": a key has 32 hex digits");
    Key k;
    std::copy(b.begin(), b.end(), k.begin());
    return k;
}

// Tells hex text from a file path. At least one hex digit is needed, so a blank string counts as a
// path. A file called "beef" would be taken for two bytes of hex, while "beef.hex" is a path
// because of the dot; the object form with "file" avoids the question.
bool Looks_Like_Hex(const std::string &s) {
    bool any = false;
    for (char c : s) {
        // The cast matters: the character functions are undefined for negative values, which a
        // plain char can hold for bytes from 0x80 up.
        if (std::isxdigit(static_cast<unsigned char>(c)))
            any = true;
        else if (!std::isspace(static_cast<unsigned char>(c)))
            return false;
    }
    return any;
}

// A telegram entry: hex text, a path to a hex-dump file, or {"hex": ...} / {"file": ...}.
Bytes Telegram_Entry(const json &entry, const fs::path &base, const std::string &where) {
    try {
        if (entry.is_string()) {
            const auto s = entry.get<std::string>();
            if (Looks_Like_Hex(s)) return Parse_Hex(s);
            // Relative paths start at base; an absolute path replaces it, as the path operator /
            // is defined.
            return Parse_Hex(Read_File(base / s));
        }
        Only_Keys(entry, where, {"hex", "file"});
        // If both keys are present, "hex" wins and the file is not opened.
        if (entry.contains("hex")) return Parse_Hex(entry.at("hex").get<std::string>());
        if (entry.contains("file")) return Parse_Hex(Read_File(base / entry.at("file").get<std::string>()));
    } catch (const json::exception &) {
        // Reached when "hex" or "file" holds something other than a string.
        throw ScenarioError(where + ": wrong type");
    } catch (const ScenarioError &e) {
        throw ScenarioError(where + ": " + e.what());
    }
    // Stands outside the try block, so that the place is put in front of this message once and not
    // twice.
    throw ScenarioError(where + ": needs \"hex\" or \"file\"");
}

// Writes an 8-digit identification number (most significant digit first) into bytes 7..10.
void Patch_Id(Bytes &frame, const std::string &digits, const std::string &where) {
    if (digits.size() != 8) throw ScenarioError(where + ": \"id\" has 8 digits");
    Bytes le = Parse_Hex(digits);
    // Checked before the write below, which needs bytes 7..10 to exist. As the caller patches each
    // telegram of a slave, one short frame among them is enough to make "id" an error.
    if (frame.size() < 15 || frame[0] != 0x68) throw ScenarioError(where + ": \"id\" needs long frames");
    // Despite its name, le holds the digits in written order. "12345678" gives 12 34 56 78, and
    // the loop stores it reversed: byte 7 = 78, byte 8 = 56, byte 9 = 34, byte 10 = 12.
    for (int i = 0; i < 4; ++i) frame[7 + i] = le[3 - i];
    // The checksum of an M-Bus long frame covers the identification bytes, so this step must
    // follow the patch.
    Fix_Long_Frame(frame);
}

// Starts from the default GatewayFaults and passes each field as its own fallback, so an option
// left out keeps the default from the struct. The two rates are read here without a range check;
// Scenario::Validate limits them to 0..1.
GatewayFaults Parse_Faults(const json &j) {
    const std::string w = "faults";
    Only_Keys(j, w,
              {"drop_rate", "corrupt_checksum_rate", "seed", "bad_text_framing", "never_confirm_enable",
               "confirm_disable_at", "module_fault_at", "module_fault"});
    GatewayFaults f;
    f.drop_rate = Get(j, "drop_rate", w, f.drop_rate);
    f.corrupt_checksum_rate = Get(j, "corrupt_checksum_rate", w, f.corrupt_checksum_rate);
    f.seed = static_cast<uint32_t>(Get_Int(j, "seed", w, f.seed, 0, UINT32_MAX));
    f.bad_text_framing = Get(j, "bad_text_framing", w, f.bad_text_framing);
    f.never_confirm_enable = Get(j, "never_confirm_enable", w, f.never_confirm_enable);
    f.confirm_disable_at = static_cast<int>(Get_Int(j, "confirm_disable_at", w, f.confirm_disable_at, 0, 1000000));
    f.module_fault_at = static_cast<int>(Get_Int(j, "module_fault_at", w, f.module_fault_at, 0, 1000000));
    // Asked only if the key is present, since the empty fallback text is no fault name and would
    // be refused instead of leaving the default in place.
    if (j.contains("module_fault")) {
        const auto kind = Parse_Module_Fault(Get<std::string>(j, "module_fault", w, ""));
        if (!kind) throw ScenarioError(w + ".module_fault: \"error\", \"silence\", \"garbage\" or \"short\"");
        f.module_fault = *kind;
    }
    return f;
}

}  // namespace

const char *Module_Fault_Name(ModuleFault fault) {
    switch (fault) {
        case ModuleFault::Error: return "error";
        case ModuleFault::Silence: return "silence";
        case ModuleFault::Garbage: return "garbage";
        case ModuleFault::Short: return "short";
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast.
    // Scenario::Validate relies on this text not being a name that Parse_Module_Fault accepts.
    return "?";
}

// Inverts Module_Fault_Name by trying each fault, so the spellings exist in one place. A new
// enumerator must be added to this list as well as to the switch, or its name will be refused.
std::optional<ModuleFault> Parse_Module_Fault(std::string_view name) {
    for (auto f : {ModuleFault::Error, ModuleFault::Silence, ModuleFault::Garbage, ModuleFault::Short})
        if (name == Module_Fault_Name(f)) return f;
    return std::nullopt;
}

// The match is exact, including upper and lower case.
std::optional<RadioMake> Parse_Radio_Make(std::string_view name) {
    for (const RadioMakeRow &row : kRadioMakes)
        if (name == row.name) return row.make;
    return std::nullopt;
}

std::vector<std::string> Radio_Make_Names() {
    std::vector<std::string> names;
    for (const RadioMakeRow &row : kRadioMakes) names.emplace_back(row.name);
    return names;
}

// Builds the list for the error message from the table, so it follows when a make is added.
std::string Radio_Make_Choices() {
    std::string choices;
    for (size_t i = 0; i < kRadioMakes.size(); ++i) {
        // Three rows a, b, c give "a", "b" or "c": the comma goes before row 1 and the word before
        // row 2, the last. A single row gets no separator.
        if (i > 0) choices += i + 1 == kRadioMakes.size() ? " or " : ", ";
        choices += '"' + std::string(kRadioMakes[i].name) + '"';
    }
    return choices;
}

// Paths inside the scenario are taken relative to the scenario file's own directory, not the
// working directory. A bare file name has an empty parent path, which Parse turns into ".".
Scenario Scenario::Load_File(const std::string &path) {
    const fs::path p(path);
    return Parse(Read_File(p), p.parent_path().string());
}

// Works from the top level down: key names first, then the single options, faults, slaves and
// meters, and Validate at the end for the rules on the finished scenario. Errors carry the place,
// such as slaves[0].telegrams[2], with indexes counted from 0.
Scenario Scenario::Parse(std::string_view json_text, const std::string &base_dir) {
    json root;
    try {
        root = json::parse(json_text);
    } catch (const json::exception &e) {
        // Callers deal with ScenarioError alone, so the JSON library's exception is turned into
        // one and its text kept.
        throw ScenarioError(std::string("not JSON: ") + e.what());
    }
    const fs::path base = base_dir.empty() ? fs::path(".") : fs::path(base_dir);
    Only_Keys(root, "scenario",
              {"description", "baud", "no_slave_text_for_empty", "radio", "wireless_port", "reception_settle_ms",
               "wireless_corpus", "faults", "slaves", "meters"});
    Scenario s;
    const std::string w = "scenario";
    s.baud = static_cast<int>(Get_Int(root, "baud", w, s.baud, 1, 10000000));
    s.no_slave_text_for_empty = Get(root, "no_slave_text_for_empty", w, s.no_slave_text_for_empty);
    // The default make's name serves as the fallback, so an absent key goes through the same
    // lookup as a given one. This needs the default make to have a row in the table, since the
    // result is dereferenced.
    const auto radio = Get<std::string>(root, "radio", w, Find_Radio_Make(s.radio)->name);
    if (const auto make = Parse_Radio_Make(radio))
        s.radio = *make;
    else
        throw ScenarioError("scenario.radio: " + Radio_Make_Choices());
    s.wireless_port = static_cast<uint16_t>(Get_Int(root, "wireless_port", w, 0, 0, 65535));
    s.reception_settle_ms =
        static_cast<uint32_t>(Get_Int(root, "reception_settle_ms", w, s.reception_settle_ms, 0, 3600000));
    if (root.contains("faults")) s.faults = Parse_Faults(root.at("faults"));

    // A missing key counts as an empty list, but an explicit null does not and fails the array
    // check.
    const auto slaves = root.value("slaves", json::array());
    if (!slaves.is_array()) throw ScenarioError("scenario.slaves: must be an array");
    for (size_t i = 0; i < slaves.size(); ++i) {
        const std::string sw = "slaves[" + std::to_string(i) + "]";
        const json &j = slaves[i];
        Only_Keys(j, sw, {"name", "primary", "telegrams", "id", "ignore_fcb"});
        WiredSlave slave;
        slave.name = Get<std::string>(j, "name", sw, "slave " + std::to_string(i));
        // The address has no default. With this check in place, the 0 passed as fallback on the
        // next line is not used.
        if (!j.contains("primary")) throw ScenarioError(sw + ": needs \"primary\"");
        slave.primary_address = static_cast<int>(Get_Int(j, "primary", sw, 0, 0, 250));
        slave.ignore_fcb = Get(j, "ignore_fcb", sw, false);
        const auto tel = j.value("telegrams", json::array());
        if (!tel.is_array()) throw ScenarioError(sw + ".telegrams: must be an array");
        for (size_t k = 0; k < tel.size(); ++k)
            slave.telegrams.push_back(Telegram_Entry(tel[k], base, sw + ".telegrams[" + std::to_string(k) + "]"));
        // Done after all telegrams are read, so that each of them ends up with the same
        // identification number, whatever the source frames held.
        if (j.contains("id")) {
            const auto id = Get<std::string>(j, "id", sw, "");
            for (size_t k = 0; k < slave.telegrams.size(); ++k)
                Patch_Id(slave.telegrams[k], id, sw + ".telegrams[" + std::to_string(k) + "]");
        }
        s.slaves.push_back(std::move(slave));
    }

    const auto meters = root.value("meters", json::array());
    if (!meters.is_array()) throw ScenarioError("scenario.meters: must be an array");
    const std::string corpus = Get<std::string>(root, "wireless_corpus", w, "");
    for (size_t i = 0; i < meters.size(); ++i) {
        const std::string mw = "meters[" + std::to_string(i) + "]";
        const json &j = meters[i];
        Only_Keys(j, mw,
                  {"name", "corpus", "telegram", "telegrams", "interval_ms", "offset_ms", "count", "rssi", "key"});
        WirelessMeter m;
        m.name = Get<std::string>(j, "name", mw, "");
        // The corpus row gives both a telegram and its key. It is read before the other options so
        // that they can add to it or override it. The table file is read again for each meter that
        // names a row.
        if (j.contains("corpus")) {
            if (corpus.empty()) throw ScenarioError(mw + ": \"corpus\" needs a top-level \"wireless_corpus\"");
            const auto row = Get<std::string>(j, "corpus", mw, "");
            CorpusTelegram c;
            try {
                c = Read_Corpus_Telegram((base / corpus).string(), row);
            } catch (const ScenarioError &e) {
                throw ScenarioError(mw + ": " + e.what());
            }
            m.telegrams.push_back(c.telegram);
            m.key = c.key;
            // The name given in the scenario comes first, then the row name, and further down
            // "meter" with the index.
            if (m.name.empty()) m.name = row;
        }
        // The sources add up and do not exclude each other: a meter may have its corpus telegram,
        // then "telegram", then the "telegrams" list, in that order.
        if (j.contains("telegram")) m.telegrams.push_back(Telegram_Entry(j.at("telegram"), base, mw + ".telegram"));
        if (j.contains("telegrams")) {
            const json &tel = j.at("telegrams");
            if (!tel.is_array()) throw ScenarioError(mw + ".telegrams: must be an array");
            for (size_t k = 0; k < tel.size(); ++k)
                m.telegrams.push_back(Telegram_Entry(tel[k], base, mw + ".telegrams[" + std::to_string(k) + "]"));
        }
        if (m.name.empty()) m.name = "meter " + std::to_string(i);
        m.interval_ms = static_cast<uint32_t>(Get_Int(j, "interval_ms", mw, m.interval_ms, 1, 86400000));
        m.offset_ms = static_cast<uint32_t>(Get_Int(j, "offset_ms", mw, m.offset_ms, 0, 86400000));
        m.count = static_cast<uint32_t>(Get_Int(j, "count", mw, m.count, 0, UINT32_MAX));
        m.rssi_dbm = static_cast<int>(Get_Int(j, "rssi", mw, m.rssi_dbm, -128, 127));
        // Must come after the corpus row. Without "key" the row's key stays, null removes it, and
        // a string replaces it.
        if (j.contains("key")) {
            if (j.at("key").is_null())
                m.key.reset();
            else
                m.key = Parse_Key(Get<std::string>(j, "key", mw, ""), mw + ".key");
        }
        s.meters.push_back(std::move(m));
    }
    s.Validate();
    return s;
}

// Repeats some ranges that Parse has checked, because a scenario can also be filled in by code;
// StreamBusSimulator calls this on the one it is given. The first broken rule throws.
void Scenario::Validate() const {
    if (baud <= 0) throw ScenarioError("scenario.baud: must be positive");
    // Written as a negated range so that NaN is refused too: each comparison with NaN is false,
    // which makes the whole condition true.
    if (!(faults.drop_rate >= 0 && faults.drop_rate <= 1)) throw ScenarioError("faults.drop_rate: 0..1");
    if (!(faults.corrupt_checksum_rate >= 0 && faults.corrupt_checksum_rate <= 1))
        throw ScenarioError("faults.corrupt_checksum_rate: 0..1");
    if (faults.confirm_disable_at < 0) throw ScenarioError("faults.confirm_disable_at: 0 or more");
    if (faults.module_fault_at < 0) throw ScenarioError("faults.module_fault_at: 0 or more");
    // A round trip through the name: a value outside the enumerators becomes "?", which does not
    // parse back.
    if (!Parse_Module_Fault(Module_Fault_Name(faults.module_fault)))
        throw ScenarioError("faults.module_fault: not a fault the module knows");
    if (!Find_Radio_Make(radio)) throw ScenarioError("scenario.radio: not a make the simulator knows");
    for (size_t i = 0; i < slaves.size(); ++i) {
        const auto &sl = slaves[i];
        const std::string sw = "slaves[" + std::to_string(i) + "]";
        if (sl.primary_address < 0 || sl.primary_address > 250) throw ScenarioError(sw + ".primary: 0..250");
        if (sl.telegrams.empty()) throw ScenarioError(sw + ": needs at least one telegram");
        // Applies to the first telegram only; the later ones may be as short as one byte. The last
        // header byte has index 14, hence 15 bytes.
        if (sl.telegrams[0].size() < 15)
            throw ScenarioError(sw + ": the first telegram must hold the fixed header (bytes 7..14)");
        for (const auto &t : sl.telegrams)
            if (t.empty() || t.size() > 2048) throw ScenarioError(sw + ": a telegram has 1..2048 bytes");
    }
    for (size_t i = 0; i < meters.size(); ++i) {
        const auto &m = meters[i];
        const std::string mw = "meters[" + std::to_string(i) + "]";
        if (m.telegrams.empty()) throw ScenarioError(mw + ": needs \"corpus\", \"telegram\" or \"telegrams\"");
        // The length test comes first, so t[0] is read only if it exists. L does not count itself:
        // the shortest telegram has 1 + 1 + 2 + 4 + 1 + 1 + 1 = 11 bytes and therefore L = 10.
        for (const auto &t : m.telegrams)
            if (t.size() < 11 || t.size() != size_t(t[0]) + 1)
                throw ScenarioError(mw + ": a radio telegram is L C M M A A A A V T CI ..., exactly L + 1 bytes");
        if (m.interval_ms == 0) throw ScenarioError(mw + ".interval_ms: must be positive");
        if (m.rssi_dbm < -128 || m.rssi_dbm > 127) throw ScenarioError(mw + ".rssi: -128..127");
    }
}

// Looks up one row of a tab-separated table. Columns are found by their header names, so their
// order is free and further columns do no harm. If a name occurs twice, the first row with it is
// taken.
CorpusTelegram Read_Corpus_Telegram(const std::string &tsv_path, const std::string &name) {
    std::istringstream in(Read_File(tsv_path));
    std::string line;
    auto split = [](const std::string &l) {
        std::vector<std::string> cols;
        size_t start = 0;
        // Empty cells are kept, so that the column numbers stay in step with the header: a, tab,
        // tab, b gives three cells, the middle one empty. The piece after the last tab is added
        // before the loop ends.
        for (;;) {
            size_t tab = l.find('\t', start);
            cols.push_back(l.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        return cols;
    };
    if (!std::getline(in, line)) throw ScenarioError(tsv_path + ": empty");
    const auto header = split(line);
    auto column = [&](const char *col) -> size_t {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == col) return i;
        throw ScenarioError(tsv_path + ": no column " + col);
    };
    const size_t c_name = column("name"), c_key = column("key_hex_or_NOKEY"), c_tel = column("telegram_hex");
    while (std::getline(in, line)) {
        const auto cols = split(line);
        // The size is tested before the name is read. With the highest needed column at index 2, a
        // row must have at least 3 cells; shorter rows, blank lines included, are passed over
        // without an error.
        if (cols.size() <= std::max({c_name, c_key, c_tel}) || cols[c_name] != name) continue;
        CorpusTelegram c;
        c.telegram = Parse_Hex(cols[c_tel]);
        // NOKEY leaves the key unset, and the meter then has none unless the scenario gives one.
        // Other text must be a full key.
        if (cols[c_key] != "NOKEY") c.key = Parse_Key(cols[c_key], name + " key");
        return c;
    }
    throw ScenarioError(tsv_path + ": no telegram named " + name);
}

}  // namespace gwsim
