// Recognising a file in the very form the serializer writes, so that a file is extended
// without being loaded as a tree: when reading the file as a tree and writing it back would
// give its own bytes again, the new content can go straight in before the root's end.
//
// The form is a strict part of XML, what the library writes and a little more: the root
// element, comments before and after it and blank text between them (which the tree drops),
// a UTF-8 byte order mark and a declaration of version 1.0 in UTF-8 at the start (dropped
// too); names of ASCII letters, digits, '_', '-' and '.'; one blank before each attribute,
// double quotes, no blank before '>' or "/>"; an element without content written <Name/>;
// texts and attribute values of XML characters in UTF-8 with only the references the
// serializer writes (text: &amp; &lt; &gt; &#13;, attributes also &quot; &#9; &#10;) and
// none of the characters it escapes raw; comments without a carriage return, but no CDATA
// section or processing instruction. A file outside the form is not refused for that: it
// goes the way of the tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace korvex::xml {

class XmlSink;

// Where the root element of a file in that form takes further content.
struct TRootEnd {
    struct Range {
        size_t Begin;
        size_t End;
    };
    std::vector<Range> Dropped;  // what the tree does not write back, in order
    size_t Content_End;          // the new content goes here: before "</Name>" or before "/>"
    size_t After_Root;           // where what follows the root's end tag begins
    std::string_view Root_Name;  // points into the file
    bool Has_Content;            // false for a root written <Name .../>
};

// The root's end when the file is in the form, else nothing.
std::optional<TRootEnd> Find_Root_End(std::string_view file);

// Puts file[from, to) into the sink without what is dropped: the bytes the tree writes.
void Put_Kept(XmlSink &sink, std::string_view file, size_t from, size_t to, const TRootEnd &end);

}  // namespace korvex::xml
