// The texts of a variable record. A record has fifteen texts, and a radio meter keeps a
// dozen records for as long as it is heard, so the texts are stored compactly:
//   - each text field is one byte: its slot in the record (high nibble) and the kind of
//     its content (low nibble);
//   - the content of every text lives in the record's text store (TRecordTextStore, the
//     member that follows the fifteen fields), one after another in slot order: 34 bytes
//     inside the record, or a heap block of the record's own once they need more;
//   - what a text shows is kept in the form it was made from, and written out when read:
//       Chars        the characters themselves;
//       Hex_Byte     one byte, shown as "$hh" (the DIF);
//       Hex_Chain    bytes, shown as "$hh " each (DIFE and VIFE chains);
//       Hex_Digits   bytes, shown as two hex digits each (the data bytes);
//       Common       a wording of the data field and function field tables, by its number;
//       Near, Far    any other wording of static storage duration, referenced, not copied
//                    (Near as a 32-bit distance from the common wordings, Far as a pointer);
//       Stamp_Date, Stamp_Time   the decode date or time, kept once for all the records
//                    decoded in the same second (TDecodeStamp).
// A text reads like a string: str(), size(), empty(), comparison with strings and other
// texts, conversion to std::string. Characters are Latin-1, as in Text.
//
// A text field is only ever a member of a record: it finds its store from its own address
// and slot. It cannot be copied out of its record; assigning one text to another copies
// the content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include "decode/common_wordings.h"
#include "decode/decode_stamp.h"

namespace korvex {

class TRecordTextStore;
struct TVariable_MBus;

// The member of the same record that lies bytes away from member: the texts and their
// store sit side by side.
template <class To, class From>
To *Record_Member_At(From *member, ptrdiff_t bytes) noexcept {
    using Byte = std::conditional_t<std::is_const_v<From>, const unsigned char, unsigned char>;
    return reinterpret_cast<To *>(reinterpret_cast<Byte *>(member) + bytes);
}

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

class TRecordText {
public:
    static constexpr unsigned Slot_Count = 15;

    explicit constexpr TRecordText(unsigned slot) noexcept : bits_(static_cast<uint8_t>(slot << 4)) {}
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
    void Assign(std::string_view text);
    // A wording that lives as long as the program (a table row, a string literal): only
    // referenced, never copied.
    void Set_Fixed(std::string_view wording) { Set_Fixed_(Slot(), wording); }
    // A common wording by its number (common_wordings::Number_Of).
    void Set_Common(uint8_t number) { Set_Common_(Slot(), number); }
    // Makes the text length characters long and returns where to write them: a text built
    // in place, without a temporary string. The pointer is good until the next change to
    // one of the record's texts.
    char *Prepare(size_t length) { return Prepare_(Slot(), length); }
    // Assign for characters in a buffer with at least Buffer_Readable readable bytes: a
    // short text is taken in with one fixed-size copy when the store has room for it.
    static constexpr size_t Buffer_Readable = 16;
    void Assign_From_Buffer(const char *buffer, size_t length) { Assign_From_Buffer_(Slot(), buffer, length); }
    // "$hh" of a byte; "$hh " for each of count bytes; two hex digits for each of count bytes.
    void Set_Hex_Byte(uint8_t byte) { Set_Hex_Byte_(Slot(), byte); }
    void Set_Hex_Chain(const uint8_t *bytes, size_t count) {
        Set_Bytes_(Slot(), TTextKind::Hex_Chain, bytes, count, count);
    }
    void Set_Hex_Digits(const uint8_t *bytes, size_t count) {
        Set_Bytes_(Slot(), TTextKind::Hex_Digits, bytes, count, count);
    }
    // The date or the time of a decode stamp; without a stamp, or for an empty text of
    // it, the text is empty.
    void Set_Stamp_Date(TDecodeStamp *stamp) { Set_Stamp_(Slot(), TTextKind::Stamp_Date, stamp); }
    void Set_Stamp_Time(TDecodeStamp *stamp) { Set_Stamp_(Slot(), TTextKind::Stamp_Time, stamp); }
    void clear();

