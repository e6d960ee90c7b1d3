/*
 * Writes XML as a stream of calls, without building a tree. XmlWriter checks names and texts,
 * tracks the open elements and passes markup to an XmlSink, which gathers it in a string and hands
 * it on to a file, a list of pieces or nowhere. Calls must nest: attributes come before an
 * element's content, and Finish must follow the last output so that the buffered rest is not lost.
 */
#include "xml/xml_writer.h"

#include <utility>

#include "platform/file_replace.h"
#include "xml/xml_document.h"
#include "xml/xml_document_common.h"

namespace korvex::xml {

XmlSink::XmlSink() : out_(&buffer_) {}

// Text goes directly into the caller's string, which must outlive the sink; Finish then has
// nothing to hand on.
XmlSink::XmlSink(std::string &whole) : out_(&whole) {}

XmlSink::XmlSink(platform::TFileReplacement &file) : out_(&buffer_), file_(&file) {
    buffer_.reserve(Piece_Size + Piece_Size / 4);
}

XmlSink::XmlSink(std::vector<std::string> &pieces) : out_(&buffer_), pieces_(&pieces) {
    buffer_.reserve(Piece_Size + Piece_Size / 4);
}

void XmlSink::Put_Escaped_Text(std::string_view s) {
    Append_Escaped_Text(*out_, s);
    Drain_If_Full();
}

void XmlSink::Put_Escaped_Attribute(std::string_view s) {
    Append_Escaped_Attribute(*out_, s);
    Drain_If_Full();
}

void XmlSink::Drain() {
    if (file_ != nullptr) {
        if (!file_->Write(buffer_)) throw XmlError("XML: cannot write the file");
        buffer_.clear();
    } else if (pieces_ != nullptr && !buffer_.empty()) {
        // A piece holds what it needs, so the pieces together are no larger than the text.
        std::string piece;
        piece.reserve(Piece_Size + Piece_Size / 4);
        // The swap also gives buffer_ the freshly reserved storage, so the next piece can grow
        // without starting from nothing.
        std::swap(piece, buffer_);
        piece.shrink_to_fit();
        pieces_->push_back(std::move(piece));
    } else {
        buffer_.clear();  // nowhere
    }
}

void XmlSink::Put_Long(std::string_view s) {
    // Cuts by bytes and may split a UTF-8 character; the halves follow each other in the output,
    // so the text is unchanged.
    for (size_t at = 0; at < s.size(); at += Piece_Size) {
        out_->append(s.substr(at, Piece_Size));
        Drain_If_Full();
    }
}

void XmlSink::Finish() {
    if (out_ == &buffer_) Drain();
}

void XmlWriter::Open(std::string_view name) {
    // Comes before any output, so a refused name leaves the text as it was.
    Check_Name(name);
    End_Start_Tag();
    sink_.Put('<');
    sink_.Put(name);
    open_.emplace_back(name);
    start_tag_open_ = true;
}

void XmlWriter::Attribute(std::string_view name, std::string_view value) {
    if (!start_tag_open_) throw XmlError("XML: an attribute after the element's content");
    Check_Name(name);
    Check_Chars(value);
    sink_.Put(' ');
    sink_.Put(name);
    sink_.Put("=\"");
    sink_.Put_Escaped_Attribute(value);
    sink_.Put('"');
}

void XmlWriter::Text(std::string_view text) {
    if (open_.empty()) throw XmlError("XML: text outside the root");
    Check_Chars(text);
    // Returns with the start tag still open, so an element given only empty text is closed as
    // <Name/>.
    if (text.empty()) return;
    End_Start_Tag();
    sink_.Put_Escaped_Text(text);
}

void XmlWriter::Close() {
    if (open_.empty()) throw XmlError("XML: no element to close");
    // An open start tag means that no content came: Open("a") and Close() give <a/>, with
    // Text("x") between them <a>x</a>.
    if (start_tag_open_) {
        sink_.Put("/>");
        start_tag_open_ = false;
    } else {
        sink_.Put("</");
        sink_.Put(open_.back());
        sink_.Put('>');
    }
    open_.pop_back();
}

// Takes up an element whose start is already written, so nothing is put out here. Without content
// its start tag counts as open, and a following Close writes just "/>".
void XmlWriter::Continue(std::string_view name, bool has_content) {
    open_.emplace_back(name);
    start_tag_open_ = !has_content;
}

void Write_Streamed(const std::string &path, const std::function<void(XmlSink &)> &write) {
    platform::TFileReplacement file(path);
    if (file.Failed()) Throw_Write_Failure(path);
    XmlSink sink(file);
    write(sink);
    // Has to come before Commit, as the last part of the text may still be in the sink's buffer.
    // If write throws, neither is reached.
    sink.Finish();
    if (!file.Commit()) Throw_Write_Failure(path);
}

void Write_Pieces(const std::string &path, std::vector<std::string> &pieces) {
    platform::TFileReplacement file(path);
    for (std::string &piece : pieces) {
        if (!file.Write(piece)) break;
        // Swapping with an empty string gives the memory back at once, which clear() need not do;
        // the caller's vector keeps its length but loses the texts written.
        std::string().swap(piece);
    }
    if (!file.Commit()) Throw_Write_Failure(path);
}

}  // namespace korvex::xml
