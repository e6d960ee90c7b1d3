// The layout of a variable record (TVariable_MBus, decode/records.h): its numbers, its
// texts, the store their contents share, and the bytes each part takes. Data and
// declarations only, and nothing included but <cstddef> and <cstdint>, so that the layout
// also compiles for an ABI we do not build for: a CTest compiles this header for 64-bit
// MSVC (tests/abi/record_layout_msvc.cpp), where the record must fit the same 128 bytes.
// What the texts do is in decode/record_text.h; the names of the fields are explained in
// the glossary of decode/records.h.
//
// How a text finds its record, legally and for free: each text is the only member of a
// holder of its own, a small struct named after it (Text_ValueStr holds ValueStr), and the
// record derives from every holder. A standard-layout struct and its first member are one
// address that the language lets us convert between, and a holder is a base of the
// record, from which a static_cast leads to the record; both steps are compile-time
// constants. So no text reaches another member by address arithmetic, and the order in
// which the compiler lays out the parts does not matter. A text cannot be made anywhere
// but in a record: only the record's own base can construct one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvex {

// The numbers and flags of a data record (EN 13757-3), with their creation values.
// Widest first, so that they have no padding but at their end.
struct TVariable_MBus_Numbers {
    int64_t storage_number = 0;      // storage number: DIF bit 6, then each DIFE's low nibble
    void *Node = nullptr;            // tree-view node of a user interface; always null here
    int32_t dato_A = 0;              // data bytes 0..3 as a little-endian number
    int32_t dato_B = 0;              // data bytes 4..7 likewise
    int32_t nbyte = 0;               // number of data bytes the data field announces
    int32_t numdife = 0;             // number of DIFEs
    int32_t numvife = 0;             // number of VIFEs
    int32_t vifvalue = -1;           // code that selects the value information, -1 for none
    int32_t PrinVIFE = 0;            // first VIFE byte, 0 without VIFE
    int32_t numdato = 0;             // never filled
    int32_t Type_Data_Vife = 0;      // value type code of the extension tables or VIFE chain, 0 for none
    uint16_t function_fild = 0;      // function field: DIF bits 4-5 (0 instantaneous .. 3 error state)
    uint16_t tarif = 0;              // tariff: bits 4-5 of each DIFE
    uint16_t device = 0;             // subunit: bit 6 of each DIFE
    uint16_t type_data = 0;          // value type code of the VIF, 65535 for none
    uint16_t scale = 0;              // never filled
    uint8_t dimension = 0;           // data field: low nibble of the DIF
    uint8_t casovif = 0;             // VIF class (vif_class in records.h)
    uint8_t VIF = 0;                 // the VIF byte
    bool errata = false;             // the data cannot be interpreted
    bool Enable = true;              // selected for the gateway configuration file
    bool Real_Wireless_Var = false;  // false only for a wireless idle-filler entry
    bool Is_BCD = false;             // fixed-length BCD data field (9..12, 14)
};

// ---- the texts --------------------------------------------------------------------------------

class TDecodeStamp;
template <unsigned N>
class TText;  // a text of slot N: decode/record_text.h

// The holders of the texts, one each. A holder holds its text and nothing else.
// clang-format off
template <class T> struct Text_DataFieldStr { T DataFieldStr; };          // data field coding, first wording
template <class T> struct Text_datagiorno { T datagiorno; };              // decode date, host's short date format
template <class T> struct Text_tempo { T tempo; };                        // decode time, host's long time format
template <class T> struct Text_DIF { T DIF; };                            // the DIF as "$hh"
template <class T> struct Text_descdim { T descdim; };                    // data field coding, second wording
template <class T> struct Text_sterror { T sterror; };                    // error text that goes with errata
template <class T> struct Text_DIFE { T DIFE; };                          // DIFE bytes as "$hh " each
template <class T> struct Text_VIF_ASCII { T VIF_ASCII; };                // unit of a plain-text VIF, last byte sent first
template <class T> struct Text_VIFE { T VIFE; };                          // VIFE bytes as "$hh " each
template <class T> struct Text_totdati { T totdati; };                    // data bytes as hex digits, in the order received
template <class T> struct Text_Desc_Type_Data { T Desc_Type_Data; };      // description: quantity, unit, VIFE remarks
template <class T> struct Text_ValueStr { T ValueStr; };                  // the value as text
template <class T> struct Text_FunctionFieldStr { T FunctionFieldStr; };  // function field text
template <class T> struct Text_Description { T Description; };            // never filled
template <class T> struct Text_icon { T icon; };                          // never filled
// clang-format on

