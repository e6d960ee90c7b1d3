// The text type of a variable record. A record has fifteen texts and most of them are
// either a wording of a fixed table (descriptions, data field and function field texts) or
// a few characters built from the record's bytes ("$84", "$00 ", "23000000"). So a text is
// 16 bytes and holds one of:
//   - up to 15 characters of its own, in place;
//   - a reference to a wording of static storage duration, which is never copied;
//   - a heap buffer of its own for longer built texts, kept for the next text assigned.
// It reads like a string: it converts to std::string_view and std::string, and compares
// with string literals, std::string and other texts. Characters are Latin-1, as in Text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

namespace korvex {

class TRecordText {
public:
    static constexpr size_t Inline_Capacity = 15;

    TRecordText() noexcept { tag_ = 0; }
    TRecordText(std::string_view text) {
        tag_ = 0;
        Assign(text);
    }                                                                              // NOLINT: reads like a string
    TRecordText(const char *text) : TRecordText(std::string_view(text)) {}         // NOLINT
    TRecordText(const std::string &text) : TRecordText(std::string_view(text)) {}  // NOLINT
    TRecordText(const TRecordText &other) {
        if (other.tag_ != Owned_Tag)
            std::memcpy(this, &other, sizeof *this);
        else {
            tag_ = 0;
            Copy_From(other);
        }
    }
    TRecordText(TRecordText &&other) noexcept {
        std::memcpy(this, &other, sizeof *this);
        other.tag_ = 0;
    }
    TRecordText &operator=(const TRecordText &other) {
        if (this == &other) return *this;
        // Characters in place and referenced wordings are copied as they stand.
        if (other.tag_ != Owned_Tag && tag_ != Owned_Tag)
            std::memcpy(this, &other, sizeof *this);
        else
            Copy_From(other);
        return *this;
    }
    TRecordText &operator=(TRecordText &&other) noexcept {
        if (this != &other) {
            Release();
            std::memcpy(this, &other, sizeof *this);
            other.tag_ = 0;
        }
        return *this;
    }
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
    ~TRecordText() { Release(); }

    // A wording that lives as long as the program (a table row, a string literal): only
    // referenced, never copied.
    void Set_Fixed(std::string_view wording) noexcept {
        Release();
        Set_Pointer(wording.data(), wording.size(), 0, Fixed_Tag);
    }
    // Copies text in (in place when it fits).
    void Assign(std::string_view text);
    // Makes the text length characters long and returns where to write them: a text built
    // in place, without a temporary string.
    char *Prepare(size_t length) {
        if (length <= Inline_Capacity && tag_ != Owned_Tag) {
            tag_ = static_cast<uint8_t>(length);
            return chars_;
        }
        return Prepare_Stored(length);
    }
    // Assign for characters in a buffer with at least Inline_Capacity readable bytes: a
    // short text is taken in with one fixed-size copy.
    void Assign_From_Buffer(const char *buffer, size_t length) {
        if (length <= Inline_Capacity && tag_ != Owned_Tag) {
            std::memcpy(chars_, buffer, Inline_Capacity);
            tag_ = static_cast<uint8_t>(length);
            return;
        }
        std::memcpy(Prepare(length), buffer, length);
    }
    void clear() noexcept;

    const char *data() const noexcept { return Is_Inline() ? chars_ : Pointer(); }
    size_t size() const noexcept { return Is_Inline() ? tag_ : Stored_Size(); }
    size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    std::string_view view() const noexcept { return {data(), size()}; }
    std::string str() const { return std::string(data(), size()); }
    operator std::string_view() const noexcept { return view(); }  // NOLINT: reads like a string
    operator std::string() const { return str(); }                 // NOLINT
    char operator[](size_t i) const noexcept { return data()[i]; }
    const char *begin() const noexcept { return data(); }
    const char *end() const noexcept { return data() + size(); }
    // True when the text is a referenced fixed wording.
    bool Is_Fixed() const noexcept { return tag_ == Fixed_Tag; }

    friend bool operator==(const TRecordText &a, const TRecordText &b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const TRecordText &a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const TRecordText &a, const char *b) noexcept { return a.view() == std::string_view(b); }
    friend bool operator==(const TRecordText &a, const std::string &b) noexcept { return a.view() == b; }
    friend std::string operator+(const std::string &a, const TRecordText &b) { return a + std::string(b.view()); }
    friend std::string operator+(const TRecordText &a, const std::string &b) { return std::string(a.view()) + b; }
    friend std::string operator+(const char *a, const TRecordText &b) { return a + std::string(b.view()); }
    friend std::string operator+(const TRecordText &a, const char *b) { return std::string(a.view()) + b; }

private:
    // tag_: 0..15 characters in place; otherwise a pointer (bytes 0..7), the size (bytes
    // 8..11) and, for a buffer of its own, its capacity (bytes 12..13, 0 when larger).
    static constexpr uint8_t Fixed_Tag = 0x40;
    static constexpr uint8_t Owned_Tag = 0x80;

    bool Is_Inline() const noexcept { return tag_ <= Inline_Capacity; }
    const char *Pointer() const noexcept {
        const char *p;
        std::memcpy(&p, chars_, sizeof p);
        return p;
    }
    char *Owned_Pointer() const noexcept {
        char *p;
        std::memcpy(&p, chars_, sizeof p);
        return p;
    }
    size_t Stored_Size() const noexcept {
        uint32_t n;
        std::memcpy(&n, chars_ + 8, sizeof n);
        return n;
    }
    size_t Capacity() const noexcept {
        uint16_t n;
        std::memcpy(&n, chars_ + 12, sizeof n);
        return n;
    }
    void Set_Pointer(const char *p, size_t size, uint16_t capacity, uint8_t tag) noexcept {
        const auto n = static_cast<uint32_t>(size);
        std::memcpy(chars_, &p, sizeof p);
        std::memcpy(chars_ + 8, &n, sizeof n);
        std::memcpy(chars_ + 12, &capacity, sizeof capacity);
        tag_ = tag;
    }
    void Copy_From(const TRecordText &other);
    char *Prepare_Stored(size_t length);
    void Release() noexcept {
        if (tag_ == Owned_Tag) Free_Owned();
        tag_ = 0;
    }
    void Free_Owned() noexcept;

    char chars_[Inline_Capacity];
    uint8_t tag_;
};

static_assert(sizeof(TRecordText) == 16);

std::ostream &operator<<(std::ostream &out, const TRecordText &text);

}  // namespace korvex
