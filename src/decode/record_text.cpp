/*
 * Turns the packed payloads of a record's texts into characters and back. A write asks the store
 * for room through Put or Replace, gets the payload's place and must fill it at once, because
 * later offsets are summed from the kinds and length bytes found there. A read goes from the text
 * to its record's store, then to its payload, and by kind either views characters or makes hex
 * digits. The store holds one counted reference to a stamp, however many texts show it. A write
 * may move or reallocate the contents, so payload pointers do not outlast it.
 */
#include "decode/record_text.h"

#include <algorithm>
#include <limits>
#include <new>
#include <ostream>

#include "decode/common_wordings.h"
#include "decode/decode_stamp.h"

namespace korvex {

namespace {

constexpr char Hex_Digit[] = "0123456789ABCDEF";

// Calls f with each slot as a constant (std::integral_constant), first to last, for as long
// as it returns true; true when it always did. The slots are unrolled when compiling, so
// each text is reached at its own fixed place in the record.
template <class F, unsigned... S>
bool For_Slots_(F &f, std::integer_sequence<unsigned, S...>) {
    return (f(std::integral_constant<unsigned, S>{}) && ...);
}
template <class F>
bool For_Slots(F f) {
    return For_Slots_(f, std::make_integer_sequence<unsigned, Text_Count>{});
}

// The text of a slot given as a constant.
template <class Slot>
TText<Slot::value> &Text_At(TRecord_Layout &record, Slot) noexcept {
    return TText<Slot::value>::Of(record);
}
template <class Slot>
const TText<Slot::value> &Text_At(const TRecord_Layout &record, Slot) noexcept {
    return TText<Slot::value>::Of(record);
}

// Payloads follow one another without padding, so a number or pointer can lie at an unaligned
// address. Copying the bytes works there, where a dereferenced cast would not.
uint32_t Load32(const unsigned char *p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void Store32(unsigned char *p, uint32_t v) noexcept { std::memcpy(p, &v, sizeof v); }

const char *Load_Pointer(const unsigned char *p) noexcept {
    const char *q;
    std::memcpy(&q, p, sizeof q);
    return q;
}

// The characters of a kind that holds or references them (not the hex and stamp kinds).
std::string_view Chars_Of(TTextKind kind, const unsigned char *p, const TDecodeStamp *stamp) noexcept {
    // Empty and the hex kinds fall to the default and give an empty view, so callers test Is_Hex
    // first. The stamp kinds need a stamp that is not null; the setters put it in the store before
    // they give a text such a kind.
    switch (kind) {
        case TTextKind::Chars: return {reinterpret_cast<const char *>(p + 1), p[0]};
        case TTextKind::Long_Chars: return {reinterpret_cast<const char *>(p + 4), Load32(p)};
        case TTextKind::Common: return common_wordings::Wording(p[0]);
        case TTextKind::Near: {
            int32_t distance;
            std::memcpy(&distance, p + 1, sizeof distance);
            return {At_Distance_From_Common_Wordings(distance), p[0]};
        }
        case TTextKind::Far: return {Load_Pointer(p + 4), Load32(p)};
        case TTextKind::Stamp_Date: return stamp->Date();
        case TTextKind::Stamp_Time: return stamp->Time();
        default: return {};
    }
}

bool Is_Hex(TTextKind kind) noexcept {
    return kind == TTextKind::Hex_Byte || kind == TTextKind::Hex_Chain || kind == TTextKind::Hex_Digits;
}

// Character i of a hex kind's text, i below its size.
char Hex_Char_At(TTextKind kind, const unsigned char *p, size_t i) noexcept {
    switch (kind) {
        case TTextKind::Hex_Byte: return i == 0 ? '$' : Hex_Digit[i == 1 ? p[0] >> 4 : p[0] & 15];
        // Four characters come from each byte, after the count in p[0]. For the bytes 82 and 3C,
        // shown as "$82 $3C ", character 5 has 5 / 4 = 1, so byte p[2], and 5 % 4 = 1, so its high
        // digit, '3'.
        case TTextKind::Hex_Chain: {
            const unsigned char byte = p[1 + i / 4];
            switch (i % 4) {
                case 0: return '$';
                case 1: return Hex_Digit[byte >> 4];
                case 2: return Hex_Digit[byte & 15];
                default: return ' ';
            }
        }
        default: {
            const unsigned char byte = p[1 + i / 2];
            return Hex_Digit[i % 2 == 0 ? byte >> 4 : byte & 15];
        }
    }
}

// The size of a text of this kind and payload.
size_t Size_Of(TTextKind kind, const unsigned char *p, const TDecodeStamp *stamp) noexcept {
    // The count byte counts source bytes, not characters: three bytes have size 12 as a chain, the
    // last space included, and size 6 as digits.
    switch (kind) {
        case TTextKind::Empty: return 0;
        case TTextKind::Hex_Byte: return 3;
        case TTextKind::Hex_Chain: return 4 * size_t{p[0]};
        case TTextKind::Hex_Digits: return 2 * size_t{p[0]};
        default: return Chars_Of(kind, p, stamp).size();
    }
}

}  // namespace

// ---- the store --------------------------------------------------------------------------------
//
// The kinds of the texts are in the texts: the store reaches them through its record, of
// which it is a base, text by text (TText<N>::Of), with the slots unrolled when compiling.

size_t TRecordTextStore::Payload_Size(TTextKind kind, const unsigned char *payload) noexcept {
    // Counts stored bytes, length fields included, where Size_Of counts characters shown. A setter
    // must write exactly this layout, or the offsets of all later slots go wrong.
    switch (kind) {
        case TTextKind::Empty:
        case TTextKind::Stamp_Date:
        case TTextKind::Stamp_Time: return 0;
        case TTextKind::Chars:
        case TTextKind::Hex_Chain:
        case TTextKind::Hex_Digits: return 1 + size_t{payload[0]};
        case TTextKind::Long_Chars: return 4 + size_t{Load32(payload)};
        case TTextKind::Hex_Byte:
        case TTextKind::Common: return 1;
        case TTextKind::Near: return 5;
        case TTextKind::Far: return 4 + sizeof(const char *);
    }
    return 0;
}

// No offsets are stored: the payloads of the lower slots are added up, each measured from its kind
// and its own first bytes. With a Hex_Byte in slot 0, a chain of two bytes in slot 1 and a Common
// in slot 2, slot 2 begins at 1 + 3 = 4. From end_slot_ on no slot has a payload, so the answer is
// the end of the contents.
size_t TRecordTextStore::Offset_Of(unsigned slot) const noexcept {
    if (slot >= end_slot_) return Used();
    const auto &record = static_cast<const TRecord_Layout &>(*this);
    const unsigned char *base = Base();
    size_t at = 0;
    For_Slots([&](auto s) {
        if (s >= slot) return false;
        at += Payload_Size(Text_At(record, s).Kind(), base + at);
        return true;
    });
    return at;
}

// Rounds header and contents together up to a multiple of 16: if the header took 8 bytes, a need
// of 41 would give 64 - 8 = 56. A store already on the heap grows by at least half, so that
// repeated small additions do not each reallocate.
void TRecordTextStore::Grow(size_t needed) {
    constexpr size_t Header = sizeof(Heap_Block);
    size_t capacity = ((needed + Header + 15) & ~size_t{15}) - Header;
    if (On_Heap()) capacity = std::max(capacity, size_t{Block()->capacity} + Block()->capacity / 2);
    if (capacity > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    auto *block = static_cast<Heap_Block *>(::operator new(Header + capacity));
    block->used = static_cast<uint32_t>(Used());
    block->capacity = static_cast<uint32_t>(capacity);
    // The old contents are copied before Set_Block, which writes the block's address over the
    // first inline bytes. The old block is likewise freed only after its bytes are out of it.
    std::memcpy(block->Bytes(), Base(), Used());
    if (On_Heap()) ::operator delete(Block());
    Set_Block(block);
    state_ = Heap_Flag;
}

// Makes the text's payload size bytes long, keeps the slot order, and returns where the caller
// writes the new payload. With 10 bytes used and a payload at 3 going from 2 bytes to 5, the tail
// is 10 - 3 - 2 = 5 bytes, which move from 5 to 8, and 13 are used.
unsigned char *TRecordTextStore::Replace(TRecordText &text, TTextKind kind, size_t size) {
    const unsigned slot = text.Slot();
    const size_t used = Used();
    size_t at = used, old_size = 0;
    if (slot < end_slot_) {
        at = Offset_Of(slot);
        old_size = Payload_Size(text.Kind(), Base() + at);
    }
    const size_t tail = used - at - old_size;
    const size_t new_used = used - old_size + size;
    const size_t capacity = On_Heap() ? size_t{Block()->capacity} : Inline_Bytes;
    // Growing comes before any other change, so if it throws, the text still has its old kind and
    // payload. It can change the base address, which is why base is read afterwards.
    if (new_used > capacity) Grow(new_used);
    unsigned char *base = Base();
    if (tail != 0 && size != old_size) std::memmove(base + at + size, base + at + old_size, tail);
    Set_Used(new_used);
    text.Set_Kind(kind);
    // A text without payload leaves end_slot_ alone, so a stamp text may lie beyond it without
    // upsetting offsets. Clearing a text does not lower it either; it is an upper bound for the
    // slots with payload.
    if (size != 0 && slot >= end_slot_) end_slot_ = static_cast<uint8_t>(slot + 1);
    return base + at;
}

// Makes the record's stamp the given one if no other text still shows the current one; otherwise
// returns false and changes nothing. This text's own old stamp does not count, as it is being
// replaced. Replace with size 0 cannot need more room, so it does not grow the store here.
bool TRecordTextStore::Use_Stamp(TRecordText &text, TTextKind kind, TDecodeStamp *stamp) {
    TDecodeStamp *current = Stamp();
    if (current != stamp) {
        if (current != nullptr) {
            const auto &record = static_cast<const TRecord_Layout &>(*this);
            const unsigned slot = text.Slot();
            const bool no_other_shows_it = For_Slots([&](auto s) {
                const TTextKind k = Text_At(record, s).Kind();
                return s == slot || (k != TTextKind::Stamp_Date && k != TTextKind::Stamp_Time);
            });
            if (!no_other_shows_it) return false;
            current->Release();
        }
        stamp->Acquire();
        Set_Stamp(stamp);
    }
    Replace(text, kind, 0);
    return true;
}

// Call this only while the store is on the heap; otherwise bytes_ holds text contents, not a
// block's address.
void TRecordTextStore::Free_Block() noexcept { ::operator delete(Block()); }

// A heap block is kept with its capacity, so refilling the record can do without a new allocation.
void TRecordTextStore::Clear() noexcept {
    auto &record = static_cast<TRecord_Layout &>(*this);
    For_Slots([&](auto s) {
        Text_At(record, s).Set_Kind(TTextKind::Empty);
        return true;
    });
    Set_Used(0);
    end_slot_ = 0;
    if (TDecodeStamp *stamp = Stamp()) {
        stamp->Release();
        Set_Stamp(nullptr);
    }
}

void TRecordTextStore::Copy_From(const TRecordTextStore &other) {
    if (this == &other) return;
    // Clearing first sets the used size to 0, so a following Grow copies no old contents. If both
    // records share a stamp, it outlives the release here, because the other store holds its own
    // reference.
    Clear();
    auto &record = static_cast<TRecord_Layout &>(*this);
    const auto &from = static_cast<const TRecord_Layout &>(other);
    For_Slots([&](auto s) {
        Text_At(record, s).Set_Kind(Text_At(from, s).Kind());
        return true;
    });
    const size_t used = other.Used();
    if (used > (On_Heap() ? size_t{Block()->capacity} : Inline_Bytes)) Grow(used);
    // Raw bytes are enough for every kind: wordings are kept by number, by address or by distance
    // from one fixed pool, none of which depends on the record.
    std::memcpy(Base(), other.Base(), used);
    Set_Used(used);
    end_slot_ = other.end_slot_;
    if (TDecodeStamp *stamp = other.Stamp()) {
        stamp->Acquire();
        Set_Stamp(stamp);
    }
}

// Overwrites this store's block address and stamp without releasing them, so the caller must have
// given them up already, and other must be a different store.
void TRecordTextStore::Take_From(TRecordTextStore &other) noexcept {
    auto &record = static_cast<TRecord_Layout &>(*this);
    auto &from = static_cast<TRecord_Layout &>(other);
    For_Slots([&](auto s) {
        Text_At(record, s).Set_Kind(Text_At(from, s).Kind());
        Text_At(from, s).Set_Kind(TTextKind::Empty);
        return true;
    });
    // The heap block changes hands as its address; inline contents are copied as far as used.
    std::memcpy(bytes_, other.bytes_, other.On_Heap() ? sizeof(void *) : size_t{other.state_});
    // The reference moves with the pointer, so no count changes. Other is then left without stamp
    // or block, or both stores would release the same ones.
    std::memcpy(stamp_, other.stamp_, sizeof stamp_);
    state_ = other.state_;
    end_slot_ = other.end_slot_;
    other.Set_Stamp(nullptr);
    other.state_ = 0;
    other.end_slot_ = 0;
}

// ---- a text -----------------------------------------------------------------------------------

TRecordTextStore &TRecordText::Store() noexcept {
    TRecordTextStore *store = nullptr;
    const unsigned slot = Slot();
    For_Slots([&](auto s) {
        if (s != slot) return true;
        // This text is the TText of its slot: the cast is made for that slot alone.
        store = &static_cast<TText<decltype(s)::value> &>(*this).Store();
        return false;
    });
    // A slot is always found: the constructor puts N in the high nibble, and changes of kind leave
    // it there.
    return *store;
}

const TRecordTextStore &TRecordText::Store() const noexcept {
    return const_cast<TRecordText &>(*this).Store();  // finds the store only; changes nothing
}

TRecordText &TRecordText::operator=(const TRecordText &other) {
    if (this == &other) return *this;
    const TRecordTextStore &from = other.Store();
    TRecordTextStore &to = Store();
    const TTextKind kind = other.Kind();
    switch (kind) {
        case TTextKind::Empty: Clear_(to); return *this;
        case TTextKind::Stamp_Date:
        case TTextKind::Stamp_Time: Set_Stamp_(to, Slot(), kind, from.Stamp()); return *this;
        default: break;
    }
    // The payload is copied in its stored form, so a hex text stays hex and a wording stays a
    // reference.
    const unsigned char *payload = other.Payload(from);
    const size_t size = TRecordTextStore::Payload_Size(kind, payload);
    if (&to == &from) {  // a text of the same record: its bytes move while room is made
        const std::string copy(reinterpret_cast<const char *>(payload), size);
        std::memcpy(to.Put(*this, Slot(), kind, size), copy.data(), size);
    } else {
        std::memcpy(to.Put(*this, Slot(), kind, size), payload, size);
    }
    return *this;
}

// The characters must not lie in this record's own store, since room is made, and contents may
// move, before they are copied.
void TRecordText::Assign_(TRecordTextStore &store, std::string_view text) {
    if (text.empty()) {
        Clear_(store);
        return;
    }
    std::memcpy(Prepare_(store, Slot(), text.size()), text.data(), text.size());
}

// An empty text, or one too long for a length byte.
char *TRecordText::Prepare_Long(TRecordTextStore &store, size_t length) {
    if (length == 0) {
        Clear_(store);
        return reinterpret_cast<char *>(store.bytes_);  // nothing is written
    }
    if (length > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    unsigned char *p = store.Put(*this, Slot(), TTextKind::Long_Chars, 4 + length);
    Store32(p, static_cast<uint32_t>(length));
    return reinterpret_cast<char *>(p + 4);
}

// A wording too long for a length byte, or too far from the common wordings for a
// 32-bit distance: referenced by its address.
void TRecordText::Set_Far_Wording(TRecordTextStore &store, std::string_view wording) {
    if (wording.empty()) {
        Clear_(store);
        return;
    }
    if (wording.size() > std::numeric_limits<uint32_t>::max()) {
        // Such a length does not fit the 32-bit field; the way through Assign_ ends in
        // Prepare_Long, which throws std::bad_alloc.
        Assign_(store, wording);
        return;
    }
    unsigned char *p = store.Put(*this, Slot(), TTextKind::Far, 4 + sizeof(const char *));
    Store32(p, static_cast<uint32_t>(wording.size()));
    const char *pointer = wording.data();
    std::memcpy(p + 4, &pointer, sizeof pointer);
}

// No bytes, or more than a count byte counts: kept as the characters they show.
void TRecordText::Set_Bytes_Slow(TRecordTextStore &store, TTextKind kind, const uint8_t *bytes, size_t count) {
    if (count == 0) {
        Clear_(store);
        return;
    }
    std::string text;
    // The text becomes ordinary characters: 256 bytes make 1024 as a chain or 512 as digits,
    // stored as Long_Chars.
    text.reserve((kind == TTextKind::Hex_Chain ? 4 : 2) * count);
    for (size_t i = 0; i < count; ++i) {
        if (kind == TTextKind::Hex_Chain) text += '$';
        text += {Hex_Digit[bytes[i] >> 4], Hex_Digit[bytes[i] & 15]};
        if (kind == TTextKind::Hex_Chain) text += ' ';
    }
    Assign_(store, text);
}

void TRecordText::Set_Stamp_Slow(TRecordTextStore &store, TTextKind kind, TDecodeStamp *stamp) {
    const std::string *text = stamp == nullptr                ? nullptr
                              : kind == TTextKind::Stamp_Date ? &stamp->Date()
                                                              : &stamp->Time();
    if (text == nullptr || text->empty()) {
        Clear_(store);
        return;
    }
    // A record shows one stamp; a text of another one is copied.
    if (!store.Use_Stamp(*this, kind, stamp)) Assign_(store, *text);
}

size_t TRecordText::size() const noexcept {
    const TTextKind kind = Kind();
    if (kind == TTextKind::Empty) return 0;
    const TRecordTextStore &store = Store();
    return Size_Of(kind, Payload(store), store.Stamp());
}

void TRecordText::Append_To(std::string &out) const {
    const TTextKind kind = Kind();
    if (kind == TTextKind::Empty) return;
    const TRecordTextStore &store = Store();
    const unsigned char *p = Payload(store);
    switch (kind) {
        case TTextKind::Hex_Byte: out += {'$', Hex_Digit[p[0] >> 4], Hex_Digit[p[0] & 15]}; return;
        case TTextKind::Hex_Chain:
            // Byte p[0] is the count, so the bytes themselves are p[1] to p[p[0]], both included.
            for (size_t i = 1; i <= p[0]; ++i) out += {'$', Hex_Digit[p[i] >> 4], Hex_Digit[p[i] & 15], ' '};
            return;
        case TTextKind::Hex_Digits:
            for (size_t i = 1; i <= p[0]; ++i) out += {Hex_Digit[p[i] >> 4], Hex_Digit[p[i] & 15]};
            return;
        default: out += Chars_Of(kind, p, store.Stamp()); return;
    }
}

std::string TRecordText::str() const {
    std::string out;
    out.reserve(size());
    Append_To(out);
    return out;
}

char TRecordText::operator[](size_t i) const noexcept {
    const TTextKind kind = Kind();
    if (kind == TTextKind::Empty) return '\0';
    const TRecordTextStore &store = Store();
    const unsigned char *p = Payload(store);
    if (i >= Size_Of(kind, p, store.Stamp())) return '\0';
    return Is_Hex(kind) ? Hex_Char_At(kind, p, i) : Chars_Of(kind, p, store.Stamp())[i];
}

bool TRecordText::Equals(std::string_view text) const noexcept {
    const TTextKind kind = Kind();
    if (kind == TTextKind::Empty) return text.empty();
    const TRecordTextStore &store = Store();
    const unsigned char *p = Payload(store);
    if (!Is_Hex(kind)) return Chars_Of(kind, p, store.Stamp()) == text;
    // The sizes must agree first, as Hex_Char_At may only be asked for characters below the size.
    // Hex sizes need no stamp, hence the null.
    if (text.size() != Size_Of(kind, p, nullptr)) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (Hex_Char_At(kind, p, i) != text[i]) return false;
    return true;
}

// Compares what is shown, not how it is stored: a Common wording equals a Chars text with the same
// characters.
bool operator==(const TRecordText &a, const TRecordText &b) { return a.str() == b.str(); }

std::ostream &operator<<(std::ostream &out, const TRecordText &text) { return out << text.str(); }

}  // namespace korvex