    // ---- reading
    size_t size() const noexcept;
    size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return Kind() == TTextKind::Empty; }
    std::string str() const;
    // Appends the text to out.
    void Append_To(std::string &out) const;
    operator std::string() const { return str(); }  // NOLINT: reads like a string
    char operator[](size_t i) const { return str()[i]; }
    bool Equals(std::string_view text) const;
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

    // The record's store follows the last field.
    TRecordTextStore &Store() noexcept { return Store_For(Slot()); }
    const TRecordTextStore &Store() const noexcept {
        return *Record_Member_At<const TRecordTextStore>(this, static_cast<ptrdiff_t>(Slot_Count - Slot()));
    }
    // The setters for a slot that is a run-time number or a constant (std::integral_constant).
    template <class S>
    char *Prepare_(S slot, size_t length);
    template <class S>
    void Set_Fixed_(S slot, std::string_view wording);
    template <class S>
    void Assign_From_Buffer_(S slot, const char *buffer, size_t length);
    template <class S>
    void Set_Common_(S slot, uint8_t number);
    template <class S>
    void Set_Hex_Byte_(S slot, uint8_t byte);
    // kind: Hex_Chain or Hex_Digits; bytes has at least readable bytes that may be read.
    template <class S>
    void Set_Bytes_(S slot, TTextKind kind, const uint8_t *bytes, size_t count, size_t readable);
    // kind: Stamp_Date or Stamp_Time.
    template <class S>
    void Set_Stamp_(S slot, TTextKind kind, TDecodeStamp *stamp);
    template <class S>
    void Set_Table_Wording_(S slot, std::string_view wording);
    template <class S>
    TRecordTextStore &Store_For(S slot) noexcept {
        return *Record_Member_At<TRecordTextStore>(this, static_cast<ptrdiff_t>(Slot_Count - slot));
    }
    template <unsigned>
    friend class TTextAt;
    // What the inline setters leave out of line: an empty or far wording, long texts,
    // byte runs that are empty or longer than a count byte, a stamp the record cannot share.
    void Set_Far_Wording(std::string_view wording);
    char *Prepare_Long(size_t length);
    void Set_Bytes_Slow(TTextKind kind, const uint8_t *bytes, size_t count);
    void Set_Stamp_Slow(TTextKind kind, TDecodeStamp *stamp);
    void Set_Kind(TTextKind kind) noexcept {
        bits_ = static_cast<uint8_t>((bits_ & 0xF0) | static_cast<uint8_t>(kind));
    }

    uint8_t bits_;
};

static_assert(sizeof(TRecordText) == 1);

// The contents of a record's fifteen texts, in slot order, and the decode stamp its date
// and time texts show.
class TRecordTextStore {
public:
    static constexpr size_t Inline_Bytes = 34;

    TRecordTextStore() noexcept = default;
    TRecordTextStore(const TRecordTextStore &) = delete;
    TRecordTextStore &operator=(const TRecordTextStore &) = delete;
    ~TRecordTextStore() {
        if (On_Heap()) Free_Block();
        if (TDecodeStamp *stamp = Stamp()) stamp->Release();
    }

    // Every text empty; a heap block is kept for the next texts.
    void Clear() noexcept;
    // This record's texts become copies of the other record's.
    void Copy_From(const TRecordTextStore &other);
    // The decode stamp the date and time texts show, or null.
    TDecodeStamp *Stamp() const noexcept {
        TDecodeStamp *s;
        std::memcpy(&s, stamp_, sizeof s);
        return s;
    }
    // True when the contents have moved to a heap block (for tests and benchmarks).
    bool On_Heap() const noexcept { return (state_ & Heap_Flag) != 0; }
    // Where the contents begin: inside the record, or the heap block.
    const void *Contents() const noexcept { return Base(); }

private:
    friend class TRecordText;
    static constexpr uint8_t Heap_Flag = 0x80;

    struct Heap_Block {
        uint32_t used;
        uint32_t capacity;
        // followed by capacity bytes
        unsigned char *Bytes() noexcept { return reinterpret_cast<unsigned char *>(this + 1); }
    };

