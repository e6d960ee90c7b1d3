// What the decoder fuzz targets do with every record the decoder made: read each of its
// fifteen texts back (str(), size(), empty(), the comparisons with strings, Append_To,
// the stream), and copy the record (a copy, then a move, which hands the copy's store
// over), which must equal it field by field; the first records of a list are also
// assigned over other records, assigned text by text and emptied for reuse. The decoder
// fuzzes the write side of the text store; this is its read side. Any disagreement aborts.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>

#include "decode/records.h"

namespace fuzz_records {

inline void Require(bool ok) {
    if (!ok) std::abort();
}

// The fifteen texts of a record, in slot order.
template <class Record, class F>
void For_Each_Text(Record &r, F f) {
    f(r.DataFieldStr);
    f(r.datagiorno);
    f(r.tempo);
    f(r.DIF);
    f(r.descdim);
    f(r.sterror);
    f(r.DIFE);
    f(r.VIF_ASCII);
    f(r.VIFE);
    f(r.totdati);
    f(r.Desc_Type_Data);
    f(r.ValueStr);
    f(r.FunctionFieldStr);
    f(r.Description);
    f(r.icon);
}

// The buffers a pass reuses: a fresh stream per text would cost more than the read itself.
struct Scratch {
    std::string appended;
    std::ostringstream stream;
};

// Each read walks the store to the text and writes it out, so each way is taken once;
// the inline ones (length(), empty()) cost nothing.
inline void Read_Text(const korvex::TRecordText &t, Scratch &scratch) {
    const std::string s = t.str();
    Require(t.size() == s.size() && t.length() == s.size() && t.empty() == s.empty());
    Require(t == s);
    scratch.appended.assign(1, '<');
    t.Append_To(scratch.appended);
    Require(scratch.appended.size() == s.size() + 1 && scratch.appended.compare(1, s.size(), s) == 0);
    scratch.appended += 'x';  // one character more: not equal
    Require(!t.Equals(std::string_view(scratch.appended).substr(1)));
    scratch.stream.str(std::string());
    scratch.stream << t;
    Require(scratch.stream.str() == s);
}

inline void Require_Same_Numbers(const korvex::TVariable_MBus_Numbers &a, const korvex::TVariable_MBus_Numbers &b) {
    Require(a.storage_number == b.storage_number && a.Node == b.Node && a.dato_A == b.dato_A &&
            a.dato_B == b.dato_B && a.nbyte == b.nbyte && a.numdife == b.numdife && a.numvife == b.numvife &&
            a.vifvalue == b.vifvalue && a.PrinVIFE == b.PrinVIFE && a.numdato == b.numdato &&
            a.Type_Data_Vife == b.Type_Data_Vife && a.function_fild == b.function_fild && a.tarif == b.tarif &&
            a.device == b.device && a.type_data == b.type_data && a.scale == b.scale &&
            a.dimension == b.dimension && a.casovif == b.casovif && a.VIF == b.VIF && a.errata == b.errata &&
            a.Enable == b.Enable && a.Real_Wireless_Var == b.Real_Wireless_Var && a.Is_BCD == b.Is_BCD);
}

// Every text of a equals the one of the same slot of b, as texts and as strings.
inline void Require_Same_Texts(const korvex::TVariable_MBus &a, const korvex::TVariable_MBus &b) {
    const korvex::TRecordText *texts_b[korvex::TRecordText::Slot_Count];
    unsigned n = 0;
    For_Each_Text(b, [&](const korvex::TRecordText &t) { texts_b[n++] = &t; });
    n = 0;
    For_Each_Text(a, [&](const korvex::TRecordText &t) {
        const korvex::TRecordText &u = *texts_b[n++];
        Require(t == u);
        Require(t.size() == u.size());
    });
}

inline void Require_Same(const korvex::TVariable_MBus &a, const korvex::TVariable_MBus &b) {
    Require_Same_Numbers(a, b);
    Require_Same_Texts(a, b);
}

// A copy of the record and a move of the copy (its store handed over) equal it field by
// field. The heavier ways, for the first records of a list only (they cost more than the
// decoding): an assignment over a record that holds other texts (other: the next record
// of the list), text by text assignment last slot first (every text but the first goes
// in before texts that precede it in the store), and a record emptied for reuse.
inline void Read_Record(const korvex::TVariable_MBus &r, const korvex::TVariable_MBus &other, bool heavy,
                        Scratch &scratch) {
    For_Each_Text(r, [&](const korvex::TRecordText &t) { Read_Text(t, scratch); });

    korvex::TVariable_MBus copy(r);
    korvex::TVariable_MBus moved(std::move(copy));
    Require_Same(moved, r);
    if (!heavy) return;

    korvex::TVariable_MBus assigned(other);
    assigned = r;
    Require_Same(assigned, r);
    const korvex::TVariable_MBus &self = assigned;
    assigned = self;  // assignment to itself leaves the record as it is
    Require_Same(assigned, r);

    korvex::TVariable_MBus by_text(other);
    static_cast<korvex::TVariable_MBus_Numbers &>(by_text) = r;
    const korvex::TRecordText *from[korvex::TRecordText::Slot_Count];
    korvex::TRecordText *to[korvex::TRecordText::Slot_Count];
    unsigned n = 0;
    For_Each_Text(r, [&](const korvex::TRecordText &t) { from[n++] = &t; });
    n = 0;
    For_Each_Text(by_text, [&](korvex::TRecordText &t) { to[n++] = &t; });
    for (unsigned i = korvex::TRecordText::Slot_Count; i-- > 0;) *to[i] = *from[i];
    Require_Same(by_text, r);

    by_text.Clear_For_Reuse();
    For_Each_Text(by_text, [](const korvex::TRecordText &t) { Require(t.empty() && t.size() == 0 && t == ""); });
    by_text = r;
    Require_Same(by_text, r);
}

// Every record of the list; the heavier copies for its first Heavy_Records records.
constexpr size_t Heavy_Records = 4;

inline void Read_List(const korvex::TVariableList &list) {
    static Scratch scratch;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i]) continue;
        const auto &next = list[(i + 1) % list.size()];
        Read_Record(*list[i], next ? *next : *list[i], i < Heavy_Records, scratch);
    }
}

}  // namespace fuzz_records
