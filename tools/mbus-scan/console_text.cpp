#include "console_text.h"

#include "text/utf8.h"

namespace mbus_scan {

std::string Latin1_To_Utf8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) korvex::text::Append_Utf8(utf8, static_cast<unsigned char>(c));
    return utf8;
}

}  // namespace mbus_scan
