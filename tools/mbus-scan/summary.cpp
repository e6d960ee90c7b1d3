/*
 * Reads a scan result file into nodes of attributes and variables, and turns slave and meter rows
 * into text for the terminal. Reading and printing meet only in Variable_Row: the slave and meter
 * rows are handed in by the caller, and no printing function opens a file. Both final tables work
 * the same way: a count line, the rows, then under each device its variables through
 * Print_Variables, which drops the fillers first. The live table of a reception shares its columns
 * and cells with the final wireless one, so the two cannot drift apart. Nothing is remembered
 * between calls, so they may come in any order.
 */
#include "summary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include <pugixml.hpp>

#include "console.h"
#include "console_text.h"
#include "renderings.h"
#include "table_layout.h"

namespace mbus_scan {

namespace {

// The texts of the file as the meter sent them (renderings.h: From_File_Text).
std::string Child_Text(const pugi::xml_node &node, const char *name) {
    // A missing child is a null node whose text is an empty string, so an absent element needs no
    // check and reads as empty.
    return From_File_Text(node.child(name).text().get());
}

// A missing or non-numeric element gives 0, which the caller cannot tell from a real 0; digits
// followed by other text give the leading number.
int64_t Child_Number(const pugi::xml_node &node, const char *name) {
    return std::strtoll(node.child(name).text().get(), nullptr, 10);
}

// The description, the value and U/S/T are attributes of the element, the rest are child elements.
// Fields known only to a locally decoded record keep their defaults.
Variable_Row Read_Variable(const pugi::xml_node &v, int number) {
    Variable_Row row;
    row.number = number;
    row.description = From_File_Text(v.attribute("Type").value());
    row.value = From_File_Text(v.attribute("Value").value());
    row.ust = v.attribute("UST").value();
    row.storage = Child_Number(v, "Storage_Number");
    row.tariff = Child_Number(v, "Tariff");
    row.subunit = Child_Number(v, "Unit");
    row.data_field = Child_Text(v, "Data_Field");
    row.function_field = Child_Text(v, "Function_Field");
    row.dif = Child_Text(v, "DIF");
    row.vif = Child_Text(v, "VIF");
    row.dife = Child_Text(v, "DIFE");
    row.vife = Child_Text(v, "VIFE");
    row.data = Child_Text(v, "DATA");
    return row;
}

void Print_Variables(std::ostream &out, const std::vector<Variable_Row> &all_variables, const Table_Options &options) {
    // The fillers go before the test for emptiness, so a device that sent nothing else gets the
    // "(no variables)" line unless options.all is set.
    const std::vector<Variable_Row> variables = Shown_Variables(all_variables, options.all);
    if (variables.empty()) {
        out << "    (no variables)\n";
        return;
    }
    std::vector<std::vector<std::string>> rows;
    for (const Variable_Row &v : variables)
        rows.push_back({Cell_Text(v.description.empty() ? "-" : v.description), Cell_Text(v.ust), Value_Cell(v.value)});
    // Where the columns do not fit: the description, then its U/S/T and value kept whole.
    const auto block = [&](std::ostream &o, size_t r, size_t width, size_t indent) {
        std::vector<Flow_Piece> pieces = Words_Of(rows[r][0], 0);
        pieces.push_back({rows[r][1], 2});
        pieces.push_back({rows[r][2], 2});
        for (const std::string &line : Flow(pieces, width, indent, indent + 2)) o << line << '\n';
    };
    // A value is never broken: where it does not fit beside its description, the rows become blocks.
    Print_Table(out, {{"Description", true}, {"U/S/T", false}, {"Value", false}}, rows, options.width, 4, block);
}

}  // namespace

// Looks up without inserting, as operator[] would; an absent attribute and an empty one both come
// back as an empty string.
std::string Scan_File_Node::Attribute(const std::string &name) const {
    const auto it = attributes.find(name);
    return it == attributes.end() ? std::string() : it->second;
}

bool Read_Scan_File(const std::string &path, const std::string &root_name, std::vector<Scan_File_Node> &nodes,
                    std::string &error) {
    // Cleared before anything can fail, so after a false return the caller holds no nodes of an
    // earlier read.
    nodes.clear();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    if (!parsed) {
        error = "cannot read the scan result file " + path + " (" + parsed.description() + ")";
        return false;
    }
    const pugi::xml_node root = doc.child(root_name.c_str());
    // Well-formed XML of another kind is turned away here, for example a file whose root belongs
    // to the other kind of scan. The right root without any Node is a success with an empty list.
    if (!root) {
        error = "the file " + path + " is not a scan result file (no element " + root_name + ")";
        return false;
    }
    for (const pugi::xml_node &n : root.children("Node")) {
        Scan_File_Node node;
        // Attributes are stored just as the parser gives them; only the variables' texts go
        // through From_File_Text.
        for (const pugi::xml_attribute &a : n.attributes()) node.attributes[a.name()] = a.value();
        // The number is the count so far plus one: with two variables stored, the next is 3.
        // Fillers are counted too, so numbers keep their place in the file when fillers are later
        // hidden.
        for (const pugi::xml_node &v : n.children("Variable"))
            node.variables.push_back(Read_Variable(v, static_cast<int>(node.variables.size()) + 1));
        nodes.push_back(std::move(node));
    }
    return true;
}

std::string Date_Time_Text(double days) {
    // Written as a negation so that NaN is refused as well. The upper bound is midnight of
    // 9999-12-31, which keeps the year at four digits; outside the range the text is empty.
    if (!(days > 1.0) || days > 2958465.0) return {};
    // Civil date from the day count (1899-12-30 is day 0): shift to days since 1970-01-01.
    const double whole = std::floor(days);
    // 25569 is 1970-01-01 in this count, and 719468 moves the origin to 1 March of year 0, so that
    // a leap day falls at the end of a counted year. For 45413 (2024-05-01) z is 739312.
    long long z = static_cast<long long>(whole) - 25569 + 719468;
    // An era is 400 years, or 146097 days, after which the calendar repeats. For z = 739312 the
    // era is 5 and 8827 days remain.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes out the leap days before dividing by 365: 8827 gives year 24 of the era, and then day
    // 61 counted from 1 March.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and 153 days make five of them. Day 61 gives mp = 2 and d = 1,
    // thus 1 May.
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the counted year that began the March before, so they need
    // one more.
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    long long seconds = std::llround((days - whole) * 86400.0);
    // Rounding can reach 86400 just before midnight. The date is already fixed by then, so the
    // time stays at 23:59:59 instead of showing 24:00:00.
    if (seconds >= 86400) seconds = 86399;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(y), static_cast<int>(m),
                  static_cast<int>(d), static_cast<int>(seconds / 3600), static_cast<int>((seconds % 3600) / 60),
                  static_cast<int>(seconds % 60));
    return text;
}