    TRecordText *Fields() noexcept { return Record_Member_At<TRecordText>(this, -ptrdiff_t{TRecordText::Slot_Count}); }
    const TRecordText *Fields() const noexcept {
        return Record_Member_At<const TRecordText>(this, -ptrdiff_t{TRecordText::Slot_Count});
    }
    Heap_Block *Block() const noexcept {
        Heap_Block *b;
        std::memcpy(&b, bytes_, sizeof b);
        return b;
    }
    void Set_Block(Heap_Block *block) noexcept {
        const auto address = reinterpret_cast<uintptr_t>(block);
        std::memcpy(bytes_, &address, sizeof address);
    }
    unsigned char *Base() noexcept { return On_Heap() ? Block()->Bytes() : bytes_; }
    const unsigned char *Base() const noexcept { return On_Heap() ? Block()->Bytes() : bytes_; }
    size_t Used() const noexcept { return On_Heap() ? Block()->used : state_; }
    void Set_Stamp(TDecodeStamp *stamp) noexcept { std::memcpy(stamp_, &stamp, sizeof stamp); }

    static size_t Payload_Size(TTextKind kind, const unsigned char *payload) noexcept;
    // Where slot's payload begins.
    size_t Offset_Of(unsigned slot) const noexcept;
    // Makes slot's payload size bytes long (its old content is dropped), sets its kind and
    // returns where to write the payload. A record being decoded gets its texts in slot
    // order, so the payload usually goes at the end of the inline bytes.
    unsigned char *Put(TRecordText &field, unsigned slot, TTextKind kind, size_t size) {
        const size_t used = state_;  // Heap_Flag makes it too large for the test
        if (slot >= end_slot_ && used + size <= Inline_Bytes) {
            state_ = static_cast<uint8_t>(used + size);
            field.bits_ = static_cast<uint8_t>(slot << 4 | static_cast<unsigned>(kind));
            if (size != 0) end_slot_ = static_cast<uint8_t>(slot + 1);
            return bytes_ + used;
        }
        return Replace(slot, kind, size);
    }
    unsigned char *Replace(unsigned slot, TTextKind kind, size_t size);
    void Grow(size_t needed);
    // Sets slot to a stamp kind; false when another text already shows a different stamp.
    bool Use_Stamp(unsigned slot, TTextKind kind, TDecodeStamp *stamp);
    void Free_Block() noexcept;

    unsigned char stamp_[sizeof(void *)] = {};  // TDecodeStamp *, or null
    uint8_t state_ = 0;                         // Heap_Flag, or the inline bytes used
    uint8_t end_slot_ = 0;                      // one past the last slot with a payload
    unsigned char bytes_[Inline_Bytes];         // payloads, or the Heap_Block pointer
};

// ---- the inline setters: a common case in a few instructions, the rest out of line

template <class S>
inline char *TRecordText::Prepare_(S slot, size_t length) {
    if (length - 1 < 255) {
        unsigned char *p = Store_For(slot).Put(*this, slot, TTextKind::Chars, 1 + length);
        p[0] = static_cast<unsigned char>(length);
        return reinterpret_cast<char *>(p + 1);
    }
    return Prepare_Long(length);
}

template <class S>
inline void TRecordText::Set_Fixed_(S slot, std::string_view wording) {
    const auto at =
        reinterpret_cast<uintptr_t>(wording.data()) - reinterpret_cast<uintptr_t>(common_wordings::Pool.chars);
    if (at < sizeof common_wordings::Pool.chars && !wording.empty()) {
        const uint8_t number = common_wordings::Pool.number_at[at];
        if (common_wordings::Pool.start[number] == at && common_wordings::List[number].size() == wording.size()) {
            Store_For(slot).Put(*this, slot, TTextKind::Common, 1)[0] = number;
            return;
        }
    }
    Set_Table_Wording_(slot, wording);
}

