// The texts of a variable record. A record has fifteen texts, and a radio meter keeps a
// dozen records for as long as it is heard, so the texts are stored compactly:
//   - each text is one byte: its slot in the record (high nibble) and the kind of its
//     content (low nibble);
//   - the content of every text lives in the record's text store (TRecordTextStore,
//     decode/record_layout.h), one after another in slot order: 34 bytes inside the
//     record, or a heap block of the record's own once they need more;
//   - what a text shows is kept in the form it was made from, and written out when read:
//       Chars        the characters themselves;
//       Hex_Byte     one byte, shown as "$hh" (the DIF);
//       Hex_Chain    bytes, shown as "$hh " each (DIFE and VIFE chains);
//       Hex_Digits   bytes, shown as two hex digits each (the data bytes);
//       Common       a wording of the data field and function field tables, by its number;
//       Near, Far    any other wording that lives as long as the program, referenced, not
//                    copied (Near as a 32-bit distance from the common wordings, Far as a
//                    pointer);
//       Stamp_Date, Stamp_Time   the decode date or time, kept once for all the records
//                    decoded in the same second (TDecodeStamp).
// A text reads like a string: str(), size(), empty(), [], comparison with strings and
// other texts, conversion to std::string. Characters are Latin-1, as in Text.
//
// A text is only ever a member of a record, and finds the record's store through its
// holder (decode/record_layout.h explains how). A text of the record's own type TText<N>
// knows its slot when compiling, which is what the parser writes through; a reference to
// the common base TRecordText finds it from its byte. A text cannot be copied out of its
// record; assigning one text to another copies the content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "decode/common_wordings.h"
#include "decode/decode_stamp.h"
#include "decode/record_layout.h"

namespace korvex {

// A wording of static storage duration other than a common one is kept as its distance
// from the common wordings, which lie among the other table wordings of the library.
inline intptr_t Distance_From_Common_Wordings(const char *wording) noexcept {
    return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(wording) -
                                 reinterpret_cast<uintptr_t>(common_wordings::Pool.chars));
}
inline const char *At_Distance_From_Common_Wordings(int32_t distance) noexcept {
    // The distance was taken between two addresses; it gives back the address.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(common_wordings::Pool.chars) +
                                          static_cast<uintptr_t>(static_cast<intptr_t>(distance)));
}

enum class TTextKind : uint8_t {
    Empty,
    Chars,       // payload: length (1 byte), characters
    Long_Chars,  // payload: length (4 bytes), characters
    Hex_Byte,    // payload: the byte
    Hex_Chain,   // payload: count (1 byte), bytes
    Hex_Digits,  // payload: count (1 byte), bytes
    Common,      // payload: number of the common wording (1 byte)
    Near,        // payload: length (1 byte), distance of the wording from the common wordings (4 bytes)
    Far,         // payload: length (4 bytes), pointer
    Stamp_Date,  // no payload: the store's stamp
    Stamp_Time,  // no payload: the store's stamp
};

// A wording that lives as long as the program, which a text references instead of
// copying: a string literal, or a constant of static storage duration (a constexpr table
// row, a common wording). The constructors run when compiling, so a std::string, a
// temporary or a view of either does not compile; a wording made while the program runs
// and kept to its end (a composed description) says so with Kept_For_Program.
class TFixedWording {
public:
    consteval TFixedWording(const char *literal) noexcept : view_(literal) {}         // NOLINT: a literal converts
    consteval TFixedWording(std::string_view constant) noexcept : view_(constant) {}  // NOLINT: so does a constant
    static constexpr TFixedWording Kept_For_Program(std::string_view wording) noexcept {
        return TFixedWording(wording, Lasting{});
    }
    constexpr std::string_view View() const noexcept { return view_; }

private:
    struct Lasting {};
    constexpr TFixedWording(std::string_view wording, Lasting) noexcept : view_(wording) {}
    std::string_view view_;
};

// The common base of the texts of a record: what a TRecordText reference reads and writes.
class TRecordText {
public:
    static constexpr unsigned Slot_Count = Text_Count;

    TRecordText(const TRecordText &) = delete;
    TRecordText &operator=(const TRecordText &other);
    TRecordText &operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    TRecordText &operator=(const char *text) {
        Assign(std::string_view(text));
        return *this;
    }
    TRecordText &operator=(const std::string &text) {
        Assign(std::string_view(text));
        return *this;
    }

