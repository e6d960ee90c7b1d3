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

}  // namespace

// ---- the store --------------------------------------------------------------------------------

size_t TRecordTextStore::Payload_Size(TTextKind kind, const unsigned char *payload) noexcept {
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

size_t TRecordTextStore::Offset_Of(unsigned slot) const noexcept {
    if (slot >= end_slot_) return Used();
    const TRecordText *fields = Fields();
    const unsigned char *base = Base();
    size_t at = 0;
    for (unsigned s = 0; s < slot; ++s) at += Payload_Size(fields[s].Kind(), base + at);
    return at;
}

void TRecordTextStore::Grow(size_t needed) {
    constexpr size_t Header = sizeof(Heap_Block);
    size_t capacity = ((needed + Header + 15) & ~size_t{15}) - Header;
    if (On_Heap()) capacity = std::max(capacity, size_t{Block()->capacity} + Block()->capacity / 2);
    if (capacity > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    auto *block = static_cast<Heap_Block *>(::operator new(Header + capacity));
    block->used = static_cast<uint32_t>(Used());
    block->capacity = static_cast<uint32_t>(capacity);
    std::memcpy(block->Bytes(), Base(), Used());
    if (On_Heap()) ::operator delete(Block());
    Set_Block(block);
    state_ = Heap_Flag;
}

unsigned char *TRecordTextStore::Replace(unsigned slot, TTextKind kind, size_t size) {
    TRecordText *fields = Fields();
    const size_t used = Used();
    size_t at = used, old_size = 0;
    if (slot < end_slot_) {
        at = Offset_Of(slot);
        old_size = Payload_Size(fields[slot].Kind(), Base() + at);
    }
    const size_t tail = used - at - old_size;
    const size_t new_used = used - old_size + size;
    const size_t capacity = On_Heap() ? size_t{Block()->capacity} : Inline_Bytes;
    if (new_used > capacity) Grow(new_used);
    unsigned char *base = Base();
    if (tail != 0 && size != old_size) std::memmove(base + at + size, base + at + old_size, tail);
    if (On_Heap())
        Block()->used = static_cast<uint32_t>(new_used);
    else
        state_ = static_cast<uint8_t>(new_used);
    fields[slot].Set_Kind(kind);
    if (size != 0 && slot >= end_slot_) end_slot_ = static_cast<uint8_t>(slot + 1);
    return base + at;
}

bool TRecordTextStore::Use_Stamp(unsigned slot, TTextKind kind, TDecodeStamp *stamp) {
    TDecodeStamp *current = Stamp();
    if (current != stamp) {
        if (current != nullptr) {
            const TRecordText *fields = Fields();
            for (unsigned s = 0; s < TRecordText::Slot_Count; ++s) {
                const TTextKind k = fields[s].Kind();
                if (s != slot && (k == TTextKind::Stamp_Date || k == TTextKind::Stamp_Time)) return false;
            }
            current->Release();
        }
        stamp->Acquire();
        Set_Stamp(stamp);
    }
    Replace(slot, kind, 0);
    return true;
}

void TRecordTextStore::Clear() noexcept {
    TRecordText *fields = Fields();
    for (unsigned s = 0; s < TRecordText::Slot_Count; ++s) fields[s].Set_Kind(TTextKind::Empty);
    if (On_Heap())
        Block()->used = 0;
    else
        state_ = 0;
    end_slot_ = 0;
    if (TDecodeStamp *stamp = Stamp()) {
        stamp->Release();
        Set_Stamp(nullptr);
    }
}

void TRecordTextStore::Copy_From(const TRecordTextStore &other) {
    if (this == &other) return;
    Clear();
    TRecordText *fields = Fields();
    const TRecordText *from = other.Fields();
    for (unsigned s = 0; s < TRecordText::Slot_Count; ++s) fields[s].Set_Kind(from[s].Kind());
    const size_t used = other.Used();
    if (used > (On_Heap() ? size_t{Block()->capacity} : Inline_Bytes)) Grow(used);
    std::memcpy(Base(), other.Base(), used);
    if (On_Heap())
        Block()->used = static_cast<uint32_t>(used);
    else
        state_ = static_cast<uint8_t>(used);
    end_slot_ = other.end_slot_;
    if (TDecodeStamp *stamp = other.Stamp()) {
        stamp->Acquire();
        Set_Stamp(stamp);
    }
}

void TRecordTextStore::Free_Block() noexcept { ::operator delete(Block()); }

// ---- a text -----------------------------------------------------------------------------------

TRecordText &TRecordText::operator=(const TRecordText &other) {
    if (this == &other) return *this;
    const TRecordTextStore &from = other.Store();
    const TTextKind kind = other.Kind();
    switch (kind) {
        case TTextKind::Empty: clear(); return *this;
        case TTextKind::Stamp_Date: Set_Stamp_Date(from.Stamp()); return *this;
        case TTextKind::Stamp_Time: Set_Stamp_Time(from.Stamp()); return *this;
        default: break;
    }
    const unsigned char *payload = from.Base() + from.Offset_Of(other.Slot());
    const size_t size = TRecordTextStore::Payload_Size(kind, payload);
    TRecordTextStore &to = Store();
    if (&to == &from) {  // a text of the same record: its bytes move while room is made
        const std::string copy(reinterpret_cast<const char *>(payload), size);
        std::memcpy(to.Put(*this, Slot(), kind, size), copy.data(), size);
    } else {
        std::memcpy(to.Put(*this, Slot(), kind, size), payload, size);
    }
    return *this;
}

void TRecordText::Assign(std::string_view text) {
    if (text.empty()) {
        clear();
        return;
    }
    std::memcpy(Prepare(text.size()), text.data(), text.size());
}

// An empty text, or one too long for a length byte.
char *TRecordText::Prepare_Long(size_t length) {
    TRecordTextStore &store = Store();
    if (length == 0) {
        clear();
        return reinterpret_cast<char *>(store.bytes_);  // nothing is written
    }
    if (length > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    unsigned char *p = store.Put(*this, Slot(), TTextKind::Long_Chars, 4 + length);
    Store32(p, static_cast<uint32_t>(length));
    return reinterpret_cast<char *>(p + 4);
}

// A wording too long for a length byte, or too far from the common wordings for a
// 32-bit distance: referenced by its address.
void TRecordText::Set_Far_Wording(std::string_view wording) {
    if (wording.empty()) {
        clear();
        return;
    }
    if (wording.size() > std::numeric_limits<uint32_t>::max()) {
        Assign(wording);
        return;
    }
    unsigned char *p = Store().Put(*this, Slot(), TTextKind::Far, 4 + sizeof(const char *));
    Store32(p, static_cast<uint32_t>(wording.size()));
    const char *pointer = wording.data();
    std::memcpy(p + 4, &pointer, sizeof pointer);
}

// No bytes, or more than a count byte counts: kept as the characters they show.
void TRecordText::Set_Bytes_Slow(TTextKind kind, const uint8_t *bytes, size_t count) {
    if (count == 0) {
        clear();
        return;
    }
    std::string text;
    text.reserve((kind == TTextKind::Hex_Chain ? 4 : 2) * count);
    for (size_t i = 0; i < count; ++i) {
        if (kind == TTextKind::Hex_Chain) text += '$';
        text += {Hex_Digit[bytes[i] >> 4], Hex_Digit[bytes[i] & 15]};
        if (kind == TTextKind::Hex_Chain) text += ' ';
    }
    Assign(text);
}

void TRecordText::Set_Stamp_Slow(TTextKind kind, TDecodeStamp *stamp) {
    const std::string *text = stamp == nullptr                ? nullptr
                              : kind == TTextKind::Stamp_Date ? &stamp->Date()
                                                              : &stamp->Time();
    if (text == nullptr || text->empty()) {
        clear();
        return;
    }
    // A record shows one stamp; a text of another one is copied.
    if (!Store().Use_Stamp(Slot(), kind, stamp)) Assign(*text);
}

void TRecordText::clear() {
    if (Kind() != TTextKind::Empty) Store().Replace(Slot(), TTextKind::Empty, 0);
}

size_t TRecordText::size() const noexcept {
    const TTextKind kind = Kind();
    if (kind == TTextKind::Empty) return 0;
    const TRecordTextStore &store = Store();
    const unsigned char *p = store.Base() + store.Offset_Of(Slot());
    switch (kind) {
        case TTextKind::Hex_Byte: return 3;
        case TTextKind::Hex_Chain: return 4 * size_t{p[0]};
        case TTextKind::Hex_Digits: return 2 * size_t{p[0]};
        default: return Chars_Of(kind, p, store.Stamp()).size();
    }
}

void TRecordText::Append_To(std::string &out) const {
    const TTextKind kind = Kind();
    if (kind == TTextKind::Empty) return;
    const TRecordTextStore &store = Store();
    const unsigned char *p = store.Base() + store.Offset_Of(Slot());
    switch (kind) {
        case TTextKind::Hex_Byte: out += {'$', Hex_Digit[p[0] >> 4], Hex_Digit[p[0] & 15]}; return;
        case TTextKind::Hex_Chain:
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

bool TRecordText::Equals(std::string_view text) const {
    const TTextKind kind = Kind();
    if (kind == TTextKind::Hex_Byte || kind == TTextKind::Hex_Chain || kind == TTextKind::Hex_Digits)
        return str() == text;
    if (kind == TTextKind::Empty) return text.empty();
    const TRecordTextStore &store = Store();
    return Chars_Of(kind, store.Base() + store.Offset_Of(Slot()), store.Stamp()) == text;
}

bool operator==(const TRecordText &a, const TRecordText &b) { return a.str() == b.str(); }

std::ostream &operator<<(std::ostream &out, const TRecordText &text) { return out << text.str(); }

}  // namespace korvex
