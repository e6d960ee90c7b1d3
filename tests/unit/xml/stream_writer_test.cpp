// The files are written as they are made, never as a tree. These tests make every file
// both ways, through the streaming writer and as a tree of XmlDocument serialized whole,
// from lists of random records (every Latin-1 byte in every text, every data field), and
// require the same bytes; likewise for a loaded file extended by new nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "xml/save_conf.h"
#include "xml/written_form.h"
#include "xml/writers.h"
#include "xml/xml_document.h"
#include "xml/xml_document_common.h"
#include "xml/xml_text.h"
#include "xml/xml_writer.h"
#include "xml_test_support.h"

namespace korvex {
namespace {

using xml::IXmlOut;
using xml::XmlDocument;
using xml::XmlElement;
using xml::XmlError;
using xml::XmlSink;
using xml::XmlWriter;
using xml_test::Make_Var;
using xml_test::Read_File;
using xml_test::ScratchDir;
using xml_test::VarSpec;

// The same calls made into a tree, as the writers did before they streamed.
class TreeOut final : public IXmlOut {
public:
    // A given parent goes on the stack as if already open, so the first Open adds a child to it. A
    // default XmlElement tests false and leaves the stack empty, so the first Open makes the root.
    explicit TreeOut(XmlDocument &doc, XmlElement parent = {}) : doc_(doc) {
        if (parent) open_.push_back(parent);
    }
    // An empty stack means that no element is open, and the name becomes the root. Opening again
    // after the root is closed would ask for a second root, which XmlDocument refuses with
    // XmlError.
    void Open(std::string_view name) override {
        open_.push_back(open_.empty() ? doc_.Add_Root(name) : doc_.Add_Element(open_.back(), name));
    }
    // Goes to the innermost open element. There must be one, as back() on an empty vector is
    // undefined.
    void Attribute(std::string_view name, std::string_view value) override {
        doc_.Set_Attribute(open_.back(), name, value);
    }
    // Set_Text replaces the text set before, so a second Text for the same element would not add
    // to the first.
    void Text(std::string_view text) override { doc_.Set_Text(open_.back(), text); }
    // The element stays in the tree. Only the place where the next calls land moves back to its
    // parent.
    void Close() override { open_.pop_back(); }

private:
    XmlDocument &doc_;
    // The path from the root, or from the given parent, down to the element now being filled.
    std::vector<XmlElement> open_;
};

// Random records drawn from one seeded generator. The lists depend on the seed and on the order of
// the calls, so a failing seed can be run again, but an added or moved draw changes everything
// drawn after it.
class RandomLists {
public:
    explicit RandomLists(uint32_t seed) : rng_(seed) {}

