// Writing XML as it is made, element by element, so that a file never has to stand whole in
// memory, not as a tree and not as text: the files of a full wireless list run to hundreds
// of megabytes, and a 32-bit host has little room beside its own data.
//
// The bytes are exactly those that XmlDocument::Serialize gives for the same tree (no
// declaration, no indentation, attributes in the order written, <Name/> for an element
// without content, the same escaping), so a file is the same whichever way it was made.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::platform {
class TFileReplacement;
}

namespace korvex::xml {

// Where serialized text goes: nowhere, a string that grows (whole in memory), or pieces of about
// platform::File_Write_Chunk handed on as they fill, to a file being replaced or to a list
// of pieces kept for writing later. Throws XmlError when a file write fails.
class XmlSink {
public:
    XmlSink();  // drops every byte: for a serializer run only for its checks
    explicit XmlSink(std::string &whole);
    explicit XmlSink(platform::TFileReplacement &file);
    explicit XmlSink(std::vector<std::string> &pieces);
    XmlSink(const XmlSink &) = delete;
    XmlSink &operator=(const XmlSink &) = delete;

    void Put(std::string_view s) {
        if (s.size() > Piece_Size && out_ == &buffer_) return Put_Long(s);
        out_->append(s);
        Drain_If_Full();
    }
    void Put(char c) { out_->push_back(c); }
    void Put_Escaped_Text(std::string_view s);
    void Put_Escaped_Attribute(std::string_view s);
    // Hands on what is still buffered; call once at the end.
    void Finish();

private:
    void Drain_If_Full() {
        if (out_->size() >= Piece_Size && out_ == &buffer_) Drain();
    }
    void Drain();
    void Put_Long(std::string_view s);  // a piece at a time, never the whole in the buffer

    static constexpr size_t Piece_Size = 64 * 1024;
    std::string buffer_;
    std::string *out_;
    platform::TFileReplacement *file_ = nullptr;
    std::vector<std::string> *pieces_ = nullptr;
};

// What the file writers write through: elements opened and closed in document order, with
// their attributes and text. XmlWriter writes the bytes straight away; a writer of a tree
// (the tests') gives the same file through XmlDocument.
class IXmlOut {
public:
    virtual ~IXmlOut() = default;
    // Opens an element inside the one open (or as the root). Throws XmlError for a name
    // that is not an XML name.
    virtual void Open(std::string_view name) = 0;
    // An attribute of the element just opened, before any of its content; each name once.
    // Throws XmlError for an invalid name or a value XML 1.0 cannot carry.
    virtual void Attribute(std::string_view name, std::string_view value) = 0;
    // Text content of the open element; an empty text adds nothing. Throws as Attribute.
    virtual void Text(std::string_view text) = 0;
    // Closes the element opened last.
    virtual void Close() = 0;

    // An element holding only a text.
    void Element(std::string_view name, std::string_view text) {
        Open(name);
        Text(text);
        Close();
    }
};

class XmlWriter final : public IXmlOut {
public:
    explicit XmlWriter(XmlSink &sink) : sink_(sink) {}

    void Open(std::string_view name) override;
    void Attribute(std::string_view name, std::string_view value) override;
    void Text(std::string_view text) override;
    void Close() override;

    // For a document's serializer that hands an element on to this writer: the sink holds
    // the element's start tag up to its last attribute, and with has_content also its '>'
    // and its content so far. Close then ends it as Open had begun it.
    void Continue(std::string_view name, bool has_content);
    // True while no element is open.
    bool Done() const { return open_.empty(); }

private:
    void End_Start_Tag() {
        if (start_tag_open_) {
            sink_.Put('>');
            start_tag_open_ = false;
        }
    }

    XmlSink &sink_;
    std::vector<std::string> open_;  // names of the open elements, the innermost last
    bool start_tag_open_ = false;    // the innermost element's start tag still takes attributes
};

// Writes the file at path (UTF-8) through write, as it is made, replacing an existing file
// in one step: when anything fails, write's exceptions included, the file stays as it was
// and XmlError (or what write threw) is thrown.
void Write_Streamed(const std::string &path, const std::function<void(XmlSink &)> &write);
// Writes the pieces as the file's whole content, in one step as above, freeing each piece
// once it is written. Throws XmlError.
void Write_Pieces(const std::string &path, std::vector<std::string> &pieces);

}  // namespace korvex::xml
