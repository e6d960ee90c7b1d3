#include "xml/xml_document_common.h"

#include "platform/file_replace.h"
#include "xml/xml_document.h"
#include "xml/xml_text.h"

namespace korvex::xml {

namespace {

// Copies s, replacing each character for which Reference gives a text by that text.
template <typename ReferenceFor>
void Append_Escaped(std::string &out, std::string_view s, ReferenceFor reference) {
    size_t run = 0;  // start of the stretch not yet copied
    for (size_t i = 0; i < s.size(); ++i) {
        if (const char *ref = reference(s[i])) {
            out.append(s, run, i - run);
            out += ref;
            run = i + 1;
        }
    }
    out.append(s, run, std::string_view::npos);
}

}  // namespace

void Append_Escaped_Text(std::string &out, std::string_view s) {
    Append_Escaped(out, s, [](char c) -> const char * {
        switch (c) {
            case '&': return "&amp;";
            case '<': return "&lt;";
            case '>': return "&gt;";  // also keeps "]]>" out of text
            case '\r': return "&#13;";
            default: return nullptr;
        }
    });
}

void Append_Escaped_Attribute(std::string &out, std::string_view s) {
    Append_Escaped(out, s, [](char c) -> const char * {
        switch (c) {
            case '&': return "&amp;";
            case '<': return "&lt;";
            case '>': return "&gt;";
            case '"': return "&quot;";
            // Readers normalise these to blanks in an attribute unless they are references.
            case '\t': return "&#9;";
            case '\n': return "&#10;";
            case '\r': return "&#13;";
            default: return nullptr;
        }
    });
}

bool Is_Xml_Comment(std::string_view text) {
    return Is_Xml_Chars(text) && text.find("--") == std::string_view::npos && (text.empty() || text.back() != '-');
}

void Check_Name(std::string_view name) {
    if (!Is_Xml_Name(name)) throw XmlError("XML: invalid name");
}

void Check_Chars(std::string_view text) {
    if (!Is_Xml_Chars(text)) throw XmlError("XML: text holds characters XML cannot carry");
}

std::string Read_And_Close(std::FILE *f) {
    if (!f) throw XmlError("XML: cannot open the file");
    std::string bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw XmlError("XML: cannot read the file");
    return bytes;
}

void Write_File(const std::string &path, const std::string &bytes) {
    if (!platform::Replace_File_Content(path, bytes)) throw XmlError("XML: cannot write the file");
}

}  // namespace korvex::xml