    // The length runs from 0 to most, both included, so empty texts come up as well as zero bytes
    // and controls.
    Text Any_Text(size_t most) {
        std::string s(Pick(0, static_cast<int>(most)), '\0');
        // Drawn as an int and then cast, because uniform_int_distribution is not defined for the
        // char types.
        for (char &c : s) c = static_cast<char>(Pick(0, 255));
        return Text(s);
    }
    std::unique_ptr<TVariable_MBus> Var() {
        VarSpec v;
        v.Desc_Type_Data = Any_Text(24);
        v.ValueStr = Any_Text(12);
        v.dimension = static_cast<uint8_t>(Pick(0, 15));
        v.function_fild = static_cast<uint16_t>(Pick(0, 3));
        // Half of the records have storage number 0, which an even draw up to 2^30 would almost
        // never give.
        v.storage_number = Pick(0, 1) ? Pick(0, 1 << 30) : 0;
        v.tarif = static_cast<uint16_t>(Pick(0, 3));
        v.device = static_cast<uint16_t>(Pick(0, 15));
        // One record in four is given 21 outright. Drawn evenly from 65536 values it would hardly
        // turn up.
        v.type_data = static_cast<uint16_t>(Pick(0, 3) == 0 ? 21 : Pick(0, 65535));
        v.Type_Data_Vife = Pick(-5, 300);
        v.nbyte = Pick(-3, 250);
        v.VIF = static_cast<uint8_t>(Pick(0, 255));
        v.DIF = Any_Text(4);
        v.DIFE = Any_Text(6);
        v.VIFE = Any_Text(6);
        v.totdati = Any_Text(16);
        v.VIF_ASCII = Any_Text(8);
        v.DataFieldStr = Any_Text(16);
        v.FunctionFieldStr = Any_Text(16);
        v.Is_BCD = Pick(0, 1);
        // True for four records in five, and Enable below for three in four, so that both settings
        // occur but most records have them on.
        v.Real_Wireless_Var = Pick(0, 4) != 0;
        v.Enable = Pick(0, 3) != 0;
        return Make_Var(v);
    }
    // Adds to the list without clearing it, and a count of 0 leaves it as it was. The list takes
    // over each record.
    void Fill(TWiredSlaveList &list, int slaves) {
        for (int i = 0; i < slaves; ++i) {
            auto s = std::make_unique<TSlave_MBus>();
            s->Primary_Addresss = Pick(0, 250);
            s->Secondary_Addresss = Any_Text(8);
            s->descManufacture = Any_Text(3);
            s->Manufacture = Pick(0, 65535);
            s->Version = Pick(0, 255);
            s->Medium = Pick(0, 255);
            // The count is drawn once, when the loop starts. It may be 0, so slaves without
            // variables are covered.
            for (int k = Pick(0, 6); k > 0; --k) s->List_Var.push_back(Var());
            list.Items.push_back(std::move(s));
        }
    }
    void Fill(TWirelessSlaveList &list, int meters) {
        for (int i = 0; i < meters; ++i) {
            auto s = std::make_unique<TSlave_wMBus>();
            s->ALA_Manu_str = Any_Text(3);
            s->ALA_Manufacturer = static_cast<uint16_t>(Pick(0, 65535));
            s->ALA_Address = Pick(INT32_MIN, INT32_MAX);
            s->ALA_Version = static_cast<uint8_t>(Pick(0, 255));
            s->ALA_DeviceType = static_cast<uint8_t>(Pick(0, 255));
            s->Cripted = Pick(0, 1);
            s->Enable = Pick(0, 1);
            s->Enable_Key = Pick(0, 1);
            for (auto &k : s->Key) k = static_cast<uint8_t>(Pick(0, 255));
            for (int k = Pick(0, 6); k > 0; --k) s->List_Var.push_back(Var());
            list.Items.push_back(std::move(s));
        }
    }

private:
    // Both ends can be drawn, so an index into an array of n entries needs Pick(0, n - 1).
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::mt19937 rng_;
};

// Derives the remaining settings from mod_start so that they vary with it. A start of 1000003
// gives Node_ID_Type 1 and Cut_After 4, and a start of 1 gives 1 for both.
TSaveConfXML Conf(int32_t model, int32_t mod_start) {
    TSaveConfXML c;
    c.XML_Code_Dev = model;
    c.Mod_Start = mod_start;
    c.Node_ID_Type = mod_start % 2;
    c.SND_NKE = 1;
    c.Cut_After = mod_start % 7;
    return c;
}

// Each content of a file, with what it needs: made into out.
using Content = std::function<void(IXmlOut &)>;

// The content runs once here and once more in Streamed, so it must make the same calls each time
// and keep no state between runs.
std::string As_Tree(const Content &content) {
    XmlDocument doc;
    TreeOut out(doc);
    content(out);
    return doc.Serialize();
}

// EXPECT is used for Done because the ASSERT macros return without a value and do not compile in a
// function that returns a string.
std::string Streamed(const Content &content) {
    std::string text;
    XmlSink sink(text);
    XmlWriter out(sink);
    content(out);
    sink.Finish();
    EXPECT_TRUE(out.Done());
    return text;
}

TEST(StreamingWriter, EveryFileIsTheTreesBytesForRandomLists) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomLists random(seed);
        TWiredSlaveList wired;
        TWirelessSlaveList wireless;
        // The sizes go through 0 to 4 slaves and 0 to 5 meters. Seed 30 leaves both lists empty,
        // so the files without records are compared too.
        random.Fill(wired, static_cast<int>(seed % 5));
        random.Fill(wireless, static_cast<int>(seed % 6));
        // The model alternates between odd and even seeds. The product stays well inside int32_t,
        // as seed 40 gives 40000120.
        const TSaveConfXML conf = Conf(seed % 2 ? Gateway_Model_Index_20158 : Gateway_Model_Index_20252,
                                       static_cast<int32_t>(seed * 1000003u));
        const bool check_bcd = seed % 3 == 0;
        // Puts the nodes inside a root element. The counter is made within the call, so both runs
        // start at Mod_Start; a shared one would go on in the second run from where the first had
        // stopped. nodes is captured by value because the parameter is gone when the returned
        // lambda runs.
        auto conf_file = [&](const std::function<void(IXmlOut &, xml::TRegisterCounter &)> &nodes) {
            return [&, nodes](IXmlOut &out) {
                xml::TRegisterCounter counter(conf.Mod_Start);
                out.Open("M-Bus_Network");
                nodes(out, counter);
                out.Close();
            };
        };
        const std::vector<std::pair<const char *, Content>> files = {
            {"wired scan result", [&](IXmlOut &out) { xml::Write_Wired_Scan_Content(out, wired); }},
            {"wireless scan result", [&](IXmlOut &out) { xml::Write_Wireless_Scan_Content(out, wireless); }},
            {"wired configuration", conf_file([&](IXmlOut &out, xml::TRegisterCounter &c) {
                 xml::Write_Conf_Wired_Nodes(out, wired, conf, check_bcd, c);
             })},
            {"wireless configuration", conf_file([&](IXmlOut &out, xml::TRegisterCounter &c) {
                 xml::Write_Conf_Wireless_Nodes(out, wireless, check_bcd, c);
             })},
        };
        for (const auto &[name, content] : files) EXPECT_EQ(Streamed(content), As_Tree(content)) << name;
    }
}

