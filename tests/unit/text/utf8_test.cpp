// One code point as UTF-8, at every length boundary.
#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace {

TEST(Utf8, EveryLengthAtItsBoundaries) {
    struct Case {
        uint32_t cp;
        std::string bytes;
    };
    // The pairs straddle the points where the encoding grows by one byte: 0x7F/0x80, 0x7FF/0x800
    // and 0xFFFF/0x10000.
    const Case cases[] = {
        {0x00, std::string(1, '\0')}, {0x41, "A"},          {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},           {0xE4, "\xC3\xA4"},   {0xFF, "\xC3\xBF"},  // Latin-1's last
        {0x7FF, "\xDF\xBF"},          {0x800, "\xE0\xA0\x80"}, {0x8A08, "\xE8\xA8\x88"},
        {0xFFFF, "\xEF\xBF\xBF"},     {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case &c : cases) {
        // The leading x shows that bytes are appended: for 0x41 the result must be "xA", not "A".
        std::string out = "x";
        korvex::text::Append_Utf8(out, c.cp);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << c.cp;
    }
}

}  // namespace
