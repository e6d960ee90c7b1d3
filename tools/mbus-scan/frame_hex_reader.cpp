#include "frame_hex_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace mbus_scan {

namespace {

bool Is_Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int Hex_Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool Parse_Hex_Bytes(std::string_view text, std::vector<uint8_t> &bytes, std::string &error) {
    bytes.clear();
    int line = 1;
    size_t i = 0;
    while (i < text.size()) {
        if (Is_Space(text[i])) {
            if (text[i] == '\n') ++line;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !Is_Space(text[end])) ++end;
        const std::string_view token = text.substr(i, end - i);
        int value = 0;
        bool ok = token.size() <= 2;
        // A longer token is refused before its digits are added up: they would overflow.
        for (size_t k = 0; ok && k < token.size(); ++k) {
            const int digit = Hex_Value(token[k]);
            ok = digit >= 0;
            value = value * 16 + (ok ? digit : 0);
        }
        if (!ok) {
            const std::string shown(token.substr(0, 16));
            error = "line " + std::to_string(line) + ": '" + shown + (token.size() > 16 ? "...'" : "'") +
                    " is not a hex byte";
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(value));
        i = end;
    }
    if (bytes.empty()) {
        error = "no hex bytes";
        return false;
    }
    return true;
}

bool Read_Hex_Frame(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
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

}  // namespace mbus_scan
