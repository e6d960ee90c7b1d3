// The document model on pugixml. pugixml holds the tree and parses files; the bytes of a
// saved file come from our own serializer below, because pugixml's writes a carriage
// return in element text as a raw byte (which every reader turns into a line feed) and a
// control character as a reference XML 1.0 forbids.

#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "xml/xml_document.h"
#include "xml/xml_document_common.h"
#include "xml/xml_text.h"
#include "xml/xml_writer.h"

namespace korvex::xml {

struct XmlDocument::Impl {
    pugi::xml_document doc;
    // The bytes of a loaded file: parsed in place, the tree's texts point into them.
    std::string loaded;
};

namespace {

pugi::xml_node Node_Of(void *p) { return pugi::xml_node(static_cast<pugi::xml_node_struct *>(p)); }

pugi::xml_node Element_Of(void *p) {
    if (!p) throw XmlError("XML: no element");
    return Node_Of(p);
}

std::string Checked_Name(std::string_view name) {
    Check_Name(name);
    return std::string(name);
}

// ---- serializer -----------------------------------------------------------------------------

// Writes a node without its children and without an element's end tag. The start tag of
// an element that a writer takes over (extended) is left for the writer to end.
void Write_Open(XmlSink &out, const pugi::xml_node &n, bool extended) {
    switch (n.type()) {
        case pugi::node_element:
            out.Put('<');
            out.Put(n.name());
            for (const pugi::xml_attribute &a : n.attributes()) {
                out.Put(' ');
                out.Put(a.name());
                out.Put("=\"");
                out.Put_Escaped_Attribute(a.value());
                out.Put('"');
            }
            if (extended) {
                if (n.first_child()) out.Put('>');
            } else {
                out.Put(n.first_child() ? ">" : "/>");
            }
            break;
        case pugi::node_pcdata: out.Put_Escaped_Text(n.value()); break;
        case pugi::node_cdata:
            out.Put("<![CDATA[");
            out.Put(n.value());
            out.Put("]]>");
            break;
        case pugi::node_comment:
            out.Put("<!--");
            out.Put(n.value());
            out.Put("-->");
            break;
        case pugi::node_pi:
            out.Put("<?");
            out.Put(n.name());
            if (*n.value()) {
                out.Put(' ');
                out.Put(n.value());
            }
            out.Put("?>");
            break;
        case pugi::node_doctype:
            out.Put("<!DOCTYPE ");
            out.Put(n.value());
            out.Put('>');
            break;
        default: break;  // no declarations: the file is UTF-8 without one
    }
}

// Depth-first without recursion, so that no document is too deep to write. With more, the
// element extended gets what more writes at the end of its content.
void Serialize_Tree(const pugi::xml_document &doc, XmlSink &out, pugi::xml_node extended,
                    const std::function<void(IXmlOut &)> *more) {
    XmlWriter writer(out);
    auto close = [&](const pugi::xml_node &e) {
        if (more != nullptr && e == extended) {
            (*more)(writer);
            writer.Close();
        } else {
            out.Put("</");
            out.Put(e.name());
            out.Put('>');
        }
    };
    pugi::xml_node n = doc.first_child();
    while (n) {
        const bool taken_over = more != nullptr && n == extended;
        Write_Open(out, n, taken_over);
        if (taken_over) writer.Continue(n.name(), static_cast<bool>(n.first_child()));
        if (n.type() == pugi::node_element && n.first_child()) {
            n = n.first_child();
            continue;
        }
        if (taken_over) close(n);
        while (n && !n.next_sibling()) {
            n = n.parent();
            if (!n || n.type() == pugi::node_document) {
                n = pugi::xml_node();
                break;
            }
            close(n);
        }
        if (n) n = n.next_sibling();
    }
    out.Finish();
}

// ---- well-formedness of a loaded file -------------------------------------------------------

bool Is_Blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool Attributes_Unique(const pugi::xml_node &e) {
    std::vector<std::string_view> names;
    for (const pugi::xml_attribute &a : e.attributes()) names.emplace_back(a.name());
    if (names.size() <= 16) {
        for (size_t i = 0; i < names.size(); ++i)
            for (size_t j = i + 1; j < names.size(); ++j)
                if (names[i] == names[j]) return false;
        return true;
    }
    std::unordered_set<std::string_view> seen;
    for (std::string_view n : names)
        if (!seen.insert(n).second) return false;
    return true;
}

bool Node_Well_Formed(const pugi::xml_node &n) {
    switch (n.type()) {
        case pugi::node_element:
            if (!Is_Xml_Name(n.name()) || !Attributes_Unique(n)) return false;
            for (const pugi::xml_attribute &a : n.attributes())
                if (!Is_Xml_Name(a.name()) || !Is_Xml_Chars(a.value())) return false;
            return true;
        case pugi::node_pcdata:
        case pugi::node_cdata: return Is_Xml_Chars(n.value());
        case pugi::node_comment: return Is_Xml_Comment(n.value());
        case pugi::node_pi: return Is_Xml_Name(n.name()) && Is_Xml_Chars(n.value());
        case pugi::node_doctype: return Is_Xml_Chars(n.value());
        default: return true;
    }
}

// pugixml accepts some documents that are not XML; check what it could let through and
// drop the blank text between the nodes before the root (parsed as a fragment to see it).
// Returns the root element, or an empty node when the document is not well-formed.
pugi::xml_node Check_Loaded(pugi::xml_document &doc) {
    pugi::xml_node root;
    std::vector<pugi::xml_node> blanks;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        switch (n.type()) {
            case pugi::node_element:
                if (root) return {};  // a second root
                root = n;
                break;
            case pugi::node_pcdata:
                if (!Is_Blank(n.value())) return {};
                blanks.push_back(n);
                break;
            case pugi::node_doctype:
                if (root) return {};
                break;
            case pugi::node_comment:
            case pugi::node_pi:
            case pugi::node_declaration: break;
            default: return {};  // CDATA outside the root
        }
    }
    if (!root) return {};
    for (pugi::xml_node n = doc.first_child(); n;) {
        if (!Node_Well_Formed(n)) return {};
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && !n.next_sibling()) {
            n = n.parent();
            if (n.type() == pugi::node_document) n = pugi::xml_node();
        }
        if (n) n = n.next_sibling();
    }
    for (pugi::xml_node &b : blanks) doc.remove_child(b);
    return root;
}

}  // namespace

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;