template <template <class> class... Holder>
struct TText_List {};

// The texts of a variable record; a text's slot is its place in this list. The list
// follows the order in which the data block parser writes the texts, because a record
// being decoded then only ever appends to its store; the parser checks that order
// against its steps (data_block_parser.cpp). The order decides nothing else: what a
// record holds and shows is the same for any order.
using TVariable_MBus_Text_List =
    TText_List<Text_DataFieldStr, Text_datagiorno, Text_tempo, Text_DIF, Text_descdim, Text_sterror, Text_DIFE,
               Text_VIF_ASCII, Text_VIFE, Text_totdati, Text_Desc_Type_Data, Text_ValueStr, Text_FunctionFieldStr,
               Text_Description, Text_icon>;

// The bytes of a record, on every target: two cache lines.
inline constexpr size_t Record_Bytes = 128;

template <template <unsigned> class Text>
class TVariable_MBus_Layout;

namespace record_layout {

template <template <class> class A, template <class> class B>
struct Same_Holder {
    static constexpr bool value = false;
};
template <template <class> class A>
struct Same_Holder<A, A> {
    static constexpr bool value = true;
};

template <class List>
struct Count;
template <template <class> class... Holder>
struct Count<TText_List<Holder...>> {
    static constexpr unsigned value = sizeof...(Holder);
};

// The holder of slot Slot: Holder_At<Slot, List>::Of<T> is that holder with a T in it.
template <unsigned Slot, template <class> class... Holder>
struct Holder_At_;
template <template <class> class First, template <class> class... Rest>
struct Holder_At_<0, First, Rest...> {
    template <class T>
    using Of = First<T>;
};
template <unsigned Slot, template <class> class First, template <class> class... Rest>
struct Holder_At_<Slot, First, Rest...> : Holder_At_<Slot - 1, Rest...> {};
template <unsigned Slot, class List>
struct Holder_At;
template <unsigned Slot, template <class> class... Holder>
struct Holder_At<Slot, TText_List<Holder...>> : Holder_At_<Slot, Holder...> {};

// The slots 0 .. N-1.
template <unsigned... Slot>
struct Slot_List {};
template <unsigned N, unsigned... Slot>
struct Make_Slots : Make_Slots<N - 1, N - 1, Slot...> {};
template <unsigned... Slot>
struct Make_Slots<0, Slot...> {
    using type = Slot_List<Slot...>;
};

template <template <class> class Holder, template <class> class... All>
constexpr unsigned Times_Listed() {
    return (0u + ... + (Same_Holder<Holder, All>::value ? 1u : 0u));
}

// Every holder of the list, each holding a Text<its slot>: one base per holder.
template <template <unsigned> class Text, class Slots, template <class> class... Holder>
class Holders;
template <template <unsigned> class Text, unsigned... Slot, template <class> class... Holder>
class Holders<Text, Slot_List<Slot...>, Holder...> : public Holder<Text<Slot>>... {
    static_assert(((Times_Listed<Holder, Holder...>() == 1) && ...),
                  "a text holder is listed twice in TVariable_MBus_Text_List (decode/record_layout.h): "
                  "list each text once");
    static_assert(((sizeof(Holder<Text<Slot>>) == 1 && __is_standard_layout(Holder<Text<Slot>>)) && ...),
                  "a text holder (decode/record_layout.h) must hold its text and nothing else: "
                  "template <class T> struct Text_Name { T Name; };");
    template <template <unsigned> class>
    friend class korvex::TVariable_MBus_Layout;
    Holders() noexcept : Holder<Text<Slot>>{Text<Slot>{}}... {}
};

template <template <unsigned> class Text, class List>
struct Texts_Of;
template <template <unsigned> class Text, template <class> class... Holder>
struct Texts_Of<Text, TText_List<Holder...>> {
    using type = Holders<Text, typename Make_Slots<sizeof...(Holder)>::type, Holder...>;
};

// What the layout is worked out with: a text is one byte, the same as TText.
template <unsigned Slot>
struct TText_Stand_In {
    uint8_t bits;
};

}  // namespace record_layout

