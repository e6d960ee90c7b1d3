#include "frame_hex_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "console_text.h"

namespace mbus_scan {

namespace {

bool Is_Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool Is_Separator(char c) { return Is_Space(c) || c == ',' || c == ':' || c == ';'; }

int Hex_Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Shown_Token(std::string_view token) {
    const std::string shown = Terminal_Safe(token.substr(0, 16));
    return "'" + shown + (token.size() > 16 ? "...'" : "'");
}

// Appends the bytes of one token; false with the reason when it is not hex.
bool Token_Bytes(std::string_view token, Byte_List &bytes, std::string &why) {
    std::string_view digits = token;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    for (const char c : digits) {
        if (Hex_Value(c) < 0) {
            why = " is not a hex byte";
            return false;
        }
    }
    if (digits.size() <= 2) {
        int value = 0;
        for (const char c : digits) value = value * 16 + Hex_Value(c);
        bytes.push_back(static_cast<uint8_t>(value));
        return true;
    }
    if (digits.size() % 2 != 0) {
        why = " has an odd number of hex digits (" + std::to_string(digits.size()) + ")";
        return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(Hex_Value(digits[i]) * 16 + Hex_Value(digits[i + 1])));
    return true;
}

}  // namespace

bool Parse_Hex_Bytes(std::string_view text, Byte_List &bytes, std::string &error) {
    bytes.clear();
    int line = 1;
    bool line_start = true;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            line_start = true;
            ++i;
            continue;
        }
        if (line_start && c == '#') {  // a comment line
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (Is_Separator(c)) {
            if (!Is_Space(c)) line_start = false;
            ++i;
            continue;
        }
        line_start = false;
        size_t end = i;
        while (end < text.size() && !Is_Separator(text[end])) ++end;
        const std::string_view token = text.substr(i, end - i);
        std::string why;
        if (!Token_Bytes(token, bytes, why)) {
            error = "line " + std::to_string(line) + ": " + Shown_Token(token) + why;
            return false;
        }
        i = end;
    }
    if (bytes.empty()) {
        error = "no hex bytes";
        return false;
    }
    return true;
}

bool Read_Hex_Bytes(const std::string &path, Byte_List &bytes, std::string &error) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            error = "is a directory";
            return false;
        }
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            error = std::string("cannot open: ") + std::strerror(errno);
            return false;
        }
        std::ostringstream content;
        content << file.rdbuf();
        if (file.bad()) {
            error = "cannot read the file";
            return false;
        }
        text = content.str();
    }
    return Parse_Hex_Bytes(text, bytes, error);
}

std::vector<Byte_List> Split_Long_Frames(const Byte_List &bytes) {
    std::vector<Byte_List> frames;
    size_t p = 0;
    while (p < bytes.size()) {
        const size_t left = bytes.size() - p;
        size_t take = left;
        if (left >= 4 && bytes[p] == 0x68 && bytes[p + 3] == 0x68 && bytes[p + 1] == bytes[p + 2])
            take = std::min(left, size_t{bytes[p + 1]} + 6);
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(p),
                            bytes.begin() + static_cast<std::ptrdiff_t>(p + take));
        p += take;
    }
    return frames;
}

std::vector<Byte_List> Split_Radio_Telegrams(const Byte_List &bytes) {
    std::vector<Byte_List> telegrams;
    size_t p = 0;
    while (p < bytes.size()) {
        const size_t take = std::min(bytes.size() - p, size_t{bytes[p]} + 1);
        telegrams.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(p),
                               bytes.begin() + static_cast<std::ptrdiff_t>(p + take));
        p += take;
    }
    return telegrams;
}

}  // namespace mbus_scan
