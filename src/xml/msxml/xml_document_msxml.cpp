// The document model on MSXML (DOMDocument 3.0, a component object: the calling thread must
// have the component model initialised, see platform::ComScope). MSXML holds the tree and
// parses files; the bytes of a saved file come from our own serializer below, which walks
// the DOM and writes exactly what the posix backend writes for the same tree: MSXML's own
// save would add line breaks after declarations and processing instructions, and writes a
// carriage return in text as a raw byte, which every reader turns into a line feed.
//
// Files are read and written here, through UTF-16 paths; MSXML parses the bytes from
// memory, so a path is never taken for a URL ('#' and '%' are ordinary characters in a
// file name) and the encoding of the file is still found from its mark or declaration.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <msxml2.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/windows/wide_text.h"
#include "xml/xml_document.h"
#include "xml/xml_document_common.h"
#include "xml/xml_text.h"
#include "xml/xml_writer.h"

namespace korvex::xml {

namespace {

// DOMDocument 3.0, used when its program identifier is not registered.
constexpr CLSID kDomDocument30 = {0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};

// An owned interface reference.
template <class T>
class Ref {
public:
    Ref() = default;
    ~Ref() { Reset(); }
    Ref(const Ref &other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    Ref(Ref &&other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref &operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    static Ref Share(T *p) {  // takes a new reference to p
        Ref r;
        r.p_ = p;
        if (p) p->AddRef();
        return r;
    }
    void Reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T **Put() {
        Reset();
        return &p_;
    }
    void **Put_Void() { return reinterpret_cast<void **>(Put()); }
    T *Get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T *p_ = nullptr;
};

// An owned BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::wstring &text) : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
        if (!b_) throw XmlError("XML: out of memory");
    }
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    BSTR Get() const { return b_; }
    BSTR *Put() {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }

private:
    BSTR b_ = nullptr;
};

// A new BSTR for a VARIANT, which then owns it.
BSTR Bstr_Of(const std::wstring &text) {
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!b) throw XmlError("XML: out of memory");
    return b;
}

// An owned VARIANT.
class Variant {
public:
    Variant() { VariantInit(&v_); }
    ~Variant() { VariantClear(&v_); }
    Variant(const Variant &) = delete;
    Variant &operator=(const Variant &) = delete;
    VARIANT &Get() { return v_; }
    VARIANT *Put() {
        VariantClear(&v_);
        return &v_;
    }

private:
    VARIANT v_;
};

void Check(HRESULT hr, const char *what) {
    if (FAILED(hr)) throw XmlError(hr == E_OUTOFMEMORY ? "XML: out of memory" : what);
}

std::wstring Wide(std::string_view utf8) { return platform::Wide_From_Utf8(std::string(utf8)); }

std::string Utf8(BSTR b) {
    if (!b) return {};
    return platform::Utf8_From_Wide(std::wstring(b, SysStringLen(b)));
}

Ref<IXMLDOMDocument> New_Document() {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid))) clsid = kDomDocument30;
    Ref<IXMLDOMDocument> doc;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, doc.Put_Void());
    if (hr == CO_E_NOTINITIALIZED) throw XmlError("XML: the component model is not initialised on this thread");
    if (FAILED(hr) || !doc) throw XmlError("XML: cannot create the document");
    // Parse the given bytes at once, keep whitespace-only text (a value of blanks must
    // survive an append), never fetch or validate against a document type.
    Check(doc->put_async(VARIANT_FALSE), "XML: cannot set up the document");
    Check(doc->put_preserveWhiteSpace(VARIANT_TRUE), "XML: cannot set up the document");
    Check(doc->put_validateOnParse(VARIANT_FALSE), "XML: cannot set up the document");
    Check(doc->put_resolveExternals(VARIANT_FALSE), "XML: cannot set up the document");
    return doc;
}

IXMLDOMElement *Element_Of(void *p) {
    if (!p) throw XmlError("XML: no element");
    return static_cast<IXMLDOMElement *>(p);
}

std::wstring Checked_Name(std::string_view name) {
    Check_Name(name);
    return Wide(name);
}

DOMNodeType Type_Of(IXMLDOMNode *n) {
    DOMNodeType type = NODE_INVALID;
    if (FAILED(n->get_nodeType(&type))) return NODE_INVALID;
    return type;
}

Ref<IXMLDOMNode> First_Child(IXMLDOMNode *n) {
    Ref<IXMLDOMNode> child;
    if (n->get_firstChild(child.Put()) != S_OK) child.Reset();
    return child;
}