// The texts of a record, each in its holder.
template <template <unsigned> class Text>
using TVariable_MBus_Texts = typename record_layout::Texts_Of<Text, TVariable_MBus_Text_List>::type;

inline constexpr unsigned Text_Count = record_layout::Count<TVariable_MBus_Text_List>::value;
static_assert(Text_Count <= 16,
              "a variable record has at most sixteen texts: a text keeps its slot in four bits of its byte "
              "(TRecordText, decode/record_text.h). Take a text out of TVariable_MBus_Text_List, or widen that "
              "byte and measure bench WirelessMemory again");

// ---- the store ------------------------------------------------------------------------------

namespace record_layout {

// The store's bytes before its inline contents: a stamp pointer, the bytes used, the end slot.
inline constexpr size_t Store_Head_Bytes = sizeof(void *) + 2;

// The record with a store of Inline inline bytes, for its size.
template <size_t Inline>
struct Store_Stand_In {
    unsigned char bytes[Store_Head_Bytes + Inline];
};
template <size_t Inline>
struct Record_Stand_In : TVariable_MBus_Numbers, TVariable_MBus_Texts<TText_Stand_In>, Store_Stand_In<Inline> {};

// The most inline bytes that leave the record within Record_Bytes.
template <size_t Inline>
constexpr size_t Room_From() {
    if constexpr (sizeof(Record_Stand_In<Inline + 1>) <= Record_Bytes)
        return Room_From<Inline + 1>();
    else
        return Inline;
}

// The inline bytes the store is tuned for: with them a wired corpus record or a radio
// meter's record rarely needs a heap block (bench WirelessMemory).
inline constexpr size_t Wanted_Inline_Bytes = 34;
// Below this many, the usual decoded record no longer fits inside the record.
inline constexpr size_t Least_Inline_Bytes = 30;

inline constexpr size_t Room = sizeof(Record_Stand_In<0>) <= Record_Bytes ? Room_From<0>() : 0;

}  // namespace record_layout

class TRecordText;
enum class TTextKind : uint8_t;  // decode/record_text.h

// The contents of a record's texts, one after another in slot order: inside the record, or
// in a heap block of the record's own once they need more; and the decode stamp its date
// and time texts show. The data is here; what the store does is in decode/record_text.h.
class TRecordTextStore {
public:
    // What the texts leave of the record's 128 bytes, up to the bytes wanted: 34 where the
    // first text takes the tail padding of the numbers (the Itanium C++ ABI of Linux and
    // MinGW), 31 on 64-bit MSVC, which never reuses tail padding.
    static constexpr size_t Inline_Bytes = record_layout::Room < record_layout::Wanted_Inline_Bytes
                                               ? record_layout::Room
                                               : record_layout::Wanted_Inline_Bytes;
    static_assert(Inline_Bytes >= record_layout::Least_Inline_Bytes,
                  "the texts of TVariable_MBus leave too few of its 128 bytes to the text store, so that most "
                  "decoded records would need a heap block. Take a text out of TVariable_MBus_Text_List "
                  "(decode/record_layout.h), or raise Record_Bytes by 8 and measure bench WirelessMemory "
                  "(at most 2,000 bytes per radio meter) and scripts/bench-instructions again");

    TRecordTextStore(const TRecordTextStore &) = delete;
    TRecordTextStore &operator=(const TRecordTextStore &) = delete;