const char *const kTableLegend =
    "U/S/T: subunit, storage number and tariff of a record. The number after a manufacturer's three "
    "letters is the manufacturer code those letters are packed into (EN 13757-3).";

void Print_Legend(std::ostream &out, size_t width) {
    out << '\n';
    for (const std::string &line : Wrap_Text(kTableLegend, width)) out << line << '\n';
}

// As the default argument of both table functions this runs at each call, so the width is measured
// anew. key_hint stays false until the caller sets it.
Table_Options Table_Options::For_Stdout(bool all) {
    Table_Options options;
    options.width = Table_Width(stdout);
    options.all = all;
    return options;
}

// Returns copies in their old order with their numbers unchanged: if number 2 of three is a
// filler, 1 and 3 remain.
std::vector<Variable_Row> Shown_Variables(const std::vector<Variable_Row> &variables, bool all) {
    std::vector<Variable_Row> shown;
    for (const Variable_Row &v : variables)
        if (all || !v.Filler()) shown.push_back(v);
    return shown;
}

void Print_Wired_Table(std::ostream &out, const std::vector<Wired_Slave_Row> &slaves, const Table_Options &options) {
    if (slaves.empty()) {
        out << "No slave found.\n";
        return;
    }
    out << slaves.size() << (slaves.size() == 1 ? " slave" : " slaves") << " found:\n";
    for (size_t i = 0; i < slaves.size(); ++i) {
        const Wired_Slave_Row &s = slaves[i];
        std::string head = "Slave " + std::to_string(i + 1) + ": primary address " + std::to_string(s.primary) +
                           ", secondary address " + s.secondary;
        if (s.in_file)
            head += ", " + Manufacturer_Label(s.manufacturer, s.manufacturer_code) + ", version " +
                    std::to_string(s.version) + ", " + Medium_Label(s.medium);
        out << '\n';
        // The indent is taken off first: 80 columns leave 78 for the text. The test keeps the
        // unsigned subtraction from wrapping round and lets 0, no limit, stay 0.
        for (const std::string &line : Wrap_Text(Cell_Text(head), options.width > 2 ? options.width - 2 : 0))
            out << "  " << line << '\n';
        // A read-out that the library cut is told with its cause; a complete one is the rule.
        if (!s.diagnosis_code.empty() && s.diagnosis_code != "complete")
            for (const std::string &line :
                 Wrap_Text(Cell_Text(s.diagnosis_text), options.width > 4 ? options.width - 4 : 0))
                out << "    " << line << '\n';
        // Without an entry in the file the manufacturer, version and medium are left out of the
        // heading too, and this line stands in for the variables.
        if (s.in_file)
            Print_Variables(out, s.variables, options);
        else
            out << "    (not in the scan result file)\n";
    }
    Print_Legend(out, options.width);
}