Ref<IXMLDOMNode> Next_Sibling(IXMLDOMNode *n) {
    Ref<IXMLDOMNode> next;
    if (n->get_nextSibling(next.Put()) != S_OK) next.Reset();
    return next;
}

Ref<IXMLDOMNode> Parent(IXMLDOMNode *n) {
    Ref<IXMLDOMNode> parent;
    if (n->get_parentNode(parent.Put()) != S_OK) parent.Reset();
    return parent;
}

std::string Name_Of(IXMLDOMNode *n) {
    Bstr name;
    Check(n->get_nodeName(name.Put()), "XML: cannot read the document");
    return Utf8(name.Get());
}

std::string Value_Of(IXMLDOMNode *n) {
    Variant value;
    Check(n->get_nodeValue(value.Put()), "XML: cannot read the document");
    if (value.Get().vt != VT_BSTR) return {};
    return Utf8(value.Get().bstrVal);
}

// ---- serializer: the bytes the posix backend writes for the same tree -----------------------

// Writes a node without its children and without an element's end tag. With check set,
// returns false for what XML cannot carry (a loaded file is refused on that). The start tag
// of an element that a writer takes over (extended) is left for the writer to end.
bool Write_Open(XmlSink &out, IXMLDOMNode *n, DOMNodeType type, bool has_children, bool check, bool extended) {
    switch (type) {
        case NODE_ELEMENT: {
            const std::string name = Name_Of(n);
            if (check && !Is_Xml_Name(name)) return false;
            out.Put('<');
            out.Put(name);
            Ref<IXMLDOMNamedNodeMap> attributes;
            Check(n->get_attributes(attributes.Put()), "XML: cannot read the document");
            long count = 0;
            if (attributes) Check(attributes->get_length(&count), "XML: cannot read the document");
            for (long i = 0; i < count; ++i) {
                Ref<IXMLDOMNode> a;
                Check(attributes->get_item(i, a.Put()), "XML: cannot read the document");
                if (!a) continue;
                const std::string a_name = Name_Of(a.Get());
                const std::string a_value = Value_Of(a.Get());
                if (check && (!Is_Xml_Name(a_name) || !Is_Xml_Chars(a_value))) return false;
                out.Put(' ');
                out.Put(a_name);
                out.Put("=\"");
                out.Put_Escaped_Attribute(a_value);
                out.Put('"');
            }
            if (extended) {
                if (has_children) out.Put('>');
            } else {
                out.Put(has_children ? ">" : "/>");
            }
            return true;
        }
        case NODE_TEXT: {
            const std::string v = Value_Of(n);
            if (check && !Is_Xml_Chars(v)) return false;
            out.Put_Escaped_Text(v);
            return true;
        }
        case NODE_CDATA_SECTION: {
            const std::string v = Value_Of(n);
            if (check && !Is_Xml_Chars(v)) return false;
            out.Put("<![CDATA[");
            out.Put(v);
            out.Put("]]>");
            return true;
        }
        case NODE_COMMENT: {
            const std::string v = Value_Of(n);
            if (check && !Is_Xml_Comment(v)) return false;
            out.Put("<!--");
            out.Put(v);
            out.Put("-->");
            return true;
        }
        case NODE_PROCESSING_INSTRUCTION: {
            const std::string target = Name_Of(n);
            if (target == "xml") return true;  // no declaration: the file is UTF-8 without one
            const std::string v = Value_Of(n);
            if (check && (!Is_Xml_Name(target) || !Is_Xml_Chars(v))) return false;
            out.Put("<?");
            out.Put(target);
            if (!v.empty()) {
                out.Put(' ');
                out.Put(v);
            }
            out.Put("?>");
            return true;
        }
        case NODE_DOCUMENT_TYPE: {
            // Its text as it stood in the file; where MSXML cannot give that, its name.
            Bstr text;
            const std::string v =
                SUCCEEDED(n->get_xml(text.Put())) && text.Get() ? Utf8(text.Get()) : "<!DOCTYPE " + Name_Of(n) + ">";
            if (check && !Is_Xml_Chars(v)) return false;
            out.Put(v);
            return true;
        }
        default: return true;  // an entity reference writes its expansion, its children
    }
}

// What writes further content at the end of the root element (none: a plain serialization).
// The root is known by its place, at the top of the document: wrappers of one node need not
// be one object.
struct Extension {
    const std::function<void(IXmlOut &)> *more = nullptr;
};

