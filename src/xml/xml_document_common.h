// What both document backends share: the escaping of their common serializer, the checks
// on names and texts, whole-file reading once the file is open (opening differs: the
// windows backend opens through UTF-16 paths) and the writing of a whole file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace korvex::xml {

// Appends s as element text: & < > and the carriage return as references ("]]>" cannot
// appear, and a raw carriage return would reach every reader as a line feed).
void Append_Escaped_Text(std::string &out, std::string_view s);
// Appends s as a double-quoted attribute value: & < > " and tab, line feed and carriage
// return as references (readers normalise the raw ones to blanks).
void Append_Escaped_Attribute(std::string &out, std::string_view s);

// True for the text of a comment XML can carry: XML characters, no "--", no final '-'.
bool Is_Xml_Comment(std::string_view text);

// Throw XmlError unless the name is an XML name, or the text XML characters.
void Check_Name(std::string_view name);
void Check_Chars(std::string_view text);

// The whole of an existing file that a document is to extend: a regular file of at most
// platform::Max_Read_Bytes, read without ever waiting on what the path names (a FIFO, a
// device). Throws XmlError.
std::string Read_File_To_Extend(const std::string &path);
// Makes the bytes the file's whole content in one step (platform/file_replace.h): on any
// failure the file keeps its previous content and XmlError is thrown.
void Write_File(const std::string &path, const std::string &bytes);
// The XmlError of a file at path that could not be written: why, where the file system
// tells it at a glance.
[[noreturn]] void Throw_Write_Failure(const std::string &path);

}  // namespace korvex::xml
