/*
 * Holds the string escaping, the validity checks and the whole-file access that the XML code
 * builds on. The checks and the file functions turn a bad name, bad text or a failed file
 * operation into XmlError, so callers need not test a result. Escaping does no checking of its
 * own: characters XML cannot carry pass through it, and the checks must come first.
 */
#include "xml/xml_document_common.h"

#include "platform/file_replace.h"
#include "platform/platform.h"
#include "xml/xml_document.h"
#include "xml/xml_text.h"

namespace korvex::xml {

namespace {

// Copies s, replacing each character for which Reference gives a text by that text.
template <typename ReferenceFor>
void Append_Escaped(std::string &out, std::string_view s, ReferenceFor reference) {
    size_t run = 0;  // start of the stretch not yet copied
    // Stretches without a special character are copied in one go. For "a<b" the match at 1 appends
    // "a" and "&lt;" and sets run to 2; the final append adds "b".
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

// Double quotes stay as they are, since they end nothing in element text.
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
    // A final '-' would run into the closing mark and give "--->", which XML forbids.
    return Is_Xml_Chars(text) && text.find("--") == std::string_view::npos && (text.empty() || text.back() != '-');
}

void Check_Name(std::string_view name) {
    if (!Is_Xml_Name(name)) throw XmlError("XML: invalid name");
}

void Check_Chars(std::string_view text) {
    if (!Is_Xml_Chars(text)) throw XmlError("XML: text holds characters XML cannot carry");
}

std::string Read_File_To_Extend(const std::string &path) {
    std::string bytes;
    switch (platform::Read_Regular_File(path, platform::Max_Read_Bytes, bytes)) {
        case platform::TFileRead::Ok: return bytes;
        case platform::TFileRead::Missing: throw XmlError("XML: cannot open the file");
        case platform::TFileRead::Not_Regular: throw XmlError("XML: not a regular file");
        case platform::TFileRead::Too_Large: throw XmlError("XML: the file is too large to load");
        case platform::TFileRead::Failed: break;
    }
    // Reached by leaving the switch, so a result without a case of its own also throws instead of
    // returning empty bytes.
    throw XmlError("XML: cannot read the file");
}

void Write_File(const std::string &path, const std::string &bytes) {
    if (!platform::Replace_File_Content(path, bytes)) Throw_Write_Failure(path);
}

// The checks run after the failure and only choose the message; each way through must end in a
// throw, because the function is declared as not returning.
void Throw_Write_Failure(const std::string &path) {
    // Why, where the file system tells it at a glance; the earlier file is left as it was.
    const std::string folder = platform::Directory_Part(path);
    // A path without a folder part names no folder to look for, so the check is skipped.
    if (!folder.empty() && !platform::Directory_Exists(folder))
        throw XmlError("XML: cannot write the file: no folder " + folder);
    if (platform::Directory_Exists(path)) throw XmlError("XML: cannot write the file: a folder has its name");
    throw XmlError("XML: cannot write the file");
}

}  // namespace korvex::xml