// One node and everything under it, depth-first without recursion, so that no document is
// too deep to write. Returns false only with check set, for a tree XML cannot carry.
bool Serialize_Subtree(IXMLDOMNode *top, XmlSink &out, bool check, const Extension &extension, XmlWriter &writer) {
    int depth = 0;
    auto is_extended = [&](IXMLDOMNode *e) {
        return extension.more != nullptr && depth == 0 && Type_Of(e) == NODE_ELEMENT;
    };
    auto close = [&](IXMLDOMNode *e) {
        if (is_extended(e)) {
            (*extension.more)(writer);
            writer.Close();
        } else {
            out.Put("</");
            out.Put(Name_Of(e));
            out.Put('>');
        }
    };
    Ref<IXMLDOMNode> n = Ref<IXMLDOMNode>::Share(top);
    while (n) {
        const DOMNodeType type = Type_Of(n.Get());
        const bool descends = type == NODE_ELEMENT || type == NODE_ENTITY_REFERENCE;
        Ref<IXMLDOMNode> child = descends ? First_Child(n.Get()) : Ref<IXMLDOMNode>();
        const bool taken_over = is_extended(n.Get());
        if (!Write_Open(out, n.Get(), type, static_cast<bool>(child), check, taken_over)) return false;
        if (taken_over) writer.Continue(Name_Of(n.Get()), static_cast<bool>(child));
        if (child) {
            n = std::move(child);
            ++depth;
            continue;
        }
        if (taken_over) close(n.Get());
        // Close the finished elements up to the next node that has a sibling.
        while (true) {
            if (depth == 0) return true;
            Ref<IXMLDOMNode> next = Next_Sibling(n.Get());
            if (next) {
                n = std::move(next);
                break;
            }
            n = Parent(n.Get());
            --depth;
            if (!n) return true;
            if (Type_Of(n.Get()) == NODE_ELEMENT) close(n.Get());
        }
    }
    return true;
}

// The nodes of the document itself are taken from its list of children: not every MSXML
// links a document type to the node after it.
bool Serialize_Tree(IXMLDOMDocument *doc, XmlSink &out, bool check, const Extension &extension = {}) {
    XmlWriter writer(out);
    Ref<IXMLDOMNodeList> nodes;
    Check(doc->get_childNodes(nodes.Put()), "XML: cannot read the document");
    long count = 0;
    if (nodes) Check(nodes->get_length(&count), "XML: cannot read the document");
    for (long i = 0; i < count; ++i) {
        Ref<IXMLDOMNode> n;
        Check(nodes->get_item(i, n.Put()), "XML: cannot read the document");
        if (n && !Serialize_Subtree(n.Get(), out, check, extension, writer)) return false;
    }
    out.Finish();
    return true;
}

// ---- files ------------------------------------------------------------------------------------

std::string Read_Whole_File(const std::string &path) { return Read_File_To_Extend(path); }

// Parses the bytes into doc; false when they are not well-formed XML.
bool Parse(IXMLDOMDocument *doc, const std::string &bytes) {
    SAFEARRAY *array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) throw XmlError("XML: out of memory");
    if (!bytes.empty()) {
        void *data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data))) {
            SafeArrayDestroy(array);
            throw XmlError("XML: cannot read the file");
        }
        std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
    }
    Variant source;
    source.Get().vt = VT_ARRAY | VT_UI1;
    source.Get().parray = array;  // freed with the variant
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = doc->load(source.Get(), &ok);
    return hr == S_OK && ok == VARIANT_TRUE;
}

}  // namespace

struct XmlDocument::Impl {
    Ref<IXMLDOMDocument> doc;
    // Every element handed out stays referenced here, so that its handle stays valid
    // while the document lives.
    std::vector<Ref<IXMLDOMElement>> handles;
};

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) { impl_->doc = New_Document(); }
XmlDocument::~XmlDocument() = default;

// A fresh document rather than removing nodes: MSXML keeps a loaded document type read-only.
void XmlDocument::Clear() {
    Ref<IXMLDOMDocument> fresh = New_Document();
    impl_->handles.clear();
    impl_->doc = std::move(fresh);
}

XmlElement XmlDocument::Add_Root(std::string_view name) {
    IXMLDOMDocument *doc = impl_->doc.Get();
    Ref<IXMLDOMElement> existing;
    if (doc->get_documentElement(existing.Put()) == S_OK && existing)
        throw XmlError("XML: the document has a root already");
    const Bstr n(Checked_Name(name));
    Ref<IXMLDOMElement> e;
    Check(doc->createElement(n.Get(), e.Put()), "XML: cannot create the element");
    Ref<IXMLDOMNode> added;
    Check(doc->appendChild(e.Get(), added.Put()), "XML: cannot add the element");
    impl_->handles.push_back(e);
    return XmlElement(e.Get());
}