    // ---- writing
    // Copies the characters in.
    void Assign(std::string_view text) { Assign_(Store(), text); }
    // A wording that lives as long as the program: only referenced, never copied.
    void Set_Fixed(TFixedWording wording) { Set_Fixed_(Store(), Slot(), wording.View()); }
    // A common wording by its number (common_wordings::Number_Of).
    void Set_Common(uint8_t number) { Set_Common_(Store(), Slot(), number); }
    // Makes the text length characters long and returns where to write them: a text built
    // in place, without a temporary string. The pointer is good until the next change to
    // one of the record's texts.
    char *Prepare(size_t length) { return Prepare_(Store(), Slot(), length); }
    // Assign for characters in a buffer with at least Buffer_Readable readable bytes: a
    // short text is taken in with one fixed-size copy when the store has room for it.
    static constexpr size_t Buffer_Readable = 16;
    void Assign_From_Buffer(const char *buffer, size_t length) { Assign_From_Buffer_(Store(), Slot(), buffer, length); }
    // "$hh" of a byte; "$hh " for each of count bytes; two hex digits for each of count bytes.
    void Set_Hex_Byte(uint8_t byte) { Set_Hex_Byte_(Store(), Slot(), byte); }
    void Set_Hex_Chain(const uint8_t *bytes, size_t count) {
        Set_Bytes_(Store(), Slot(), TTextKind::Hex_Chain, bytes, count, count);
    }
    void Set_Hex_Digits(const uint8_t *bytes, size_t count) {
        Set_Bytes_(Store(), Slot(), TTextKind::Hex_Digits, bytes, count, count);
    }
    // The date or the time of a decode stamp; without a stamp, or for an empty text of
    // it, the text is empty.
    void Set_Stamp_Date(TDecodeStamp *stamp) { Set_Stamp_(Store(), Slot(), TTextKind::Stamp_Date, stamp); }
    void Set_Stamp_Time(TDecodeStamp *stamp) { Set_Stamp_(Store(), Slot(), TTextKind::Stamp_Time, stamp); }
    void clear() {
        if (Kind() != TTextKind::Empty) Store().Replace(*this, TTextKind::Empty, 0);
    }

    // ---- reading
    size_t size() const noexcept;
    size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return Kind() == TTextKind::Empty; }
    std::string str() const;
    // Appends the text to out.
    void Append_To(std::string &out) const;
    operator std::string() const { return str(); }  // NOLINT: reads like a string
    // The character at i, worked out alone; '\0' from size() on.
    char operator[](size_t i) const noexcept;
    bool Equals(std::string_view text) const noexcept;
    // True when the text is a referenced wording.
    bool Is_Fixed() const noexcept {
        const TTextKind k = Kind();
        return k == TTextKind::Common || k == TTextKind::Near || k == TTextKind::Far;
    }
    TTextKind Kind() const noexcept { return static_cast<TTextKind>(bits_ & 0x0F); }
    unsigned Slot() const noexcept { return bits_ >> 4; }

    friend bool operator==(const TRecordText &a, const TRecordText &b);
    friend bool operator==(const TRecordText &a, std::string_view b) { return a.Equals(b); }
    friend bool operator==(const TRecordText &a, const char *b) { return a.Equals(b); }
    friend bool operator==(const TRecordText &a, const std::string &b) { return a.Equals(b); }
    friend std::string operator+(const std::string &a, const TRecordText &b) {
        std::string out = a;
        b.Append_To(out);
        return out;
    }
    friend std::string operator+(const TRecordText &a, const std::string &b) { return a.str() + b; }
    friend std::string operator+(const char *a, const TRecordText &b) { return std::string(a) + b; }
    friend std::string operator+(const TRecordText &a, const char *b) { return a.str() + b; }