std::string Meter_State_Word(const Wireless_Meter_Row &m) {
    struct Word {
        const char *code, *word;
    };
    static constexpr Word kWords[] = {
        {"decoded", "decoded"},           {"no_key", "no key"},
        {"key_pending", "key pending"},   {"wrong_key", "wrong key"},
        {"unsupported_layout", "layout"}, {"incomplete", "incomplete"},
    };
    // Without a diagnosis only the encrypted flag is left to judge by.
    if (m.diagnosis_code.empty()) return m.encrypted ? "not decoded" : "decoded";
    // Handled apart from the word list because it carries a number: security mode 7 becomes "mode
    // 7", and an unknown mode (-1) just "security".
    if (m.diagnosis_code == "unsupported_security")
        return m.security_mode >= 0 ? "mode " + std::to_string(m.security_mode) : "security";
    for (const Word &w : kWords)
        if (m.diagnosis_code == w.code) return w.word;
    // A code missing from the list is shown as it is, so a new diagnosis still appears.
    return m.diagnosis_code;
}

std::string Key_Option_Hint(const std::string &identification) {
    return "pass --key " + identification + "=KEY (32 hex digits) or --keys FILE";
}

namespace {

// The state column of the tables: the diagnosis word, whether the key was handed in, and the
// records decoded, counted as the library counts them (fillers included) where it says.
std::string State_Cell(const Wireless_Meter_Row &m, size_t shown, bool with_records = true) {
    std::string state = Meter_State_Word(m);
    // key_given counts only for a row without a diagnosis; otherwise key_taken decides, since a
    // key handed in need not have been taken.
    if (state == "decoded" && (m.key_taken || (m.diagnosis_code.empty() && m.key_given))) state += " with key";
    if (!with_records) return state;
    // With 5 records decoded, one a filler, the cell counts 5 although 4 are listed; `shown`
    // serves only where the library's count is unknown.
    const size_t records = m.records >= 0 ? static_cast<size_t>(m.records) : shown;
    if (!m.encrypted && records > 0) state += " (" + Count_Of(records, "record") + ")";
    return state;
}

// Under a meter of the final listing: the library's words when it is not simply decoded.
void Print_Meter_State(std::ostream &out, const Wireless_Meter_Row &m, const Table_Options &options) {
    std::string text;
    if (m.diagnosis_code.empty())
        text = m.encrypted ? "not decoded" : "";
    else if (m.diagnosis_code != "decoded")
        text = m.diagnosis_text;
    if (m.diagnosis_code == "no_key" && options.key_hint) text += "; " + Key_Option_Hint(m.identification);
    // A decoded meter leaves the text empty and gets no line at all.
    if (text.empty()) return;
    for (const std::string &line : Wrap_Text(Cell_Text(text), options.width > 4 ? options.width - 4 : 0))
        out << "    " << line << '\n';
}

// The columns and the cells of the meter tables, the live one and the final one.
const std::vector<Table_Column> &Meter_Columns() {
    static const std::vector<Table_Column> columns = {{"Meter"}, {"Man."}, {"Type", true},
                                                      {"RSSI"},  {"Tel."}, {"State", true}};
    return columns;
}

// The cells must stay in the order of Meter_Columns, six of them, since they are matched to the
// columns by position only.
std::vector<std::string> Meter_Cells(const Wireless_Meter_Row &m, const std::string &state) {
    return {Cell_Text(m.identification),
            Cell_Text(m.manufacturer),
            Cell_Text(Medium_Label(m.device_type)),
            m.has_rssi ? std::to_string(m.rssi) + " dBm" : std::string("-"),
            std::to_string(m.telegrams),
            Cell_Text(state)};
}

}  // namespace

