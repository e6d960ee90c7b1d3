// Texts of the library are Latin-1 (one char per code 0..255); the console and JSON want
// UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace mbus_scan {

std::string Latin1_To_Utf8(std::string_view latin1);

}  // namespace mbus_scan