void XmlDocument::Clear() {
    impl_->doc.reset();
    std::string().swap(impl_->loaded);
}

XmlElement XmlDocument::Add_Root(std::string_view name) {
    if (impl_->doc.document_element()) throw XmlError("XML: the document has a root already");
    pugi::xml_node e = impl_->doc.append_child(Checked_Name(name).c_str());
    if (!e) throw XmlError("XML: out of memory");
    return XmlElement(e.internal_object());
}

XmlElement XmlDocument::Add_Element(XmlElement parent, std::string_view name) {
    pugi::xml_node p = Element_Of(parent.node_);
    pugi::xml_node e = p.append_child(Checked_Name(name).c_str());
    if (!e) throw XmlError("XML: cannot add an element here");
    return XmlElement(e.internal_object());
}

void XmlDocument::Set_Attribute(XmlElement element, std::string_view name, std::string_view value) {
    pugi::xml_node e = Element_Of(element.node_);
    const std::string n = Checked_Name(name);
    Check_Chars(value);
    pugi::xml_attribute a = e.attribute(n.c_str());
    if (!a) a = e.append_attribute(n.c_str());
    if (!a || !a.set_value(value.data(), value.size())) throw XmlError("XML: cannot set the attribute");
}

void XmlDocument::Set_Text(XmlElement element, std::string_view text) {
    pugi::xml_node e = Element_Of(element.node_);
    Check_Chars(text);
    e.remove_children();
    if (text.empty()) return;
    pugi::xml_node t = e.append_child(pugi::node_pcdata);
    if (!t || !t.set_value(text.data(), text.size())) throw XmlError("XML: cannot set the text");
}

XmlElement XmlDocument::Load_File(const std::string &path) {
    // Read here rather than by the parser, which sizes its buffer from the file position of
    // the end and so asks for an absurd amount of memory when the path names a directory.
    Clear();
    return Load_Text(Read_File_To_Extend(path));
}

XmlElement XmlDocument::Load_Text(std::string bytes) {
    pugi::xml_document &doc = impl_->doc;
    doc.reset();
    // Whitespace-only text is content too (a value of blanks must survive an append);
    // comments, processing instructions and the document type are kept in their place.
    constexpr unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi |
                                 pugi::parse_doctype | pugi::parse_fragment;
    // Parsed in place, so that the file's bytes are not held twice.
    impl_->loaded = std::move(bytes);
    std::string &text = impl_->loaded;
    const pugi::xml_parse_result result = doc.load_buffer_inplace(text.data(), text.size(), options, pugi::encoding_auto);
    if (!result) {
        Clear();
        throw XmlError("XML: the file is not well-formed");
    }
    pugi::xml_node root = Check_Loaded(doc);
    if (!root) {
        Clear();
        throw XmlError("XML: the file is not well-formed");
    }
    return XmlElement(root.internal_object());
}

std::string XmlDocument::Serialize() const {
    std::string text;
    XmlSink sink(text);
    Serialize_Tree(impl_->doc, sink, pugi::xml_node(), nullptr);
    return text;
}

void XmlDocument::Save_File(const std::string &path) const {
    Write_Streamed(path, [&](XmlSink &sink) { Serialize_Tree(impl_->doc, sink, pugi::xml_node(), nullptr); });
}

void XmlDocument::Write_Extended(XmlSink &sink, const std::function<void(IXmlOut &)> &more) const {
    const pugi::xml_node root = impl_->doc.document_element();
    if (!root) throw XmlError("XML: the document has no root");
    Serialize_Tree(impl_->doc, sink, root, &more);
}

}  // namespace korvex::xml
