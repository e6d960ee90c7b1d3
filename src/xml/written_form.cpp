/*
 * Scans a file's bytes once from front to back and tells where its root element takes further
 * content, or gives nothing as soon as something departs from the accepted form. One position runs
 * through the whole scan: each helper expects it at the start of its construct and moves it past
 * what matched. The ranges to drop are collected on the way, and Put_Kept later uses them on the
 * same bytes to copy what lies between them.
 */
#include "xml/written_form.h"

#include <vector>

#include "xml/xml_document_common.h"
#include "xml/xml_text.h"
#include "xml/xml_writer.h"

namespace korvex::xml {

namespace {

// ':' is left out although XML allows it in names, so a file with prefixed names goes the way of
// the tree.
bool Name_Start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool Name_Char(char c) { return Name_Start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The references the serializer writes in text and in attribute values.
constexpr std::string_view Text_References[] = {"&amp;", "&lt;", "&gt;", "&#13;"};
constexpr std::string_view Attribute_References[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#9;", "&#10;", "&#13;"};

// Attributes past this many on one element send the file the tree's way, which checks
// their names for repeats in its own way.
constexpr size_t Most_Attributes = 64;

// Serves for one run: after a failure the position stays wherever the scan stopped. The views it
// keeps point into the file, whose bytes must outlive them.
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}

    std::optional<TRootEnd> Run() {
        TRootEnd end{};
        const size_t start = i_;
        if (At("\xEF\xBB\xBF")) i_ += 3;
        if (At("<?xml") && !Declaration()) return std::nullopt;
        // Byte order mark and declaration go as one range; with the mark alone it is {0, 3}.
        if (i_ > start) end.Dropped.push_back({start, i_});
        while (true) {
            if (Blanks(end)) continue;
            if (!At("<!--")) break;
            if (!Comment()) return std::nullopt;
        }
        if (!Root(end)) return std::nullopt;
        // Each round must consume a blank stretch or a comment, so a second root or stray text
        // after the first one ends the scan with nothing.
        while (i_ < s_.size())
            if (!Blanks(end) && (!At("<!--") || !Comment())) return std::nullopt;
        return end;
    }

private:
    // The position never passes the end of the file, since it moves only over matched bytes;
    // compare would throw beyond it. At the end itself a nonempty t simply does not match.
    bool At(std::string_view t) const { return s_.compare(i_, t.size(), t) == 0; }

    bool Name(std::string_view &name) {
        const size_t start = i_;
        if (i_ >= s_.size() || !Name_Start(s_[i_])) return false;
        while (i_ < s_.size() && Name_Char(s_[i_])) ++i_;
        name = s_.substr(start, i_ - start);
        return true;
    }

    // Blank text at the top of the document, which the tree drops.
    bool Blanks(TRootEnd &end) {
        const size_t start = i_;
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
        if (i_ == start) return false;
        end.Dropped.push_back({start, i_});
        return true;
    }

    // The declaration of a file in UTF-8, written as the serializers of this world write it:
    // version 1.0, then the encoding and standalone, each optional, in double quotes.
    bool Declaration() {
        constexpr std::string_view version = "<?xml version=\"1.0\"";
        if (!At(version)) return false;
        i_ += version.size();
        for (std::string_view encoding : {" encoding=\"UTF-8\"", " encoding=\"utf-8\""})
            if (At(encoding)) {
                i_ += encoding.size();
                break;
            }
        for (std::string_view standalone : {" standalone=\"yes\"", " standalone=\"no\""})
            if (At(standalone)) {
                i_ += standalone.size();
                break;
            }
        if (!At("?>")) return false;
        i_ += 2;
        return true;
    }

    bool Comment() {  // at "<!--"
        const size_t text = i_ + 4;
        // The search starts behind the opening mark, so "<!-->" is not taken for a complete
        // comment.
        const size_t close = s_.find("-->", text);
        if (close == std::string_view::npos) return false;
        const std::string_view comment = s_.substr(text, close - text);
        // A carriage return would reach the tree as a line feed.
        if (!Is_Xml_Comment(comment) || comment.find('\r') != std::string_view::npos) return false;
        i_ = close + 3;
        return true;
    }

    template <size_t N>
    bool Reference(const std::string_view (&allowed)[N]) {  // at '&'
        for (std::string_view r : allowed)
            if (At(r)) {
                i_ += r.size();
                return true;
            }
        return false;
    }

    // Characters up to the first of the stops; '&' only as one of the references.
    template <size_t N>
    bool Chars(std::string_view stops, std::string_view forbidden, const std::string_view (&references)[N]) {
        // Running out of input also ends the loop with success if the characters are valid; the
        // caller must check that the stop it needs is really there.
        const size_t start = i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (stops.find(c) != std::string_view::npos) break;
            if (forbidden.find(c) != std::string_view::npos) return false;
            if (c == '&') {
                if (!Reference(references)) return false;
            } else {
                ++i_;
            }
        }
        // The stops are ASCII, so the stretch never ends inside a valid multi-byte character and
        // can be checked as UTF-8 by itself.
        return Is_Xml_Chars(s_.substr(start, i_ - start));
    }