private:
    friend class TRecordTextStore;
    template <unsigned>
    friend class TText;

    // Only a text of a record is one.
    explicit constexpr TRecordText(unsigned slot) noexcept : bits_(static_cast<uint8_t>(slot << 4)) {}

    // The record's store, through the text of the slot in this byte.
    TRecordTextStore &Store() noexcept;
    const TRecordTextStore &Store() const noexcept;
    // Where the payload of this text begins.
    const unsigned char *Payload(const TRecordTextStore &store) const noexcept {
        return store.Base() + store.Offset_Of(Slot());
    }

    // The setters, for the record's store and a slot that is a run-time number or a
    // constant (std::integral_constant).
    void Assign_(TRecordTextStore &store, std::string_view text);
    template <class S>
    char *Prepare_(TRecordTextStore &store, S slot, size_t length);
    template <class S>
    void Set_Fixed_(TRecordTextStore &store, S slot, std::string_view wording);
    template <class S>
    void Assign_From_Buffer_(TRecordTextStore &store, S slot, const char *buffer, size_t length);
    template <class S>
    void Set_Common_(TRecordTextStore &store, S slot, uint8_t number);
    template <class S>
    void Set_Hex_Byte_(TRecordTextStore &store, S slot, uint8_t byte);
    // kind: Hex_Chain or Hex_Digits; bytes has at least readable bytes that may be read.
    template <class S>
    void Set_Bytes_(TRecordTextStore &store, S slot, TTextKind kind, const uint8_t *bytes, size_t count,
                    size_t readable);
    // kind: Stamp_Date or Stamp_Time.
    template <class S>
    void Set_Stamp_(TRecordTextStore &store, S slot, TTextKind kind, TDecodeStamp *stamp);
    template <class S>
    void Set_Table_Wording_(TRecordTextStore &store, S slot, std::string_view wording);
    // What the inline setters leave out of line: an empty or far wording, long texts,
    // byte runs that are empty or longer than a count byte, a stamp the record cannot share.
    void Set_Far_Wording(TRecordTextStore &store, std::string_view wording);
    char *Prepare_Long(TRecordTextStore &store, size_t length);
    void Set_Bytes_Slow(TRecordTextStore &store, TTextKind kind, const uint8_t *bytes, size_t count);
    void Set_Stamp_Slow(TRecordTextStore &store, TTextKind kind, TDecodeStamp *stamp);
    void Clear_(TRecordTextStore &store) {
        if (Kind() != TTextKind::Empty) store.Replace(*this, TTextKind::Empty, 0);
    }
    void Set_Kind(TTextKind kind) noexcept {
        bits_ = static_cast<uint8_t>((bits_ & 0xF0) | static_cast<unsigned>(kind));
    }

    uint8_t bits_;
};

static_assert(sizeof(TRecordText) == 1 && alignof(TRecordText) == 1);

// The record's data with its texts: what a text's holder is a base of.
using TRecord_Layout = TVariable_MBus_Layout<TText>;

// The text of slot N of a record: a member of the record (DataFieldStr is a TText<0>). Its
// setters know the slot when compiling, so that the parser's writes come down to a few
// stores; it reads as a TRecordText.
template <unsigned N>
class TText final : public TRecordText {
public:
    using TRecordText::operator=;
    TText &operator=(const TText &other) {
        TRecordText::operator=(other);
        return *this;
    }

    char *Prepare(size_t length) { return Prepare_(Store(), K{}, length); }
    void Set_Fixed(TFixedWording wording) { Set_Fixed_(Store(), K{}, wording.View()); }
    // Set_Fixed for a wording that is not one of the common wordings (a value table row).
    void Set_Table_Wording(TFixedWording wording) { Set_Table_Wording_(Store(), K{}, wording.View()); }
    void Assign_From_Buffer(const char *buffer, size_t length) { Assign_From_Buffer_(Store(), K{}, buffer, length); }
    void Set_Common(uint8_t number) { Set_Common_(Store(), K{}, number); }
    void Set_Hex_Byte(uint8_t byte) { Set_Hex_Byte_(Store(), K{}, byte); }
    // bytes has at least readable bytes that may be read.
    void Set_Hex_Chain(const uint8_t *bytes, size_t count, size_t readable) {
        Set_Bytes_(Store(), K{}, TTextKind::Hex_Chain, bytes, count, readable);
    }
    void Set_Hex_Chain(const uint8_t *bytes, size_t count) { Set_Hex_Chain(bytes, count, count); }
    void Set_Hex_Digits(const uint8_t *bytes, size_t count, size_t readable) {
        Set_Bytes_(Store(), K{}, TTextKind::Hex_Digits, bytes, count, readable);
    }
    void Set_Hex_Digits(const uint8_t *bytes, size_t count) { Set_Hex_Digits(bytes, count, count); }
    void Set_Stamp_Date(TDecodeStamp *stamp) { Set_Stamp_(Store(), K{}, TTextKind::Stamp_Date, stamp); }
    void Set_Stamp_Time(TDecodeStamp *stamp) { Set_Stamp_(Store(), K{}, TTextKind::Stamp_Time, stamp); }

    // The text of this slot of a record.
    static TText &Of(TRecord_Layout &record) noexcept {
        return reinterpret_cast<TText &>(static_cast<Holder &>(record));
    }
    static const TText &Of(const TRecord_Layout &record) noexcept {
        return reinterpret_cast<const TText &>(static_cast<const Holder &>(record));
    }

private:
    friend class TRecordText;
    template <template <unsigned> class, class, template <class> class...>
    friend class record_layout::Holders;

