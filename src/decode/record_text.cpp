#include "decode/record_text.h"

#include <limits>
#include <ostream>

namespace korvex {

void TRecordText::Free_Owned() noexcept { delete[] Owned_Pointer(); }

void TRecordText::clear() noexcept {
    if (tag_ == Owned_Tag) {
        Set_Pointer(Owned_Pointer(), 0, static_cast<uint16_t>(Capacity()), Owned_Tag);
        return;
    }
    tag_ = 0;
}

char *TRecordText::Prepare_Stored(size_t length) {
    if (tag_ == Owned_Tag) {
        // A buffer of its own is kept while the texts fit it: a refreshed radio meter writes
        // the same texts again and again.
        if (length <= Capacity() && length > Inline_Capacity) {
            char *p = Owned_Pointer();
            Set_Pointer(p, length, static_cast<uint16_t>(Capacity()), Owned_Tag);
            return p;
        }
        Release();
    }
    if (length <= Inline_Capacity) {
        tag_ = static_cast<uint8_t>(length);
        return chars_;
    }
    char *p = new char[length];
    const uint16_t capacity =
        length <= std::numeric_limits<uint16_t>::max() ? static_cast<uint16_t>(length) : uint16_t{0};
    Set_Pointer(p, length, capacity, Owned_Tag);
    return p;
}

void TRecordText::Assign(std::string_view text) {
    // The source may be this text's own characters.
    if (!text.empty() && text.data() >= data() && text.data() < data() + size()) {
        const std::string copy(text);
        Assign(copy);
        return;
    }
    char *out = Prepare(text.size());
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
}

void TRecordText::Copy_From(const TRecordText &other) {
    if (other.tag_ == Fixed_Tag) {
        Set_Fixed(other.view());
        return;
    }
    Assign(other.view());
}

std::ostream &operator<<(std::ostream &out, const TRecordText &text) { return out << text.view(); }

}  // namespace korvex
