// A small XML document object model: exactly what the four file writers need, over a
// backend chosen per platform (pugixml on posix). No backend type shows here.
//
// Every text given to the document is UTF-8 (see xml_text.h for the conversion of the
// library's Latin-1 texts). Saving writes UTF-8 with no XML declaration and no
// indentation: elements follow each other without line breaks, attributes appear in the
// order they were first set, an element without content is written <Name/>.
//
// Failures are reported as XmlError; which writer lets it through and which turns it into
// a result is stated with each writer.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvex::xml {

class IXmlOut;
class XmlSink;

class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A handle to an element of one document; valid while that document lives.
class XmlElement {
public:
    XmlElement() = default;
    explicit operator bool() const { return node_ != nullptr; }

private:
    friend class XmlDocument;
    explicit XmlElement(void *node) : node_(node) {}
    void *node_ = nullptr;
};

class XmlDocument {
public:
    XmlDocument();  // empty: no nodes
    ~XmlDocument();
    XmlDocument(const XmlDocument &) = delete;
    XmlDocument &operator=(const XmlDocument &) = delete;

    // Removes every node.
    void Clear();

    // Adds the root element. Throws XmlError when the document already has one or the
    // name is not an XML name.
    XmlElement Add_Root(std::string_view name);
    // Adds an element as the last child of parent. Throws XmlError for an invalid name or
    // an empty handle.
    XmlElement Add_Element(XmlElement parent, std::string_view name);
    // Sets the attribute: a new one goes after the element's other attributes, an existing
    // one keeps its place and gets the new value. Throws XmlError when the name is not an
    // XML name or the value holds a character XML 1.0 cannot carry.
    void Set_Attribute(XmlElement element, std::string_view name, std::string_view value);
    // Replaces the element's content by this text; an empty text leaves it empty. Throws
    // XmlError as Set_Attribute does.
    void Set_Text(XmlElement element, std::string_view text);

    // Replaces the document by the file's and returns the node to append under: the
    // file's first node when that is its root element, and its root element when the file
    // begins with comments, processing instructions or a document type declaration (those
    // are kept, in their place). An XML declaration is dropped: the file is saved back as
    // UTF-8 without one, whatever encoding it named. Throws XmlError when the file is
    // missing or unreadable or is not well-formed XML, including files a lenient parser
    // would take (characters XML cannot carry, a repeated attribute, several roots, text
    // outside the root); the document is then empty.
    XmlElement Load_File(const std::string &path);
    // The same for the bytes of a file already read.
    XmlElement Load_Text(std::string bytes);

    // Writes the document to the file (UTF-8 path), replacing an existing one in one step:
    // a failure leaves the file as it was (platform/file_replace.h). Throws XmlError when
    // the file cannot be written completely. The text is written as it is made, never held
    // whole in memory.
    void Save_File(const std::string &path) const;
    // The bytes Save_File writes.
    std::string Serialize() const;
    // Writes the document's text to the sink, and where the content of the root element
    // ends, before its end tag, what more writes into it: so a loaded file is extended
    // without building the new part as a tree. Throws XmlError, also for a document without
    // a root, and what more throws.
    void Write_Extended(XmlSink &sink, const std::function<void(IXmlOut &)> &more) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvex::xml