    using K = std::integral_constant<unsigned, N>;
    // The holder of this text, whose only member it is.
    using Holder = typename record_layout::Holder_At<N, TVariable_MBus_Text_List>::template Of<TText>;

    TText() noexcept : TRecordText(N) {}

    // The record: the holder is the same object as its only member, and a base of the record.
    TRecord_Layout &Record() noexcept { return static_cast<TRecord_Layout &>(*reinterpret_cast<Holder *>(this)); }
    const TRecord_Layout &Record() const noexcept {
        return static_cast<const TRecord_Layout &>(*reinterpret_cast<const Holder *>(this));
    }
    TRecordTextStore &Store() noexcept { return Record(); }
    const TRecordTextStore &Store() const noexcept { return Record(); }
};

static_assert(sizeof(TText<0>) == 1 && alignof(TText<0>) == 1 && std::is_standard_layout_v<TText<0>>);
static_assert(!std::is_default_constructible_v<TText<0>> && !std::is_copy_constructible_v<TText<0>>,
              "a text is made by its record only");

// Texts_In_Write_Order<&TVariable_MBus::DataFieldStr, ...>(): the texts in the order a
// writer fills a new record, checked against their slots when compiling; the build stops at
// a text that comes before one of a lower slot, naming the two.
template <unsigned Slot, class Holder>
constexpr unsigned Slot_Of(TText<Slot> Holder::*) noexcept {
    return Slot;
}
template <auto Earlier, auto Later>
constexpr bool Written_Before() noexcept {
    static_assert(Slot_Of(Earlier) < Slot_Of(Later),
                  "texts out of the parser's order: the parser writes Earlier before Later, so Earlier must come "
                  "before Later in TVariable_MBus_Text_List (decode/record_layout.h). Move the text there; or, if "
                  "the parser's steps changed order, write the list in data_block_parser.cpp in their new order "
                  "and the record's list to match. Any order decodes the same; this one keeps a record being "
                  "decoded appending to its store instead of moving texts aside");
    return true;
}
template <auto First, auto Second, auto... Rest>
constexpr bool Texts_In_Write_Order() noexcept {
    if constexpr (sizeof...(Rest) == 0)
        return Written_Before<First, Second>();
    else
        return Written_Before<First, Second>() && Texts_In_Write_Order<Second, Rest...>();
}

// ---- the store's inline parts -----------------------------------------------------------------

inline unsigned char *TRecordTextStore::Heap_Block::Bytes() noexcept {
    return reinterpret_cast<unsigned char *>(this + 1);
}

inline TDecodeStamp *TRecordTextStore::Stamp() const noexcept {
    TDecodeStamp *s;
    std::memcpy(&s, stamp_, sizeof s);
    return s;
}
inline void TRecordTextStore::Set_Stamp(TDecodeStamp *stamp) noexcept { std::memcpy(stamp_, &stamp, sizeof stamp); }
inline TRecordTextStore::Heap_Block *TRecordTextStore::Block() const noexcept {
    Heap_Block *b;
    std::memcpy(&b, bytes_, sizeof b);
    return b;
}
inline void TRecordTextStore::Set_Block(Heap_Block *block) noexcept { std::memcpy(bytes_, &block, sizeof block); }
inline unsigned char *TRecordTextStore::Base() noexcept { return On_Heap() ? Block()->Bytes() : bytes_; }
inline const unsigned char *TRecordTextStore::Base() const noexcept { return On_Heap() ? Block()->Bytes() : bytes_; }
inline const void *TRecordTextStore::Contents() const noexcept { return Base(); }
inline size_t TRecordTextStore::Used() const noexcept { return On_Heap() ? Block()->used : state_; }
inline void TRecordTextStore::Set_Used(size_t used) noexcept {
    if (On_Heap())
        Block()->used = static_cast<uint32_t>(used);
    else
        state_ = static_cast<uint8_t>(used);
}

inline void TRecordTextStore::Release() noexcept {
    if (On_Heap()) Free_Block();
    if (TDecodeStamp *stamp = Stamp()) stamp->Release();
}
inline TRecordTextStore::~TRecordTextStore() { Release(); }

inline unsigned char *TRecordTextStore::Put(TRecordText &text, unsigned slot, TTextKind kind, size_t size) {
    const size_t used = state_;  // Heap_Flag makes it too large for the test
    if (slot >= end_slot_ && used + size <= Inline_Bytes) {
        state_ = static_cast<uint8_t>(used + size);
        text.bits_ = static_cast<uint8_t>(slot << 4 | static_cast<unsigned>(kind));
        if (size != 0) end_slot_ = static_cast<uint8_t>(slot + 1);
        return bytes_ + used;
    }
    return Replace(text, kind, size);
}