std::vector<std::string> Wireless_Live_Rows(const std::vector<Wireless_Meter_Row> &meters, size_t width) {
    // The same layout as the final table: columns as wide as their texts, narrowed and
    // wrapped to the terminal, or one block per meter where even that does not fit.
    std::vector<std::vector<std::string>> rows;
    // The record count is switched off here, so the 0 passed for the shown records is never used.
    for (const Wireless_Meter_Row &m : meters) rows.push_back(Meter_Cells(m, State_Cell(m, 0, false)));
    return Table_Lines(Meter_Columns(), rows, width, 2);
}

void Print_Wireless_Table(std::ostream &out, const std::vector<Wireless_Meter_Row> &meters, bool with_variables,
                          const Table_Options &options) {
    if (meters.empty()) {
        out << "No meter heard.\n";
        return;
    }
    out << meters.size() << (meters.size() == 1 ? " meter" : " meters") << " heard:\n";
    std::vector<std::vector<std::string>> rows;
    for (const Wireless_Meter_Row &m : meters)
        rows.push_back(Meter_Cells(m, State_Cell(m, Shown_Variables(m.variables, options.all).size())));
    Print_Table(out, Meter_Columns(), rows, options.width, 2);
    // Without the variables the output ends at the table, and the legend is left out too.
    if (!with_variables) return;
    for (const Wireless_Meter_Row &m : meters) {
        std::string head = "Meter " + m.identification + " (" + m.manufacturer + ", version " +
                           std::to_string(m.version) + ", " + Medium_Label(m.device_type) + ")";
        if (m.Link_Differs()) head += ", sent by " + m.link_identification + " (" + m.link_manufacturer + ")";
        if (!m.last_heard.empty()) head += ", last heard " + m.last_heard;
        out << '\n';
        for (const std::string &line : Wrap_Text(Cell_Text(head), options.width > 2 ? options.width - 2 : 0))
            out << "  " << line << '\n';
        Print_Meter_State(out, m, options);
        // An encrypted meter has only its state line here, without the "(no variables)" text that
        // would suggest an empty telegram.
        if (!m.encrypted) Print_Variables(out, m.variables, options);
    }
    Print_Legend(out, options.width);
}

}  // namespace mbus_scan