// Compares what the saving functions leave on disk with the tree's bytes, so opening, writing and
// closing the file are covered along with the content.
TEST(StreamingWriter, TheWritersFilesAreTheStreamedBytes) {
    RandomLists random(77);
    TWiredSlaveList wired;
    TWirelessSlaveList wireless;
    random.Fill(wired, 30);
    random.Fill(wireless, 3000);  // several pieces of the on-demand save
    ScratchDir dir;

    xml::Save_XML_File_DLL(wired, dir.Path("wired.xml"));
    EXPECT_EQ(Read_File(dir.Path("wired.xml")),
              As_Tree([&](IXmlOut &out) { xml::Write_Wired_Scan_Content(out, wired); }));
    const std::string wireless_tree = As_Tree([&](IXmlOut &out) { xml::Write_Wireless_Scan_Content(out, wireless); });
    // Makes sure the list is big enough for the test to mean something: the file must exceed
    // 262144 bytes, or the save in pieces would not be exercised.
    ASSERT_GT(wireless_tree.size(), 4u * 64 * 1024);
    xml::Save_Wireless_XML_File_DLL(wireless, dir.Path("on_demand.xml"));
    EXPECT_EQ(Read_File(dir.Path("on_demand.xml")), wireless_tree);
    // The same list saved through the other function must give the same file.
    xml::Write_Wireless_Scan_Result(wireless, dir.Path("at_end.xml"));
    EXPECT_EQ(Read_File(dir.Path("at_end.xml")), wireless_tree);
    EXPECT_WELL_FORMED(dir.Path("on_demand.xml"));
}