// ---- the inline setters: a common case in a few instructions, the rest out of line

template <class S>
inline char *TRecordText::Prepare_(TRecordTextStore &store, S slot, size_t length) {
    if (length - 1 < 255) {
        unsigned char *p = store.Put(*this, slot, TTextKind::Chars, 1 + length);
        p[0] = static_cast<unsigned char>(length);
        return reinterpret_cast<char *>(p + 1);
    }
    return Prepare_Long(store, length);
}

template <class S>
inline void TRecordText::Set_Fixed_(TRecordTextStore &store, S slot, std::string_view wording) {
    const auto at =
        reinterpret_cast<uintptr_t>(wording.data()) - reinterpret_cast<uintptr_t>(common_wordings::Pool.chars);
    if (at < sizeof common_wordings::Pool.chars && !wording.empty()) {
        const uint8_t number = common_wordings::Pool.number_at[at];
        if (common_wordings::Pool.start[number] == at && common_wordings::List[number].size() == wording.size()) {
            store.Put(*this, slot, TTextKind::Common, 1)[0] = number;
            return;
        }
    }
    Set_Table_Wording_(store, slot, wording);
}

template <class S>
inline void TRecordText::Set_Table_Wording_(TRecordTextStore &store, S slot, std::string_view wording) {
    const intptr_t distance = Distance_From_Common_Wordings(wording.data());
    if (wording.size() - 1 < 255 && distance == static_cast<int32_t>(distance)) {
        unsigned char *p = store.Put(*this, slot, TTextKind::Near, 5);
        p[0] = static_cast<unsigned char>(wording.size());
        const auto d = static_cast<int32_t>(distance);
        std::memcpy(p + 1, &d, sizeof d);
        return;
    }
    Set_Far_Wording(store, wording);
}

template <class S>
inline void TRecordText::Assign_From_Buffer_(TRecordTextStore &store, S slot, const char *buffer, size_t length) {
    const size_t used = store.state_;
    if (length - 1 < Buffer_Readable - 1 && slot >= store.end_slot_ &&
        used + 1 + Buffer_Readable <= TRecordTextStore::Inline_Bytes) {
        unsigned char *p = store.Put(*this, slot, TTextKind::Chars, 1 + length);
        p[0] = static_cast<unsigned char>(length);
        std::memcpy(p + 1, buffer, Buffer_Readable);
        return;
    }
    if (length == 0) {
        Clear_(store);
        return;
    }
    std::memcpy(Prepare_(store, slot, length), buffer, length);
}

template <class S>
inline void TRecordText::Set_Common_(TRecordTextStore &store, S slot, uint8_t number) {
    store.Put(*this, slot, TTextKind::Common, 1)[0] = number;
}

template <class S>
inline void TRecordText::Set_Hex_Byte_(TRecordTextStore &store, S slot, uint8_t byte) {
    store.Put(*this, slot, TTextKind::Hex_Byte, 1)[0] = byte;
}

template <class S>
inline void TRecordText::Set_Bytes_(TRecordTextStore &store, S slot, TTextKind kind, const uint8_t *bytes, size_t count,
                                    size_t readable) {
    if (count - 1 >= 255) {
        Set_Bytes_Slow(store, kind, bytes, count);
        return;
    }
    // Up to eight bytes from a buffer with eight readable ones: one fixed-size copy while
    // the payload goes at the end of the inline bytes with room to spare.
    const bool whole_word = readable >= 8 && count <= 8 && slot >= store.end_slot_ &&
                            size_t{store.state_} + 9 <= TRecordTextStore::Inline_Bytes;
    unsigned char *p = store.Put(*this, slot, kind, 1 + count);
    p[0] = static_cast<unsigned char>(count);
    if (whole_word)
        std::memcpy(p + 1, bytes, 8);
    else
        std::memcpy(p + 1, bytes, count);
}

template <class S>
inline void TRecordText::Set_Stamp_(TRecordTextStore &store, S slot, TTextKind kind, TDecodeStamp *stamp) {
    if (stamp != nullptr && !(kind == TTextKind::Stamp_Date ? stamp->Date() : stamp->Time()).empty()) {
        TDecodeStamp *current = store.Stamp();
        if (current == nullptr) {  // the record's first stamp
            stamp->Acquire();
            store.Set_Stamp(stamp);
            current = stamp;
        }
        if (current == stamp) {
            store.Put(*this, slot, kind, 0);
            return;
        }
    }
    Set_Stamp_Slow(store, kind, stamp);
}

std::ostream &operator<<(std::ostream &out, const TRecordText &text);

}  // namespace korvex