XmlElement XmlDocument::Add_Element(XmlElement parent, std::string_view name) {
    IXMLDOMElement *p = Element_Of(parent.node_);
    const Bstr n(Checked_Name(name));
    Ref<IXMLDOMElement> e;
    Check(impl_->doc->createElement(n.Get(), e.Put()), "XML: cannot create the element");
    Ref<IXMLDOMNode> added;
    Check(p->appendChild(e.Get(), added.Put()), "XML: cannot add an element here");
    impl_->handles.push_back(e);
    return XmlElement(e.Get());
}

void XmlDocument::Set_Attribute(XmlElement element, std::string_view name, std::string_view value) {
    IXMLDOMElement *e = Element_Of(element.node_);
    const Bstr n(Checked_Name(name));
    Check_Chars(value);
    Variant v;
    v.Get().bstrVal = Bstr_Of(Wide(value));
    v.Get().vt = VT_BSTR;
    // MSXML keeps an existing attribute in its place and adds a new one after the others.
    Check(e->setAttribute(n.Get(), v.Get()), "XML: cannot set the attribute");
}

void XmlDocument::Set_Text(XmlElement element, std::string_view text) {
    IXMLDOMElement *e = Element_Of(element.node_);
    Check_Chars(text);
    for (Ref<IXMLDOMNode> c = First_Child(e); c; c = First_Child(e)) {
        Ref<IXMLDOMNode> removed;
        Check(e->removeChild(c.Get(), removed.Put()), "XML: cannot set the text");
    }
    if (text.empty()) return;
    // The value goes in through nodeValue: some MSXML versions turn a carriage return
    // handed to createTextNode into a line feed, nodeValue keeps every character.
    const Bstr empty(std::wstring{});
    Ref<IXMLDOMText> node;
    Check(impl_->doc->createTextNode(empty.Get(), node.Put()), "XML: cannot set the text");
    Variant value;
    value.Get().bstrVal = Bstr_Of(Wide(text));
    value.Get().vt = VT_BSTR;
    Check(node->put_nodeValue(value.Get()), "XML: cannot set the text");
    Ref<IXMLDOMNode> added;
    Check(e->appendChild(node.Get(), added.Put()), "XML: cannot set the text");
}

XmlElement XmlDocument::Load_File(const std::string &path) {
    Clear();
    return Load_Text(Read_Whole_File(path));
}

XmlElement XmlDocument::Load_Text(std::string bytes) {
    // A fresh document: nothing of the old one, not even a half-parsed tree, survives.
    impl_->handles.clear();
    impl_->doc = New_Document();
    try {
        IXMLDOMDocument *doc = impl_->doc.Get();
        Ref<IXMLDOMElement> root;
        if (!Parse(doc, bytes) || doc->get_documentElement(root.Put()) != S_OK || !root)
            throw XmlError("XML: the file is not well-formed");
        // The declaration goes (it can only be the first node): the file is saved back as
        // UTF-8 without one.
        if (Ref<IXMLDOMNode> first = First_Child(doc);
            first && Type_Of(first.Get()) == NODE_PROCESSING_INSTRUCTION && Name_Of(first.Get()) == "xml") {
            Ref<IXMLDOMNode> removed;
            Check(doc->removeChild(first.Get(), removed.Put()), "XML: cannot read the document");
        }
        XmlSink nowhere;  // run for its checks only
        if (!Serialize_Tree(doc, nowhere, true)) throw XmlError("XML: the file is not well-formed");
        impl_->handles.push_back(root);
        return XmlElement(root.Get());
    } catch (...) {
        impl_->handles.clear();
        impl_->doc = New_Document();
        throw;
    }
}

std::string XmlDocument::Serialize() const {
    std::string text;
    XmlSink sink(text);
    Serialize_Tree(impl_->doc.Get(), sink, false);
    return text;
}

void XmlDocument::Save_File(const std::string &path) const {
    Write_Streamed(path, [&](XmlSink &sink) { Serialize_Tree(impl_->doc.Get(), sink, false); });
}

void XmlDocument::Write_Extended(XmlSink &sink, const std::function<void(IXmlOut &)> &more) const {
    Extension extension;
    extension.more = &more;
    Serialize_Tree(impl_->doc.Get(), sink, false, extension);
}

}  // namespace korvex::xml