// A loaded file extended by new nodes: the same bytes as the nodes added to the loaded tree.
TEST(StreamingWriter, AnExtendedFileIsTheExtendedTreesBytes) {
    // The roots have different names because the nodes go under whatever root the file has. The
    // files cover an empty root, references in attributes, text mixed with elements, nodes before
    // and after the root, Latin-1 input and CDATA.
    const std::vector<std::string> files = {
        "<M-Bus_Network/>",
        "<M-Bus_Network a=\"1\" b=\"&lt;&#10;\"/>",
        "<M-Bus_Network><Nodo x=\"1\"><Variabile/></Nodo></M-Bus_Network>",
        "<M-Bus_Network>  text &amp; more <!--c--><Nodo/>\n</M-Bus_Network>",
        "<!--first--><?pi data?><!DOCTYPE M-Bus_Network><M-Bus_Network><e/></M-Bus_Network><!--after--><?end?>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root>\xE9<![CDATA[<raw>]]></root>",
        "<a><b><c><d/></c></b></a>",
    };
    RandomLists random(5);
    TWiredSlaveList wired;
    random.Fill(wired, 3);
    ScratchDir dir;
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string path = dir.Path("existing.xml");
        xml_test::Write_File(path, file);
        // Starts a new counter at 1 on each call, so the tree and the stream get the same nodes.
        auto nodes = [&](IXmlOut &out) {
            xml::TRegisterCounter counter(1);
            xml::Write_Conf_Wired_Nodes(out, wired, Conf(Gateway_Model_Index_20252, 1), true, counter);
        };
        XmlDocument tree;
        // Load_File returns the root, which becomes the parent, so the new nodes follow the
        // children already there.
        TreeOut tree_out(tree, tree.Load_File(path));
        nodes(tree_out);
        const std::string expected = tree.Serialize();

        // Loaded a second time, because the first document now holds the added nodes.
        XmlDocument loaded;
        loaded.Load_File(path);
        std::string text;
        XmlSink sink(text);
        loaded.Write_Extended(sink, nodes);
        EXPECT_EQ(text, expected);

        // With nothing added, the file as the tree writes it back.
        std::string unchanged;
        XmlSink same(unchanged);
        // A callback that writes nothing must not change how the root is written: <M-Bus_Network/>
        // has to stay an empty tag and not become a pair of tags.
        loaded.Write_Extended(same, [](IXmlOut &) {});
        EXPECT_EQ(unchanged, loaded.Serialize());
    }
}

// The calls take one writer through its states: before the root, inside a start tag, after content
// and after the root is closed. A refused call must leave the writer usable, since Open("a")
// succeeds right after a bad name was refused.
TEST(StreamingWriter, RefusesWhatTheTreeRefuses) {
    std::string text;
    XmlSink sink(text);
    XmlWriter out(sink);
    EXPECT_THROW(out.Open("1bad"), XmlError);
    out.Open("a");
    EXPECT_THROW(out.Attribute("b c", "v"), XmlError);
    EXPECT_THROW(out.Attribute("b", std::string("\x01", 1)), XmlError);
    EXPECT_THROW(out.Text("\xFF"), XmlError) << "not UTF-8";
    // Text ends the start tag. Those bytes cannot be taken back, so an attribute after it has
    // nowhere to go.
    out.Text("t");
    EXPECT_THROW(out.Attribute("late", "v"), XmlError) << "after the content";
    out.Close();
    EXPECT_THROW(out.Close(), XmlError);
    EXPECT_THROW(out.Text("x"), XmlError) << "outside the root";
}

// ---- extending a file in the form the library writes, without its tree -------------------------

