/*
 * Builds, saves and loads small XmlDocument trees and compares the serialized text with exact
 * expected bytes. The loading tests write a file into a scratch directory, load it, add an element
 * under the returned root and check both the old part and the new. Invalid names, text or files
 * must raise XmlError and leave the document as it was, or empty after a failed load. Saved files
 * are also given to xmllint where it is installed, and one test reads its file back through
 * pugixml, so the checks do not rest on XmlDocument alone.
 */
#include <gtest/gtest.h>

#include <string>

#include <pugixml.hpp>

#include "xml/xml_document.h"
#include "xml/xml_text.h"
#include "xml_test_support.h"

namespace korvex::xml {
namespace {

using xml_test::Read_File;
using xml_test::ScratchDir;
using xml_test::Write_File;

TEST(XmlDocument, SerializesWithoutDeclarationOrIndentationAttributesInOrder) {
    XmlDocument doc;
    XmlElement root = doc.Add_Root("R");
    XmlElement a = doc.Add_Element(root, "A");
    doc.Set_Attribute(a, "z", "1");
    doc.Set_Attribute(a, "a", "2");
    doc.Set_Attribute(a, "m", "3");
    doc.Set_Attribute(a, "z", "9");  // an existing attribute keeps its place
    doc.Set_Text(doc.Add_Element(a, "T"), "text");
    // Empty text leaves the element without content, so it is written as <E/>.
    doc.Set_Text(doc.Add_Element(a, "E"), "");
    doc.Add_Element(root, "B");
    EXPECT_EQ(doc.Serialize(), R"(<R><A z="9" a="2" m="3"><T>text</T><E/></A><B/></R>)");
}

// A parser turns a raw carriage return into a newline, and raw tabs and newlines in an attribute
// into spaces, so these are written as references. In text, tab and newline survive as they are.
// The > is escaped because ]]> may not stand in text, while the apostrophe needs nothing inside
// double quotes.
TEST(XmlDocument, EscapesSoThatEveryReaderGetsTheCharactersBack) {
    XmlDocument doc;
    XmlElement root = doc.Add_Root("R");
    doc.Set_Attribute(root, "a", "<&>\"'\t\n\r");
    doc.Set_Text(root, "<&>\"'\t\n\r]]>");
    EXPECT_EQ(doc.Serialize(), "<R a=\"&lt;&amp;&gt;&quot;'&#9;&#10;&#13;\">&lt;&amp;&gt;\"'\t\n&#13;]]&gt;</R>");

    ScratchDir dir;
    const std::string path = dir.Path("escape.xml");
    doc.Save_File(path);
    EXPECT_WELL_FORMED(path);
    XmlDocument back;
    back.Load_File(path);
    EXPECT_EQ(back.Serialize(), doc.Serialize());
}

TEST(XmlDocument, SetTextReplacesTheContent) {
    XmlDocument doc;
    XmlElement root = doc.Add_Root("R");
    doc.Set_Text(root, "one");
    doc.Set_Text(root, "two");
    EXPECT_EQ(doc.Serialize(), "<R>two</R>");
    // Setting empty text also removes what was there and brings back the empty tag.
    doc.Set_Text(root, "");
    EXPECT_EQ(doc.Serialize(), "<R/>");
}

// The last check shows that no refused call left a half-made element or attribute behind.
TEST(XmlDocument, RefusesWhatWouldNotBeWellFormed) {
    XmlDocument doc;
    XmlElement root = doc.Add_Root("R");
    EXPECT_THROW(doc.Add_Root("S"), XmlError);  // a second root
    EXPECT_THROW(doc.Add_Element(root, "a b"), XmlError);
    EXPECT_THROW(doc.Add_Element(XmlElement(), "a"), XmlError);
    EXPECT_THROW(doc.Set_Attribute(root, "1x", "v"), XmlError);
    EXPECT_THROW(doc.Set_Attribute(root, "x", "\x01"), XmlError);
    // The length is given because a plain "\0" would be taken as an empty string, which is
    // allowed.
    EXPECT_THROW(doc.Set_Text(root, std::string("\0", 1)), XmlError);
    EXPECT_THROW(doc.Set_Text(root, "\xC3"), XmlError);  // not UTF-8
    EXPECT_EQ(doc.Serialize(), "<R/>");
}

TEST(XmlDocument, ClearEmptiesTheDocument) {
    XmlDocument doc;
    doc.Add_Root("R");
    doc.Clear();
    EXPECT_EQ(doc.Serialize(), "");
    // A second root is refused while the first exists, so this works only if Clear really removed
    // it.
    doc.Add_Root("S");
    EXPECT_EQ(doc.Serialize(), "<S/>");
}

TEST(XmlDocument, SaveToAnUnwritablePathThrows) {
    ScratchDir dir;
    XmlDocument doc;
    doc.Add_Root("R");
    EXPECT_THROW(doc.Save_File(dir.Path("missing/dir/f.xml")), XmlError);
    EXPECT_THROW(doc.Save_File(dir.Path("")), XmlError);  // the directory itself
    EXPECT_THROW(doc.Save_File(""), XmlError);
    // This device exists on Linux and can be opened, but every write to it fails. The save must
    // therefore notice errors from writing or flushing, not just from opening.
    if (xml_test::fs::exists("/dev/full")) {
        EXPECT_THROW(doc.Save_File("/dev/full"), XmlError);  // a full disk
    }
}

TEST(XmlDocument, SaveReplacesAnExistingFile) {
    ScratchDir dir;
    const std::string path = dir.Path("f.xml");
    // Much longer than the new content, so any old bytes left behind the four of <R/> would show.
    Write_File(path, std::string(1000, 'x'));
    XmlDocument doc;
    doc.Add_Root("R");
    doc.Save_File(path);
    EXPECT_EQ(Read_File(path), "<R/>");
}

// Appending takes the root element as the parent, whatever comes before it.
TEST(XmlDocument, LoadReturnsTheRootElementAndKeepsTheProlog) {
    // The expected texts also fix what loading changes: blanks between nodes outside the root are
    // dropped, CR LF inside the root becomes a newline, and Latin-1 byte B0 becomes the UTF-8 pair
    // C2 B0.
    const struct {
        const char *rule;
        std::string file;
        std::string after_append;
    } cases[] = {
        {"own_file_root_first", "<M-Bus_Network><Nodo a=\"1\"/></M-Bus_Network>",
         "<M-Bus_Network><Nodo a=\"1\"/><Nodo/></M-Bus_Network>"},
        {"declaration_dropped", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<M-Bus_Network/>\n",
         "<M-Bus_Network><Nodo/></M-Bus_Network>"},
        {"comment_and_pi_kept_in_place",
         "<?xml version=\"1.0\"?>\r\n<!-- by hand -->\r\n<?gw v1?>\r\n<M-Bus_Network>\r\n  "
         "<Nodo/>\r\n</M-Bus_Network>\r\n",
         "<!-- by hand --><?gw v1?><M-Bus_Network>\n  <Nodo/>\n<Nodo/></M-Bus_Network>"},
        {"doctype_kept", "<!DOCTYPE M-Bus_Network><M-Bus_Network/>",
         "<!DOCTYPE M-Bus_Network><M-Bus_Network><Nodo/></M-Bus_Network>"},
        {"latin1_file_becomes_utf8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R d=\"\xB0\">\xE9</R>",
         "<R d=\"\xC2\xB0\">\xC3\xA9<Nodo/></R>"},
        {"blank_text_is_content", "<R><V> </V></R>", "<R><V> </V><Nodo/></R>"},
        {"references_decoded_and_written_back", "<R a=\"&#10;&#x9;\">&#13;&amp;</R>",
         "<R a=\"&#10;&#9;\">&#13;&amp;<Nodo/></R>"},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        const std::string path = dir.Path("in.xml");
        Write_File(path, c.file);
        XmlDocument doc;
        XmlElement parent = doc.Load_File(path);
        ASSERT_TRUE(parent) << c.rule;
        doc.Add_Element(parent, "Nodo");
        EXPECT_EQ(doc.Serialize(), c.after_append) << c.rule;
        doc.Save_File(path);
        EXPECT_WELL_FORMED(path);
    }
}

// Each file breaks one rule of XML, and its name is printed when the load does not throw.
TEST(XmlDocument, LoadRefusesFilesThatAreNotWellFormed) {
    const struct {
        const char *rule;
        std::string file;
    } cases[] = {
        {"empty_file", ""},
        {"only_blanks", "  \n"},
        {"only_a_comment", "<!-- c -->"},
        {"unclosed", "<R><A></R>"},
        {"control_reference", "<R>&#1;</R>"},
        {"control_in_attribute_reference", "<R a=\"&#27;\"/>"},
        {"repeated_attribute", "<R a=\"1\" a=\"2\"/>"},
        {"two_roots", "<R/><S/>"},
        {"text_before_root", "junk<R/>"},
        {"text_after_root", "<R/>junk"},
        {"invalid_utf8", "<R>\xE9</R>"},
        {"double_hyphen_in_comment", "<!-- a--b --><R/>"},
        {"doctype_after_root", "<R/><!DOCTYPE R>"},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        const std::string path = dir.Path("in.xml");
        Write_File(path, c.file);
        XmlDocument doc;
        EXPECT_THROW(doc.Load_File(path), XmlError) << c.rule;
        // A failed load must not leave the part read before the error in the document.
        EXPECT_EQ(doc.Serialize(), "") << c.rule;
    }
}

// Loading, checking and writing walk the tree without recursion.
TEST(XmlDocument, VeryDeepFileIsAppendedToWithoutRecursion) {
    // Deep enough that a function calling itself once per level would be likely to run out of
    // stack.
    constexpr int depth = 200000;
    std::string file;
    for (int i = 0; i < depth; ++i) file += "<a>";
    for (int i = 0; i < depth; ++i) file += "</a>";
    ScratchDir dir;
    const std::string path = dir.Path("deep.xml");
    Write_File(path, file);
    XmlDocument doc;
    doc.Add_Element(doc.Load_File(path), "b");
    doc.Save_File(path);
    // The innermost <a></a> takes 7 bytes and comes back as the 4 of <a/>, which is 3 fewer, and
    // <b/> adds 4. The 1400000 bytes written therefore become 1400001.
    const std::string back = Read_File(path);
    // The innermost element becomes <a/>; b is the root's last child.
    ASSERT_EQ(back.size(), file.size() - 3 + 4);
    // The 199999 outer start tags of 3 bytes each come before the innermost element.
    EXPECT_EQ(back.substr((depth - 1) * 3, 8), "<a/></a>");
    EXPECT_EQ(back.substr(back.size() - 8), "<b/></a>");
}

TEST(XmlDocument, LoadOfAMissingFileThrows) {
    ScratchDir dir;
    XmlDocument doc;
    EXPECT_THROW(doc.Load_File(dir.Path("none.xml")), XmlError);
    EXPECT_THROW(doc.Load_File(dir.Path("")), XmlError);  // a directory
}

// Every byte a meter may send survives a save, a load for appending and a second save,
// and any reader gets it back: controls XML cannot carry as U+2400 + code.
TEST(XmlDocument, EveryLatin1ByteRoundTrips) {
    // Holds each of the 256 byte values once, in order.
    Text all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = Xml_Text(all);

    ScratchDir dir;
    const std::string path = dir.Path("all.xml");
    {
        XmlDocument doc;
        XmlElement root = doc.Add_Root("R");
        XmlElement e = doc.Add_Element(root, "E");
        doc.Set_Attribute(e, "a", utf8);
        doc.Set_Text(e, utf8);
        doc.Save_File(path);
    }
    EXPECT_WELL_FORMED(path);
    XmlDocument doc;
    XmlElement root = doc.Load_File(path);
    doc.Add_Element(root, "F");
    // Read before the second save overwrites the same file.
    const std::string first_save = Read_File(path);
    doc.Save_File(path);
    EXPECT_WELL_FORMED(path);
    const std::string second = Read_File(path);
    // The loaded part is written back byte for byte.
    ASSERT_GE(first_save.size(), 4u);
    // The last 4 bytes of the first save are </R>. Cutting them off and adding <F/></R> gives the
    // file with only the new element inserted.
    EXPECT_EQ(second, first_save.substr(0, first_save.size() - 4) + "<F/></R>");

    // An independent reader gets the characters back.
    pugi::xml_document check;
    ASSERT_TRUE(check.load_file(path.c_str()));
    // value() returns a C string, which would stop at a zero byte. Xml_Text has already turned
    // that byte into U+2400, so the whole text is compared.
    EXPECT_EQ(std::string(check.child("R").child("E").attribute("a").value()), utf8);
    EXPECT_EQ(std::string(check.child("R").child("E").text().get()), utf8);
    if (xml_test::Have_Xmllint()) {
        EXPECT_EQ(xml_test::Xmllint_Xpath(path, "string(/R/E/@a)"), utf8);
        EXPECT_EQ(xml_test::Xmllint_Xpath(path, "string(/R/E)"), utf8);
    }
}

}  // namespace
}  // namespace korvex::xml
