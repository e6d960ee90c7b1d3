// Windows: the document model's MSXML backend goes here. Until it exists every operation
// fails with XmlError, which the writers report like a failed save, so that the DLL
// links and behaves predictably.
#if defined(_WIN32)

#include "xml/xml_document.h"

namespace korvex::xml {

namespace {
[[noreturn]] void Unavailable() { throw XmlError("XML: no document backend on this platform"); }
}  // namespace

struct XmlDocument::Impl {};

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;
void XmlDocument::Clear() {}
XmlElement XmlDocument::Add_Root(std::string_view) { Unavailable(); }
XmlElement XmlDocument::Add_Element(XmlElement, std::string_view) { Unavailable(); }
void XmlDocument::Set_Attribute(XmlElement, std::string_view, std::string_view) { Unavailable(); }
void XmlDocument::Set_Text(XmlElement, std::string_view) { Unavailable(); }
XmlElement XmlDocument::Load_File(const std::string &) { Unavailable(); }
void XmlDocument::Save_File(const std::string &) const { Unavailable(); }
std::string XmlDocument::Serialize() const { Unavailable(); }

}  // namespace korvex::xml

#endif  // _WIN32