    // A start tag from '<'; open tells whether content follows.
    bool Start_Tag(std::string_view &name, bool &open) {
        ++i_;
        if (!Name(name)) return false;
        attributes_.clear();
        while (At(" ")) {
            ++i_;
            std::string_view attribute;
            if (!Name(attribute) || !At("=\"")) return false;
            // Tested before the name is added: 64 attributes pass, the 65th fails. This also
            // bounds the pairwise comparison below.
            if (attributes_.size() == Most_Attributes) return false;
            for (std::string_view seen : attributes_)
                if (seen == attribute) return false;
            attributes_.push_back(attribute);
            i_ += 2;
            if (!Chars("\"", std::string_view("<>\t\n\r", 5), Attribute_References) || !At("\"")) return false;
            ++i_;
        }
        if (At("/>")) {
            i_ += 2;
            open = false;
            return true;
        }
        if (!At(">")) return false;
        ++i_;
        open = true;
        // "<a></a>" would be written back as "<a/>", which are other bytes, so it is outside the
        // form.
        return !At("</");  // written <Name/> when empty
    }

    bool Root(TRootEnd &end) {
        if (!At("<")) return false;
        std::string_view root;
        bool open = false;
        if (!Start_Tag(root, open)) return false;
        end.Root_Name = root;
        if (!open) {
            // Steps back over "/>": for <r a="1"/> the position is 10, so new content goes in at 8
            // and the rest begins at 10.
            end.Content_End = i_ - 2;
            end.After_Root = i_;
            end.Has_Content = false;
            return true;
        }
        // Names of the elements still open, innermost last. Keeping them here rather than
        // recursing means that deep nesting does not use up the call stack.
        std::vector<std::string_view> elements{root};
        while (!elements.empty()) {
            if (i_ >= s_.size()) return false;
            if (s_[i_] != '<') {
                if (!Chars("<", std::string_view(">\r", 2), Text_References)) return false;
            } else if (At("<!--")) {
                if (!Comment()) return false;
            } else if (At("</")) {
                // Kept from before the tag is consumed, as it becomes Content_End if this closes
                // the root: in <r>x</r> that is 4, and After_Root is 8.
                const size_t end_tag = i_;
                i_ += 2;
                std::string_view name;
                if (!Name(name) || name != elements.back() || !At(">")) return false;
                ++i_;
                elements.pop_back();
                if (elements.empty()) {
                    end.Content_End = end_tag;
                    end.After_Root = i_;
                    end.Has_Content = true;
                }
            } else if (At("<!") || At("<?")) {
                return false;  // CDATA, a processing instruction: the tree's way
            } else {
                std::string_view name;
                if (!Start_Tag(name, open)) return false;
                if (open) elements.push_back(name);
            }
        }
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
    std::vector<std::string_view> attributes_;
};

}  // namespace

std::optional<TRootEnd> Find_Root_End(std::string_view file) { return Scanner(file).Run(); }

// The ranges must be in ascending order, as the scan makes them. For a blank line before and after
// <r/>, the ranges are {0, 1} and {5, 6}; copying from 0 to 6 skips the first, puts bytes 1 to 5
// and ends with nothing left over.
void Put_Kept(XmlSink &sink, std::string_view file, size_t from, size_t to, const TRootEnd &end) {
    for (const TRootEnd::Range &dropped : end.Dropped) {
        // Ranges wholly outside the stretch are passed over; one that begins before it only moves
        // its start forward.
        if (dropped.End <= from || dropped.Begin >= to) continue;
        if (dropped.Begin > from) sink.Put(file.substr(from, dropped.Begin - from));
        from = dropped.End;
    }
    if (to > from) sink.Put(file.substr(from, to - from));
}

}  // namespace korvex::xml
