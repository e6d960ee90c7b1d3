// The text store of a variable record: every kind of text, in every slot, written in slot
// order and against it, read back every way a text reads, through growth to the heap, copy,
// move, vector growth, sort and clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "decode/common_wordings.h"
#include "decode/decode_stamp.h"
#include "decode/records.h"

namespace korvex {
namespace {

// What the types refuse, checked when compiling (tests/abi/record_text_refusals.cpp checks
// what must not compile at all).
static_assert(std::is_nothrow_move_constructible_v<TVariable_MBus> &&
              std::is_nothrow_move_assignable_v<TVariable_MBus>);
static_assert(!std::is_default_constructible_v<TText<0>> && !std::is_copy_constructible_v<TText<0>> &&
              !std::is_constructible_v<TRecordText, unsigned>);
static_assert(!std::is_convertible_v<std::string, TFixedWording> &&
              !std::is_convertible_v<const std::string &, TFixedWording>);
// On Linux the first text takes the 3 bytes of padding that end the numbers, and the store
// gets the rest of the record: 34 inline bytes today.
constexpr size_t Left =
    Record_Bytes - (sizeof(TVariable_MBus_Numbers) - 3) - Text_Count - record_layout::Store_Head_Bytes;
static_assert(sizeof(TVariable_MBus) == Record_Bytes &&
              TRecordTextStore::Inline_Bytes ==
                  (Left < record_layout::Wanted_Inline_Bytes ? Left : record_layout::Wanted_Inline_Bytes));

// The texts of a record in slot order.
static_assert(TRecordText::Slot_Count == 15, "a text came or went: list the record's texts below in slot order");
template <class Record>
auto Texts(Record &v) {
    using Text = std::conditional_t<std::is_const_v<Record>, const TRecordText, TRecordText>;
    // clang-format off
    return std::array<Text *, TRecordText::Slot_Count>{
        &v.DataFieldStr, &v.datagiorno, &v.tempo, &v.DIF, &v.descdim, &v.sterror, &v.DIFE, &v.VIF_ASCII, &v.VIFE,
        &v.totdati, &v.Desc_Type_Data, &v.ValueStr, &v.FunctionFieldStr, &v.Description, &v.icon};
    // clang-format on
}

// A wording of static storage too long for a length byte: referenced by its address.
constexpr auto Far_Chars = [] {
    std::array<char, 300> a{};
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<char>('A' + i % 26);
    return a;
}();
constexpr std::string_view Far_Wording(Far_Chars.data(), Far_Chars.size());

const uint8_t Bytes[] = {0x84, 0x10, 0x2B, 0x01, 0xFF, 0x00, 0x7F, 0xA5, 0x5A, 0x3C};

std::string Repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// One way of making a text: its kind and what it reads.
struct KindCase {
    const char *name;
    TTextKind kind;
    std::string shown;
    void (*set)(TRecordText &, TDecodeStamp *);
};

const std::vector<KindCase> &Kind_Cases() {
    static const std::vector<KindCase> cases = {
        {"empty", TTextKind::Empty, "", [](TRecordText &t, TDecodeStamp *) { t.clear(); }},
        {"chars", TTextKind::Chars, "12.5", [](TRecordText &t, TDecodeStamp *) { t = "12.5"; }},
        {"one char", TTextKind::Chars, "x", [](TRecordText &t, TDecodeStamp *) { t = std::string("x"); }},
        {"long chars", TTextKind::Long_Chars, std::string(300, 'L'),
         [](TRecordText &t, TDecodeStamp *) { t = std::string(300, 'L'); }},
        {"built in place", TTextKind::Chars, "kWh",
         [](TRecordText &t, TDecodeStamp *) { std::memcpy(t.Prepare(3), "kWh", 3); }},
        {"from a buffer", TTextKind::Chars, "305419.896",
         [](TRecordText &t, TDecodeStamp *) {
             char buffer[TRecordText::Buffer_Readable] = "305419.896";
             t.Assign_From_Buffer(buffer, 10);
         }},
        {"hex byte", TTextKind::Hex_Byte, "$8C", [](TRecordText &t, TDecodeStamp *) { t.Set_Hex_Byte(0x8C); }},
        {"hex chain", TTextKind::Hex_Chain, "$84 $10 $2B ",
         [](TRecordText &t, TDecodeStamp *) { t.Set_Hex_Chain(Bytes, 3); }},
        {"long hex chain", TTextKind::Long_Chars, Repeat("$A5 ", 300),
         [](TRecordText &t, TDecodeStamp *) {
             const std::vector<uint8_t> many(300, 0xA5);
             t.Set_Hex_Chain(many.data(), many.size());
         }},
        {"hex digits", TTextKind::Hex_Digits, "2B01FF007FA55A3C",
         [](TRecordText &t, TDecodeStamp *) { t.Set_Hex_Digits(Bytes + 2, 8); }},
        {"common wording", TTextKind::Common, "32 Bit Integer",
         [](TRecordText &t, TDecodeStamp *) { t.Set_Fixed(common_wordings::Find("32 Bit Integer")); }},
        {"common by number", TTextKind::Common, "Maximum value",
         [](TRecordText &t, TDecodeStamp *) { t.Set_Common(common_wordings::Number_Of("Maximum value")); }},
        {"near wording", TTextKind::Near, "Energy Wh",
         [](TRecordText &t, TDecodeStamp *) { t.Set_Fixed("Energy Wh"); }},
        {"far wording", TTextKind::Far, std::string(Far_Wording),
         [](TRecordText &t, TDecodeStamp *) { t.Set_Fixed(Far_Wording); }},
        {"stamp date", TTextKind::Stamp_Date, "03/14/26", [](TRecordText &t, TDecodeStamp *s) { t.Set_Stamp_Date(s); }},
        {"stamp time", TTextKind::Stamp_Time, "09:26:53", [](TRecordText &t, TDecodeStamp *s) { t.Set_Stamp_Time(s); }},
    };
    return cases;
}

// The kinds whose payloads are a byte or two: a record of them keeps its texts inside.
const std::vector<KindCase> &Short_Cases() {
    static const std::vector<KindCase> cases = [] {
        std::vector<KindCase> out;
        for (const KindCase &c : Kind_Cases())
            if (c.kind == TTextKind::Empty || c.kind == TTextKind::Hex_Byte || c.kind == TTextKind::Common ||
                c.kind == TTextKind::Stamp_Date || c.kind == TTextKind::Stamp_Time || c.shown.size() == 1)
                out.push_back(c);
        return out;
    }();
    return cases;
}

// A stamp the tests share; the records take references of their own.
struct Stamp {
    TDecodeStamp *stamp = TDecodeStamp::Create("03/14/26", "09:26:53");
    ~Stamp() { stamp->Release(); }
};

// What a text reads, every way it reads.
void Expect_Reads(const TRecordText &t, const std::string &shown, const std::string &where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(t.str(), shown);
    EXPECT_EQ(std::string(t), shown);
    EXPECT_EQ(t.size(), shown.size());
    EXPECT_EQ(t.length(), shown.size());
    EXPECT_EQ(t.empty(), shown.empty());
    EXPECT_TRUE(t == shown && t == std::string_view(shown) && t.Equals(shown));
    EXPECT_FALSE(t.Equals(shown + "?"));
    if (!shown.empty()) {
        EXPECT_FALSE(t.Equals(shown.substr(0, shown.size() - 1) + "?"));
    }
    bool each = true;
    for (size_t i = 0; i < shown.size(); ++i) each = each && t[i] == shown[i];
    EXPECT_TRUE(each) << "operator[]";
    EXPECT_EQ(t[shown.size()], '\0');
    std::string appended = "<";
    t.Append_To(appended);
    EXPECT_EQ(appended, "<" + shown);
    EXPECT_EQ("<" + t, "<" + shown);
    std::ostringstream out;
    out << t;
    EXPECT_EQ(out.str(), shown);
}

// The orders in which a record's texts are written: slot order (appending), against it
// (every text goes before the ones written already), and odd slots after even ones.
std::vector<unsigned> Write_Order(int order) {
    std::vector<unsigned> slots;
    for (unsigned s = 0; s < TRecordText::Slot_Count; ++s) slots.push_back(s);
    if (order == 1) std::reverse(slots.begin(), slots.end());
    if (order == 2) std::stable_partition(slots.begin(), slots.end(), [](unsigned s) { return s % 2 == 0; });
    return slots;
}

// How the records of a test are filled: from which cases, in which order.
struct Plan {
    const std::vector<KindCase> &cases;
    int order;
};
const Plan All_Kinds{Kind_Cases(), 0};

// Record `rotation` of a plan: slot s holds case (s + rotation), which over all the
// rotations puts every case in every slot.
const KindCase &Case_For(unsigned slot, size_t rotation, const Plan &plan) {
    return plan.cases[(slot + rotation) % plan.cases.size()];
}

void Fill(TVariable_MBus &v, size_t rotation, const Plan &plan, TDecodeStamp *stamp) {
    const auto texts = Texts(v);
    for (unsigned s : Write_Order(plan.order)) Case_For(s, rotation, plan).set(*texts[s], stamp);
}

void Expect_Record(const TVariable_MBus &v, size_t rotation, const Plan &plan, const std::string &where) {
    const auto texts = Texts(v);
    for (unsigned s = 0; s < TRecordText::Slot_Count; ++s) {
        const KindCase &c = Case_For(s, rotation, plan);
        const std::string at = where + ", slot " + std::to_string(s) + ", " + c.name;
        EXPECT_EQ(texts[s]->Slot(), s) << at;
        EXPECT_EQ(texts[s]->Kind(), c.kind) << at;
        Expect_Reads(*texts[s], c.shown, at);
    }
}

void Expect_Empty(const TVariable_MBus &v, const std::string &where) {
    for (const TRecordText *t : Texts(v)) Expect_Reads(*t, "", where + ", slot " + std::to_string(t->Slot()));
}

// The parameter: the write order (0..2), and with 3 added, short kinds only.
class RecordTextStore : public ::testing::TestWithParam<int> {
protected:
    const Plan plan{GetParam() < 3 ? Kind_Cases() : Short_Cases(), GetParam() % 3};
};
INSTANTIATE_TEST_SUITE_P(Plans, RecordTextStore, ::testing::Range(0, 6), [](const auto &info) {
    const int order = info.param % 3;
    return std::string(info.param < 3 ? "AllKinds" : "ShortKinds") + (order == 0   ? "InSlotOrder"
                                                                      : order == 1 ? "AgainstSlotOrder"
                                                                                   : "EvenThenOdd");
});

// Every kind in every slot reads back, whether the record had to move its texts to the
// heap or not, and a text rewritten with every other kind still leaves its neighbours.
TEST_P(RecordTextStore, EveryKindInEverySlotReadsBack) {
    Stamp stamp;
    for (size_t r = 0; r < plan.cases.size(); ++r) {
        TVariable_MBus v;
        Fill(v, r, plan, stamp.stamp);
        Expect_Record(v, r, plan, "rotation " + std::to_string(r));
        EXPECT_EQ(v.Text_Store().On_Heap(), &plan.cases != &Short_Cases()) << "rotation " << r;
    }
    TVariable_MBus v;
    Fill(v, 0, plan, stamp.stamp);
    const auto texts = Texts(v);
    for (unsigned s = 0; s < TRecordText::Slot_Count; ++s) {
        for (const KindCase &c : plan.cases) {
            c.set(*texts[s], stamp.stamp);
            Expect_Reads(*texts[s], c.shown, std::string("rewritten as ") + c.name);
        }
        Case_For(s, 0, plan).set(*texts[s], stamp.stamp);
    }
    Expect_Record(v, 0, plan, "after every rewrite");
}

// Short texts stay inside the record; one more long text moves them all to a heap block,
// and they read the same.
TEST_P(RecordTextStore, GrowingToTheHeapKeepsEveryText) {
    Stamp stamp;
    TVariable_MBus v;
    const auto texts = Texts(v);
    const std::vector<unsigned> order = Write_Order(plan.order);
    for (unsigned s : order) texts[s]->Set_Hex_Byte(static_cast<uint8_t>(s));
    EXPECT_FALSE(v.Text_Store().On_Heap());
    *texts[order.front()] = std::string(60, 'g');
    ASSERT_TRUE(v.Text_Store().On_Heap());
    for (unsigned s : order) {
        const char digit = "0123456789ABCDEF"[s];
        Expect_Reads(*texts[s], s == order.front() ? std::string(60, 'g') : std::string("$0") + digit, "grown");
    }
}

// A copy has the same texts and a store of its own; an assignment replaces every text of
// the record assigned to, whatever it held; neither changes the original.
TEST_P(RecordTextStore, CopiesAreEqualAndIndependent) {
    Stamp stamp;
    for (size_t r = 0; r < plan.cases.size(); ++r) {
        const std::string where = "rotation " + std::to_string(r);
        TVariable_MBus original;
        Fill(original, r, plan, stamp.stamp);
        original.dato_A = static_cast<int32_t>(r);
        TVariable_MBus copy(original);
        Expect_Record(copy, r, plan, where + ", copy");
        EXPECT_EQ(copy.dato_A, original.dato_A);
        EXPECT_NE(copy.Text_Store().Contents(), original.Text_Store().Contents());

        TVariable_MBus assigned;
        Fill(assigned, r + 1, plan, stamp.stamp);
        assigned = original;
        Expect_Record(assigned, r, plan, where + ", assigned");
        const TVariable_MBus &self = assigned;
        assigned = self;
        Expect_Record(assigned, r, plan, where + ", assigned to itself");

        for (TRecordText *t : Texts(copy)) *t = "changed";
        assigned.Clear_For_Reuse();
        Expect_Record(original, r, plan, where + ", original");
    }
}

// Text by text: any text assigned to any other, in the same record or another, reads the
// same (a text of the same record moves aside while the other makes room).
TEST(RecordTexts, AnyTextAssignsToAnyOther) {
    Stamp stamp;
    TVariable_MBus from, to;
    Fill(from, 0, All_Kinds, stamp.stamp);
    const auto source = Texts(from);
    for (unsigned s = 0; s < TRecordText::Slot_Count; ++s) {
        const KindCase &c = Case_For(s, 0, All_Kinds);
        for (TRecordText *target : Texts(to)) {
            *target = *source[s];
            Expect_Reads(*target, c.shown, std::string("other record, ") + c.name);
        }
        for (TRecordText *target : Texts(from)) {
            if (target == source[s]) continue;
            *target = *source[s];
            Expect_Reads(*target, c.shown, std::string("same record, ") + c.name);
            Case_For(target->Slot(), 0, All_Kinds).set(*target, stamp.stamp);
        }
    }
    Expect_Record(from, 0, All_Kinds, "source");
    from.tempo = from.ValueStr;  // the named texts too
    Expect_Reads(from.tempo, from.ValueStr.str(), "named");
}

// A move takes the store as it is: the heap block changes hands without a new one, the
// stamp goes along, and the record moved from is left empty and usable.
TEST_P(RecordTextStore, MovesTakeTheStoreAndLeaveAnEmptyRecord) {
    Stamp stamp;
    for (size_t r = 0; r < plan.cases.size(); ++r) {
        const std::string where = "rotation " + std::to_string(r);
        TVariable_MBus source;
        Fill(source, r, plan, stamp.stamp);
        source.nbyte = 7;
        const void *contents = source.Text_Store().Contents();
        const bool on_heap = source.Text_Store().On_Heap();

        TVariable_MBus moved(std::move(source));
        Expect_Record(moved, r, plan, where + ", moved");
        EXPECT_EQ(moved.nbyte, 7);
        if (on_heap) {
            EXPECT_EQ(moved.Text_Store().Contents(), contents) << where;
        }
        Expect_Empty(source, where + ", moved from");  // NOLINT(bugprone-use-after-move)
        EXPECT_FALSE(source.Text_Store().On_Heap());
        EXPECT_EQ(source.Text_Store().Stamp(), nullptr);
        Fill(source, r + 2, plan, stamp.stamp);
        Expect_Record(source, r + 2, plan, where + ", moved from and filled again");

        TVariable_MBus assigned;
        Fill(assigned, r + 1, plan, stamp.stamp);
        assigned = std::move(moved);
        Expect_Record(assigned, r, plan, where + ", move-assigned");
        if (on_heap) {
            EXPECT_EQ(assigned.Text_Store().Contents(), contents) << where;
        }
        Expect_Empty(moved, where + ", move-assigned from");  // NOLINT(bugprone-use-after-move)
    }
}

// Records by value in a vector: growing it moves them (their heap blocks stay where they
// were), sorting and swapping moves them about, and each keeps its texts.
TEST(RecordTexts, VectorGrowthSortAndSwapMoveRecords) {
    Stamp stamp;
    // Record i: rotation i of plan i % 6, every write order, inside the record or on the heap.
    const std::vector<Plan> plans = {{Kind_Cases(), 0},  {Kind_Cases(), 1},  {Kind_Cases(), 2},
                                     {Short_Cases(), 0}, {Short_Cases(), 1}, {Short_Cases(), 2}};
    const size_t count = 6 * Kind_Cases().size();
    std::vector<TVariable_MBus> records;
    std::vector<const void *> heap_contents;
    size_t inside = 0;
    for (size_t i = 0; i < count; ++i) {
        records.emplace_back();
        Fill(records.back(), i, plans[i % 6], stamp.stamp);
        records.back().dato_A = static_cast<int32_t>(i);
        const bool on_heap = records.back().Text_Store().On_Heap();
        heap_contents.push_back(on_heap ? records.back().Text_Store().Contents() : nullptr);
        inside += on_heap ? 0 : 1;
    }
    EXPECT_GT(inside, 0u);
    EXPECT_LT(inside, count);
    for (size_t i = 0; i < records.size(); ++i) {
        Expect_Record(records[i], i, plans[i % 6], "grown, record " + std::to_string(i));
        if (heap_contents[i] != nullptr) {
            EXPECT_EQ(records[i].Text_Store().Contents(), heap_contents[i]) << i;
        }
    }

    std::sort(records.begin(), records.end(),
              [](const TVariable_MBus &a, const TVariable_MBus &b) { return a.dato_A > b.dato_A; });
    std::swap(records.front(), records.back());
    for (const TVariable_MBus &v : records) {
        const auto i = static_cast<size_t>(v.dato_A);
        Expect_Record(v, i, plans[i % 6], "sorted, record " + std::to_string(i));
        if (heap_contents[i] != nullptr) {
            EXPECT_EQ(v.Text_Store().Contents(), heap_contents[i]) << i;
        }
    }
}

// Clear_For_Reuse empties every text and lets go of the stamp, keeps the heap block, and
// the record takes new texts as a new one would.
TEST_P(RecordTextStore, ClearEmptiesAndKeepsTheBlock) {
    Stamp stamp;
    for (size_t r = 0; r < plan.cases.size(); ++r) {
        const std::string where = "rotation " + std::to_string(r);
        TVariable_MBus v;
        Fill(v, r, plan, stamp.stamp);
        v.vifvalue = 3;
        const bool on_heap = v.Text_Store().On_Heap();
        const void *contents = v.Text_Store().Contents();
        v.Clear_For_Reuse();
        Expect_Empty(v, where + ", cleared");
        EXPECT_EQ(v.vifvalue, -1);
        EXPECT_EQ(v.Text_Store().Stamp(), nullptr);
        EXPECT_EQ(v.Text_Store().On_Heap(), on_heap);
        EXPECT_EQ(v.Text_Store().Contents(), contents);
        Fill(v, r + 1, plan, stamp.stamp);
        Expect_Record(v, r + 1, plan, where + ", filled again");
    }
}

// The setters of a named text, whose slot is known when compiling, and those of a
// TRecordText reference make the same text.
TEST(RecordTexts, NamedAndReferencedSettersAgree) {
    TVariable_MBus a, b;
    TRecordText &b_dif = b.DIF, &b_dife = b.DIFE, &b_totdati = b.totdati, &b_desc = b.Desc_Type_Data,
                &b_value = b.ValueStr, &b_function = b.FunctionFieldStr;
    a.DIF.Set_Hex_Byte(0x04);
    b_dif.Set_Hex_Byte(0x04);
    a.DIFE.Set_Hex_Chain(Bytes, 2, sizeof Bytes);
    b_dife.Set_Hex_Chain(Bytes, 2);
    a.totdati.Set_Hex_Digits(Bytes, 4, sizeof Bytes);
    b_totdati.Set_Hex_Digits(Bytes, 4);
    a.Desc_Type_Data.Set_Table_Wording(TFixedWording::Kept_For_Program("Volume m3"));
    b_desc.Set_Fixed("Volume m3");
    char buffer[TRecordText::Buffer_Readable] = "1.5";
    a.ValueStr.Assign_From_Buffer(buffer, 3);
    b_value.Assign_From_Buffer(buffer, 3);
    a.FunctionFieldStr.Set_Fixed(common_wordings::Find("Minimum value"));
    b_function.Set_Common(common_wordings::Number_Of("Minimum value"));
    const auto ta = Texts(a), tb = Texts(b);
    for (unsigned s = 0; s < TRecordText::Slot_Count; ++s) {
        EXPECT_EQ(ta[s]->Kind(), tb[s]->Kind()) << s;
        EXPECT_TRUE(*ta[s] == *tb[s]) << s;
    }
    EXPECT_EQ(a.totdati, "84102B01");
    EXPECT_EQ(a.Text_Store().On_Heap(), b.Text_Store().On_Heap());
}

// A record of another stamp's texts copies their characters: a record shows one stamp.
TEST(RecordTexts, ASecondStampIsCopied) {
    Stamp first, second;
    TDecodeStamp *other = TDecodeStamp::Create("01/01/27", "00:00:01");
    TVariable_MBus v;
    v.datagiorno.Set_Stamp_Date(first.stamp);
    v.tempo.Set_Stamp_Time(other);
    other->Release();
    EXPECT_EQ(v.datagiorno.Kind(), TTextKind::Stamp_Date);
    EXPECT_EQ(v.tempo.Kind(), TTextKind::Chars);
    EXPECT_EQ(v.tempo, "00:00:01");
    EXPECT_EQ(v.Text_Store().Stamp(), first.stamp);
    v.datagiorno.clear();
    v.tempo.Set_Stamp_Time(second.stamp);  // no text shows the first any more
    EXPECT_EQ(v.tempo.Kind(), TTextKind::Stamp_Time);
    EXPECT_EQ(v.Text_Store().Stamp(), second.stamp);
}

}  // namespace
}  // namespace korvex