namespace written_form {

// A random tree written by the streaming writer: ASCII names, texts and attribute values
// of every Latin-1 byte, comments before and after the root.
std::string Random_File(std::mt19937 &rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // One to seven characters. Digits, hyphen and dot are only in the second set, since an XML
    // name may not begin with them.
    auto name = [&] {
        static const std::string first = "ABCXYZabcxyz_";
        static const std::string more = "ABCabc_-.0189";
        std::string n(1, first[static_cast<size_t>(pick(0, static_cast<int>(first.size()) - 1))]);
        for (int k = pick(0, 6); k > 0; --k) n += more[static_cast<size_t>(pick(0, static_cast<int>(more.size()) - 1))];
        return n;
    };
    // Random bytes pass through Xml_Text first, because the writer refuses controls and anything
    // that is not UTF-8.
    auto text = [&] {
        std::string s(static_cast<size_t>(pick(0, 8)), '\0');
        for (char &c : s) c = static_cast<char>(pick(0, 255));
        return xml::Xml_Text(Text(s));
    };
    std::string file;
    XmlSink sink(file);
    // Three of the seven entries are empty, so many files start directly with the root. The upper
    // bound in the pick below must follow the length of this array.
    static const char *const prologs[] = {"", "", "", "<!-- before -->", "\xEF\xBB\xBF",
                                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", "\n<!--a-->\t"};
    sink.Put(prologs[pick(0, 6)]);
    XmlWriter out(sink);
    auto open = [&] {
        out.Open(name());
        std::vector<std::string> names;
        for (int a = pick(0, 3); a > 0; --a) {
            std::string n = name();
            // A repeated attribute is not well-formed, so a name drawn twice is skipped and the
            // element gets fewer attributes than were drawn.
            if (std::find(names.begin(), names.end(), n) != names.end()) continue;
            names.push_back(n);
            out.Attribute(n, text());
        }
    };
    // Counts the open elements below the root. The last loop closes one more than that: with depth
    // 2 it runs for 2, 1 and 0, closing two elements and then the root.
    int depth = 0;
    open();
    for (int steps = pick(0, 40); steps > 0; --steps) {
        // Opening is twice as likely as closing, so the trees tend to grow deep.
        switch (pick(0, 3)) {
            case 0:
            case 1:
                open();
                ++depth;
                break;
            case 2: out.Text(text()); break;
            default:
                // At depth 0 only the root is open. Closing it here would make a later open()
                // start a second root.
                if (depth > 0) {
                    out.Close();
                    --depth;
                }
                break;
        }
    }
    while (depth-- >= 0) out.Close();
    static const char *const ends[] = {"", "", "<!--after-->", "\n", "\n<!--x-->\n"};
    sink.Put(ends[pick(0, 4)]);
    sink.Finish();
    return file;
}

// Throws XmlError when the file is not well-formed, which the mutant loop relies on.
std::string Round_Trip(const std::string &file) {
    XmlDocument doc;
    doc.Load_Text(file);
    return doc.Serialize();
}

// The file's bytes as the written form keeps them.
std::string Kept(const std::string &file, const xml::TRootEnd &end) {
    // This may be less than the whole file. The tree writes back no declaration and no blanks
    // outside the root, so Put_Kept has to leave out the same bytes.
    std::string kept;
    XmlSink sink(kept);
    xml::Put_Kept(sink, file, 0, file.size(), end);
    return kept;
}

}  // namespace written_form

TEST(WrittenForm, EveryFileTheWriterMakesIsRecognisedAndAnyRecognisedFileReadsBackToItsBytes) {
    std::mt19937 rng(2026);
    size_t recognised_mutants = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string file = written_form::Random_File(rng);
        SCOPED_TRACE(file);
        const auto end = xml::Find_Root_End(file);
        // An ASSERT, since end is dereferenced next.
        ASSERT_TRUE(end) << "written by the library, so in its form";
        EXPECT_EQ(written_form::Round_Trip(file), written_form::Kept(file, *end));
        // One byte changed anywhere: recognised only if the tree gives those bytes back.
        for (int m = 0; m < 20; ++m) {
            std::string mutant = file;
            // A file holds at least a root such as <A/>, so size() - 1 cannot wrap around.
            const size_t at = std::uniform_int_distribution<size_t>(0, mutant.size() - 1)(rng);
            // Markup characters, blanks, name characters and parts of UTF-8 sequences, which upset
            // the syntax far more often than any random byte. The byte drawn may equal the old
            // one, and then the mutant is the file itself.
            static const std::string bytes = "<>&;\"'/ =!-?\t\r\nA_#x\x80\xC3";
            mutant[at] = bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng)];
            const auto mutant_end = xml::Find_Root_End(mutant);
            // Nothing is required of a mutant that is not recognised, because such a file can
            // still go through the tree.
            if (!mutant_end) continue;
            ++recognised_mutants;
            std::string back;
            try {
                back = written_form::Round_Trip(mutant);
            } catch (const XmlError &) {
                ADD_FAILURE() << "recognised but not well-formed: " << mutant;
                continue;
            }
            EXPECT_EQ(back, written_form::Kept(mutant, *mutant_end));
        }
    }
    // Without this the mutant checks could pass by never running, if every one of the 6000 mutants
    // were turned away.
    EXPECT_GT(recognised_mutants, 100u) << "mutants that stay in the form were tried";
}