template <class S>
inline void TRecordText::Set_Table_Wording_(S slot, std::string_view wording) {
    const intptr_t distance = Distance_From_Common_Wordings(wording.data());
    if (wording.size() - 1 < 255 && distance == static_cast<int32_t>(distance)) {
        unsigned char *p = Store_For(slot).Put(*this, slot, TTextKind::Near, 5);
        p[0] = static_cast<unsigned char>(wording.size());
        const auto d = static_cast<int32_t>(distance);
        std::memcpy(p + 1, &d, sizeof d);
        return;
    }
    Set_Far_Wording(wording);
}

template <class S>
inline void TRecordText::Assign_From_Buffer_(S slot, const char *buffer, size_t length) {
    TRecordTextStore &store = Store_For(slot);
    const size_t used = store.state_;
    if (length - 1 < Buffer_Readable - 1 && slot >= store.end_slot_ &&
        used + 1 + Buffer_Readable <= TRecordTextStore::Inline_Bytes) {
        unsigned char *p = store.Put(*this, slot, TTextKind::Chars, 1 + length);
        p[0] = static_cast<unsigned char>(length);
        std::memcpy(p + 1, buffer, Buffer_Readable);
        return;
    }
    if (length == 0) {
        clear();
        return;
    }
    std::memcpy(Prepare(length), buffer, length);
}

template <class S>
inline void TRecordText::Set_Common_(S slot, uint8_t number) {
    Store_For(slot).Put(*this, slot, TTextKind::Common, 1)[0] = number;
}

template <class S>
inline void TRecordText::Set_Hex_Byte_(S slot, uint8_t byte) {
    Store_For(slot).Put(*this, slot, TTextKind::Hex_Byte, 1)[0] = byte;
}

template <class S>
inline void TRecordText::Set_Bytes_(S slot, TTextKind kind, const uint8_t *bytes, size_t count, size_t readable) {
    if (count - 1 >= 255) {
        Set_Bytes_Slow(kind, bytes, count);
        return;
    }
    TRecordTextStore &store = Store_For(slot);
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
inline void TRecordText::Set_Stamp_(S slot, TTextKind kind, TDecodeStamp *stamp) {
    TRecordTextStore &store = Store_For(slot);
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
    Set_Stamp_Slow(kind, stamp);
}

// The text of slot N of a record being decoded, for the parser: the same setters with the
// slot known when compiling, so that they come down to a few stores.
template <unsigned N>
class TTextAt {
public:
    explicit TTextAt(TRecordText &text) noexcept : text_(text) {}
    char *Prepare(size_t length) { return text_.Prepare_(K{}, length); }
    void Set_Fixed(std::string_view wording) { text_.Set_Fixed_(K{}, wording); }
    // Set_Fixed for a wording that is not one of the common wordings (a value table row).
    void Set_Table_Wording(std::string_view wording) { text_.Set_Table_Wording_(K{}, wording); }
    void Assign_From_Buffer(const char *buffer, size_t length) { text_.Assign_From_Buffer_(K{}, buffer, length); }
    void Set_Common(uint8_t number) { text_.Set_Common_(K{}, number); }
    void Set_Hex_Byte(uint8_t byte) { text_.Set_Hex_Byte_(K{}, byte); }
    // bytes has at least readable bytes that may be read.
    void Set_Hex_Chain(const uint8_t *bytes, size_t count, size_t readable) {
        text_.Set_Bytes_(K{}, TTextKind::Hex_Chain, bytes, count, readable);
    }
    void Set_Hex_Digits(const uint8_t *bytes, size_t count, size_t readable) {
        text_.Set_Bytes_(K{}, TTextKind::Hex_Digits, bytes, count, readable);
    }
    void Set_Stamp_Date(TDecodeStamp *stamp) { text_.Set_Stamp_(K{}, TTextKind::Stamp_Date, stamp); }
    void Set_Stamp_Time(TDecodeStamp *stamp) { text_.Set_Stamp_(K{}, TTextKind::Stamp_Time, stamp); }
    void clear() { text_.clear(); }

private:
    using K = std::integral_constant<unsigned, N>;
    TRecordText &text_;
};

std::ostream &operator<<(std::ostream &out, const TRecordText &text);

}  // namespace korvex