    // The decode stamp the date and time texts show, or null.
    TDecodeStamp *Stamp() const noexcept;
    // True when the contents have moved to a heap block (for tests and benchmarks).
    bool On_Heap() const noexcept { return (state_ & Heap_Flag) != 0; }
    // Where the contents begin: inside the record, or the heap block.
    const void *Contents() const noexcept;

private:
    friend class TRecordText;
    template <unsigned>
    friend class TText;
    template <template <unsigned> class>
    friend class TVariable_MBus_Layout;
    friend struct TVariable_MBus;

    static constexpr uint8_t Heap_Flag = 0x80;

    struct Heap_Block {
        uint32_t used;
        uint32_t capacity;
        unsigned char *Bytes() noexcept;  // the capacity bytes that follow
    };

    TRecordTextStore() noexcept = default;
    ~TRecordTextStore();

    // Every text empty; a heap block is kept for the next texts.
    void Clear() noexcept;
    // This record's texts become copies of the other record's.
    void Copy_From(const TRecordTextStore &other);
    // This record, whose texts are empty, takes the other record's texts, heap block and
    // stamp; the other record's texts are left empty, in its own bytes.
    void Take_From(TRecordTextStore &other) noexcept;
    // Frees the heap block and lets go of the stamp; the texts must be emptied after it.
    void Release() noexcept;
    void Free_Block() noexcept;

    Heap_Block *Block() const noexcept;
    void Set_Block(Heap_Block *block) noexcept;
    unsigned char *Base() noexcept;
    const unsigned char *Base() const noexcept;
    size_t Used() const noexcept;
    void Set_Used(size_t used) noexcept;
    void Set_Stamp(TDecodeStamp *stamp) noexcept;

    static size_t Payload_Size(TTextKind kind, const unsigned char *payload) noexcept;
    // Where slot's payload begins.
    size_t Offset_Of(unsigned slot) const noexcept;
    // Makes slot's payload size bytes long (its old content is dropped), sets its kind and
    // returns where to write the payload. A record being decoded gets its texts in slot
    // order, so the payload usually goes at the end of the inline bytes.
    unsigned char *Put(TRecordText &text, unsigned slot, TTextKind kind, size_t size);
    unsigned char *Replace(TRecordText &text, TTextKind kind, size_t size);
    void Grow(size_t needed);
    // Sets text to a stamp kind; false when another text already shows a different stamp.
    bool Use_Stamp(TRecordText &text, TTextKind kind, TDecodeStamp *stamp);

    unsigned char stamp_[sizeof(void *)] = {};  // TDecodeStamp *, or null
    uint8_t state_ = 0;                         // Heap_Flag, or the inline bytes used
    uint8_t end_slot_ = 0;                      // one past the last slot with a payload
    unsigned char bytes_[Inline_Bytes];         // payloads, or the heap block's address
};

static_assert(sizeof(TRecordTextStore) == record_layout::Store_Head_Bytes + TRecordTextStore::Inline_Bytes &&
              alignof(TRecordTextStore) == 1);

// ---- the record ---------------------------------------------------------------------------------

// The data of a variable record: the numbers, the texts (Text is TText; the layout is
// worked out with a one-byte stand-in) and the store. TVariable_MBus adds the behaviour.
template <template <unsigned> class Text>
class TVariable_MBus_Layout : public TVariable_MBus_Numbers,
                              public TVariable_MBus_Texts<Text>,
                              protected TRecordTextStore {
protected:
    TVariable_MBus_Layout() noexcept = default;
    explicit TVariable_MBus_Layout(const TVariable_MBus_Numbers &numbers) noexcept : TVariable_MBus_Numbers(numbers) {}

private:
    friend class TRecordText;
    template <unsigned>
    friend class TText;
    friend class TRecordTextStore;
};

static_assert(sizeof(TVariable_MBus_Layout<record_layout::TText_Stand_In>) <= Record_Bytes &&
              sizeof(TVariable_MBus_Layout<record_layout::TText_Stand_In>) ==
                  sizeof(record_layout::Record_Stand_In<TRecordTextStore::Inline_Bytes>));

}  // namespace korvex