TEST(WrittenForm, FilesOutsideTheFormGoTheTreesWayAndAllGiveTheSameFile) {
    struct Case {
        const char *file;
        bool in_form;
    };
    // Most refused files differ from an accepted one in a single detail. Many are good XML that
    // the tree would write back in other bytes: <r></r> comes back as <r/>, so its bytes could not
    // be kept.
    const std::vector<Case> cases = {
        {"<M-Bus_Network/>", true},
        {"<M-Bus_Network><Nodo a=\"&amp;&lt;&gt;&quot;&#9;&#10;&#13;\">x &amp; y &gt; &#13;</Nodo></M-Bus_Network>",
         true},
        {"<!--c--><M-Bus_Network><!--in--></M-Bus_Network><!--after-->", true},
        {"<r a=\"\xC3\xA9\"/>", true},
        {"<r>\n  <a/>\n</r>", true},  // indented by hand: the blanks are text, kept as they stand
        {"<?xml version=\"1.0\"?><r/>", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<r/>\n", true},
        {"\xEF\xBB\xBF<r/>", true},
        {"<r/>\n", true},
        {" <!--c-->\n<r/>", true},
        {"<?xml version='1.0'?><r/>", false},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", false},
        {"<?xml version=\"1.1\"?><r/>", false},
        {"<?xml  version=\"1.0\"?><r/>", false},
        {"<?xml version=\"1.0\" ?><r/>", false},
        {"<r/><?xml version=\"1.0\"?>", false},
        {"<r></r>", false},
        {"<r a='1'/>", false},
        {"<r  a=\"1\"/>", false},
        {"<r a=\"1\" />", false},
        {"<r a = \"1\"/>", false},
        {"<r a=\"x>y\"/>", false},
        {"<r a=\"x\ty\"/>", false},
        {"<r>&apos;</r>", false},
        {"<r>&#65;</r>", false},
        {"<r>a>b</r>", false},
        {"<r>a\rb</r>", false},
        {"<r><![CDATA[x]]></r>", false},
        {"<r><?pi x?></r>", false},
        {"<!DOCTYPE r><r/>", false},
        {"<r></r >", false},
        {"<ns:r/>", false},
        {"<\xC3\xA9/>", false},
        {"<r a=\"1\" a=\"2\"/>", false},  // refused by the tree too
        {"<r><a></r>", false},
        {"<r/><s/>", false},
        {"<r>\x01</r>", false},
        {"<r>\xFF</r>", false},
        {"<r><!-- a -- b --></r>", false},
        {"", false},
    };
    xml_test::Lists fake;
    RandomLists random(9);
    random.Fill(fake.lists.Wired, 2);
    ScratchDir dir;
    const std::string path = dir.Path("conf.xml");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(xml::Find_Root_End(c.file).has_value(), c.in_form);
        // What the tree would write for it, if anything.
        std::string expected;
        bool loads = true;
        // The tree sets the expectation. If it refuses the file, loads becomes false and whatever
        // is in expected is not used.
        try {
            XmlDocument doc;
            doc.Load_Text(c.file);
            XmlSink sink(expected);
            doc.Write_Extended(sink, [&](IXmlOut &out) {
                xml::TRegisterCounter counter(1);
                xml::Write_Conf_Wired_Nodes(out, fake.lists.Wired, Conf(Gateway_Model_Index_20252, 1), true, counter);
            });
        } catch (const XmlError &) {
            loads = false;
        }
        // Written anew for each case, as the save below changes the file.
        xml_test::Write_File(path, c.file);
        TSaveConfXML conf = Conf(Gateway_Model_Index_20252, 1);
        // The save has to extend the file already at File_Name. The list, model, start value 1 and
        // BCD flag match those given to the tree above, so the nodes must be the same.
        conf.Append = 1;
        conf.File_Name = path;
        EXPECT_EQ(xml::Save_XML_Conf_Wired(fake.lists.Wired, conf, true), loads);
        // A refused file must be left on disk exactly as it was.
        EXPECT_EQ(Read_File(path), loads ? expected : std::string(c.file));
    }
}

}  // namespace
}  // namespace korvex
