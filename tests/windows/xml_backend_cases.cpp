// The XML document facade, case by case, on whichever backend this program is linked with
// (pugixml on posix, MSXML on Windows). Each case prints one line: its name and what the
// document serializes to afterwards, or "error" where the facade throws. The script runs
// the native build and the Windows build under wine and requires the same lines from both;
// the cases whose bytes the facade's contract fixes are also checked here, so that a run
// of either build alone fails on them.
//
//   xml_backend_cases <scratch directory>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "xml/xml_document.h"

using korvex::xml::XmlDocument;
using korvex::xml::XmlElement;
using korvex::xml::XmlError;

namespace {

// Raised by a mismatch in Report, by an exception Case did not expect and by a file that cannot be
// written; main turns any value above 0 into exit code 1.
int failures = 0;
// Set once in main before the first case runs; Path puts it in front of each file name.
std::string scratch;

// Keeps a result on one line and unambiguous: bytes outside printable ASCII become \xNN, and so
// does the backslash, so that text looking like an escape cannot be taken for one. A line feed
// followed by a degree sign prints as \x0A\xC2\xB0.
std::string Printable(const std::string &bytes) {
    std::string out;
    // Unsigned, because a negative char would be widened to an int and print as FFFFFFC3 instead
    // of C3.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Compares the raw bytes, not their printed form. Without an expected text the line is only
// printed, and the comparison of the two builds is its check.
void Report(const std::string &name, const std::string &result, const char *expected = nullptr) {
    std::printf("%s: %s\n", name.c_str(), Printable(result).c_str());
    if (expected != nullptr && result != expected) {
        std::printf("  FAILED, expected: %s\n", Printable(expected).c_str());
        ++failures;
    }
}

// Runs body on a fresh document; the result is the serialized document, or "error" (then
// what the document holds after the failure).
void Case(const std::string &name, const std::function<void(XmlDocument &)> &body, const char *expected = nullptr) {
    std::string result;
    // The inner try sits inside the document's lifetime, so that after an XmlError the document
    // can still be serialized to show what the failure left in it. The outer one takes other
    // standard exceptions, also from the constructor or from serializing, and counts them as
    // failures so that the remaining cases still run.
    try {
        XmlDocument doc;
        try {
            body(doc);
            result = doc.Serialize();
        } catch (const XmlError &) {
            result = "error, then [" + doc.Serialize() + "]";
        }
    } catch (const std::exception &e) {
        result = std::string("unexpected failure: ") + e.what();
        ++failures;
    }
    Report(name, result, expected);
}

std::string Path(const std::string &file) {
#if defined(_WIN32)
    return scratch + "\\" + file;
#else
    return scratch + "/" + file;
#endif
}

void Write_Raw(const std::string &file, const std::string &bytes) {
    // Binary mode, since text mode on Windows would write \r\n for \n and change the very bytes
    // the line end cases test.
    std::FILE *f = std::fopen(Path(file).c_str(), "wb");
    if (!f) {
        std::printf("cannot write %s\n", file.c_str());
        ++failures;
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Loads a file of these bytes and adds an element "N" under the node to append under, as
// the configuration writers do.
void Load_Case(const std::string &name, const std::string &bytes, const char *expected = nullptr) {
    // Case names hold blanks and colons, so the file is named by a number below 1000000 made from
    // the name. The hash may differ between the builds, but it is never printed; should two names
    // collide, the later case just overwrites the file before loading it.
    const std::string file = "load_" + std::to_string(std::hash<std::string>{}(name) % 1000000) + ".xml";
    Write_Raw(file, bytes);
    Case(
        "load " + name,
        [&](XmlDocument &doc) {
            // The handle returned is the root element, as the results show: <R/> becomes
            // <R><N/></R>. When loading throws, no element is added and Case reports what the
            // document holds then.
            const XmlElement parent = doc.Load_File(Path(file));
            doc.Add_Element(parent, "N");
        },
        expected);
}

void Building() {
    Case(
        "attributes in order, an existing one keeps its place",
        [](XmlDocument &doc) {
            XmlElement root = doc.Add_Root("R");
            XmlElement a = doc.Add_Element(root, "A");
            doc.Set_Attribute(a, "z", "1");
            doc.Set_Attribute(a, "a", "2");
            doc.Set_Attribute(a, "m", "3");
            // Setting z again must change its value in place: the result starts with z="9", not
            // with a second z or one moved behind m.
            doc.Set_Attribute(a, "z", "9");
            doc.Set_Text(doc.Add_Element(a, "T"), "text");
            doc.Set_Text(doc.Add_Element(a, "E"), "");
            doc.Add_Element(root, "B");
        },
        R"(<R><A z="9" a="2" m="3"><T>text</T><E/></A><B/></R>)");
    Case(
        "escaping",
        [](XmlDocument &doc) {
            XmlElement root = doc.Add_Root("R");
            // Tab, line feed and carriage return must be written as references here, because a
            // parser turns the literal characters in an attribute value into spaces. The double
            // quote is escaped as the delimiter; the apostrophe stays plain.
            doc.Set_Attribute(root, "a", "<&>\"'\t\n\r");
            // In a text only the carriage return needs a reference, as a literal one would be read
            // back as a line feed. Escaping > also keeps ]]> from appearing literally.
            doc.Set_Text(root, "<&>\"'\t\n\r]]>");
        },
        "<R a=\"&lt;&amp;&gt;&quot;'&#9;&#10;&#13;\">&lt;&amp;&gt;\"'\t\n&#13;]]&gt;</R>");
    Case(
        "texts beyond ASCII stay UTF-8",
        [](XmlDocument &doc) {
            XmlElement root = doc.Add_Root("R\xC3\xA4");
            // The literal is split before the C because a hex escape takes all hex digits that
            // follow: \xB0C would be read as one character.
            doc.Set_Attribute(root, "u",
                              "\xC2\xB0"
                              "C \xE2\x82\xAC \xF0\x9F\x92\xA1");
            doc.Set_Text(root, "\xE2\x90\x80\xE2\x90\x9B");  // control pictures of NUL and ESC
        },
        "<R\xC3\xA4 u=\"\xC2\xB0"
        "C \xE2\x82\xAC \xF0\x9F\x92\xA1\">\xE2\x90\x80\xE2\x90\x9B</R\xC3\xA4>");
    Case(
        "set text replaces the content",
        [](XmlDocument &doc) {
            XmlElement root = doc.Add_Root("R");
            doc.Set_Text(root, "one");
            doc.Add_Element(root, "C");
            // Replaces child elements too: both the text "one" and <C/> are gone afterwards.
            doc.Set_Text(root, "two");
        },
        "<R>two</R>");
    Case(
        "empty text leaves the element empty",
        [](XmlDocument &doc) {
            XmlElement root = doc.Add_Root("R");
            doc.Set_Text(root, "one");
            doc.Set_Text(root, "");
        },
        "<R/>");
    Case(
        "clear, then a new root",
        [](XmlDocument &doc) {
            doc.Add_Root("R");
            doc.Clear();
            doc.Add_Root("S");
        },
        "<S/>");
    // The expected text is an empty string rather than null, so this result is checked and not
    // just printed.
    Case(
        "an empty document", [](XmlDocument &) {}, "");

    // An operation the facade must refuse, given a document that already holds the root <R/> and
    // the handle of that root.
    struct Refusal {
        const char *name;
        std::function<void(XmlDocument &, XmlElement)> op;
    };
    // NUL needs the explicit length 1, as a plain literal would give an empty string. \xC3 is a
    // lead byte without its continuation, and ED A0 80 would decode to the surrogate U+D800.
    const std::vector<Refusal> refusals = {
        {"a second root", [](XmlDocument &d, XmlElement) { d.Add_Root("S"); }},
        {"a name with a blank", [](XmlDocument &d, XmlElement r) { d.Add_Element(r, "a b"); }},
        {"an empty handle", [](XmlDocument &d, XmlElement) { d.Add_Element(XmlElement(), "a"); }},
        {"an attribute name with a digit first", [](XmlDocument &d, XmlElement r) { d.Set_Attribute(r, "1x", "v"); }},
        {"a control character in a value", [](XmlDocument &d, XmlElement r) { d.Set_Attribute(r, "x", "\x01"); }},
        {"NUL in a text", [](XmlDocument &d, XmlElement r) { d.Set_Text(r, std::string("\0", 1)); }},
        {"a text that is not UTF-8", [](XmlDocument &d, XmlElement r) { d.Set_Text(r, "\xC3"); }},
        {"a surrogate coded in UTF-8", [](XmlDocument &d, XmlElement r) { d.Set_Text(r, "\xED\xA0\x80"); }},
        {"U+FFFE", [](XmlDocument &d, XmlElement r) { d.Set_Attribute(r, "x", "\xEF\xBF\xBE"); }},
    };
    // A refused operation must leave the document as it was: still <R/>, without a half-made child
    // or attribute.
    for (const Refusal &r : refusals)
        Case(
            std::string("refused: ") + r.name,
            [&](XmlDocument &doc) {
                XmlElement root = doc.Add_Root("R");
                r.op(doc, root);
            },
            "error, then [<R/>]");

    Case(
        "save into a missing directory",
        [](XmlDocument &doc) {
            doc.Add_Root("R");
            doc.Save_File(Path("missing") + "/x.xml");
        },
        "error, then [<R/>]");
    Case(
        "save to an empty path",
        [](XmlDocument &doc) {
            doc.Add_Root("R");
            doc.Save_File("");
        },
        "error, then [<R/>]");
}

// These cases pass no expected text; the body compares the documents itself, and a difference
// shows as an "error, then" line.
void Round_Trips() {
    // File names that a URL reader would misread, and one outside every ANSI code page.
    const std::vector<std::string> names = {"plain.xml", "hash#and%20percent.xml",
                                            "Z\xC3\xA4hler \xCE\xA9\xE8\xA8\x88.xml"};
    for (const std::string &name : names)
        Case("save and load back, file " + name, [&](XmlDocument &doc) {
            XmlElement root = doc.Add_Root("R");
            XmlElement a = doc.Add_Element(root, "A");
            doc.Set_Attribute(a, "v", " two  blanks\t\n\r<&>\"");
            doc.Set_Text(a, " \r\n \xC2\xB0 ");
            // A text of one blank must survive loading; a parser that drops blank text would give
            // <B/>.
            doc.Set_Text(doc.Add_Element(root, "B"), " ");
            const std::string saved = doc.Serialize();
            doc.Save_File(Path(name));
            XmlDocument back;
            const XmlElement r = back.Load_File(Path(name));
            back.Add_Element(r, "N");
            // The saved text ends in </R>, 4 characters: cutting them off and adding <N/></R>
            // gives what the loaded copy must be after N was appended to its root.
            if (back.Serialize() != saved.substr(0, saved.size() - 4) + "<N/></R>") throw XmlError("round trip");
            // The document is emptied and loaded again so that the printed line comes from the
            // file and not from the tree built above.
            doc.Clear();
            doc.Load_File(Path(name));
        });
}

void Loading() {
    Load_Case("the root element", "<R a=\"1\"><C/></R>", "<R a=\"1\"><C/><N/></R>");
    Load_Case("a declaration is dropped", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<R a=\"1\"/>",
              "<R a=\"1\"><N/></R>");
    Load_Case("a byte order mark", "\xEF\xBB\xBF<R/>", "<R><N/></R>");
    // The length is given because the text holds zero bytes: 2 for the mark and 2 for each of the
    // 4 characters, low byte first, make 10.
    Load_Case("UTF-16 with its mark", std::string("\xFF\xFE<\0R\0/\0>\0", 10), "<R><N/></R>");
    // B0 alone is not valid UTF-8; read as ISO-8859-1 it is U+00B0, which is written as C2 B0.
    Load_Case("ISO-8859-1 named by the declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R u=\"\xB0\"/>",
              "<R u=\"\xC2\xB0\"><N/></R>");
    // The line feeds around the root are dropped, while the comment and the instruction keep their
    // order.
    Load_Case("comments and instructions before the root stay", "<!-- c --><?pi data?>\n<R/>\n",
              "<!-- c --><?pi data?><R><N/></R>");
    Load_Case("a comment after the root stays", "<R/><!--after-->", "<R><N/></R><!--after-->");
    Load_Case("blank text in an element stays", "<R><a> </a>\n</R>", "<R><a> </a>\n<N/></R>");
    // Both \r\n and a lone \r become a single line feed.
    Load_Case("line ends become line feeds", "<R>a\r\nb\rc</R>", "<R>a\nb\nc<N/></R>");
    // A reference is not subject to the line end rule, so the character stays in the document and
    // must be written as a reference again.
    Load_Case("a carriage return reference stays one", "<R a=\"x&#13;y\">a&#13;b</R>",
              "<R a=\"x&#13;y\">a&#13;b<N/></R>");
    Load_Case("blanks in an attribute become spaces", "<R a=\"x\ty\nz\"/>", "<R a=\"x y z\"><N/></R>");
    Load_Case("references of blanks in an attribute stay", "<R a=\"x&#9;y&#10;z\"/>", "<R a=\"x&#9;y&#10;z\"><N/></R>");
    Load_Case("character and predefined references", "<R a=\"&#x41;&apos;&quot;\">&lt;&amp;&gt;&#xB0;</R>",
              "<R a=\"A'&quot;\">&lt;&amp;&gt;\xC2\xB0<N/></R>");
    Load_Case("a CDATA section stays", "<R><![CDATA[x<y&z]]></R>", "<R><![CDATA[x<y&z]]><N/></R>");
    Load_Case("an empty element written in two tags", "<R><a></a></R>", "<R><a/><N/></R>");
    Load_Case("a document type", "<!DOCTYPE R><R/>", "<!DOCTYPE R><R><N/></R>");
    {
        // Deep, though not beyond the 256 levels some parsers take at most. N goes under
        // the root, the outermost element.
        std::string deep, expected;
        for (int i = 0; i < 200; ++i) deep += "<e>";
        for (int i = 0; i < 200; ++i) deep += "</e>";
        // The innermost element is empty and written <e/>, so 199 opening tags precede it. 198
        // closing tags follow, then N as the root's last child, then the root's own closing tag.
        for (int i = 1; i < 200; ++i) expected += "<e>";
        expected += "<e/>";
        for (int i = 2; i < 200; ++i) expected += "</e>";
        expected += "<N/></e>";
        Load_Case("200 levels deep", deep, expected.c_str());
    }

    // Refused: the document is then empty.
    const std::vector<std::pair<const char *, std::string>> refused = {
        {"an empty file", ""},
        {"blanks only", " \n"},
        {"an unclosed element", "<R>"},
        {"a wrong end tag", "<R></S>"},
        {"a repeated attribute", "<R a=\"1\" a=\"2\"/>"},
        {"two roots", "<R/><S/>"},
        {"text before the root", "text<R/>"},
        {"text after the root", "<R/>text"},
        {"a reference to a character XML cannot carry", "<R>&#1;</R>"},
        {"a control character", "<R>\x01</R>"},
        {"bytes that are not UTF-8", "<R>\xC3</R>"},
        {"two hyphens in a comment", "<!-- a -- b --><R/>"},
        {"an attribute without quotes", "<R a=1/>"},
    };
    for (const auto &[name, bytes] : refused) Load_Case(std::string("refused: ") + name, bytes, "error, then []");

    Case(
        "load a missing file", [](XmlDocument &doc) { doc.Load_File(Path("no such file.xml")); }, "error, then []");
    // Opening a directory for reading can succeed on posix, so the failure may only come from
    // reading it.
    Case(
        "load a directory", [](XmlDocument &doc) { doc.Load_File(scratch); }, "error, then []");
    Case(
        "load an empty path", [](XmlDocument &doc) { doc.Load_File(""); }, "error, then []");
    Case(
        "a failed load empties the document",
        [](XmlDocument &doc) {
            doc.Add_Root("R");
            // Unlike a refused edit, a failed load does not keep the old content: R is gone.
            doc.Load_File(Path("no such file.xml"));
        },
        "error, then []");
    Case(
        "a loaded document has its root",
        [](XmlDocument &doc) {
            Write_Raw("root.xml", "<R/>");
            doc.Load_File(Path("root.xml"));
            // The root came from the file and not from Add_Root, yet a second one must be refused
            // all the same.
            doc.Add_Root("S");
        },
        "error, then [<R/>]");
}

}  // namespace

int main(int argc, char **argv) {
    // Exit code 2 tells a wrong call apart from failed cases, which give 1.
    if (argc != 2) {
        std::printf("usage: xml_backend_cases <scratch directory>\n");
        return 2;
    }
    // The directory must exist already, as nothing here creates it.
    scratch = argv[1];
    // The Windows documents are COM objects: as on the library's own threads.
    const korvex::platform::ComScope com;
    // The COM scope above lives until main returns and so outlasts the documents, which are
    // destroyed within their cases.
    Building();
    Round_Trips();
    Loading();
    std::printf(failures == 0 ? "all cases as expected\n" : "%d cases failed\n", failures);
    return failures == 0 ? 0 : 1;
}
