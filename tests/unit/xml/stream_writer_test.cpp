// The files are written as they are made, never as a tree. These tests make every file
// both ways, through the streaming writer and as a tree of XmlDocument serialized whole,
// from lists of random records (every Latin-1 byte in every text, every data field), and
// require the same bytes; likewise for a loaded file extended by new nodes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "xml/save_conf.h"
#include "xml/writers.h"
#include "xml/xml_document.h"
#include "xml/xml_document_common.h"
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
    explicit TreeOut(XmlDocument &doc, XmlElement parent = {}) : doc_(doc) {
        if (parent) open_.push_back(parent);
    }
    void Open(std::string_view name) override {
        open_.push_back(open_.empty() ? doc_.Add_Root(name) : doc_.Add_Element(open_.back(), name));
    }
    void Attribute(std::string_view name, std::string_view value) override {
        doc_.Set_Attribute(open_.back(), name, value);
    }
    void Text(std::string_view text) override { doc_.Set_Text(open_.back(), text); }
    void Close() override { open_.pop_back(); }

private:
    XmlDocument &doc_;
    std::vector<XmlElement> open_;
};

class RandomLists {
public:
    explicit RandomLists(uint32_t seed) : rng_(seed) {}

    Text Any_Text(size_t most) {
        std::string s(Pick(0, static_cast<int>(most)), '\0');
        for (char &c : s) c = static_cast<char>(Pick(0, 255));
        return Text(s);
    }
    std::unique_ptr<TVariable_MBus> Var() {
        VarSpec v;
        v.Desc_Type_Data = Any_Text(24);
        v.ValueStr = Any_Text(12);
        v.dimension = static_cast<uint8_t>(Pick(0, 15));
        v.function_fild = static_cast<uint16_t>(Pick(0, 3));
        v.storage_number = Pick(0, 1) ? Pick(0, 1 << 30) : 0;
        v.tarif = static_cast<uint16_t>(Pick(0, 3));
        v.device = static_cast<uint16_t>(Pick(0, 15));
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
        v.Real_Wireless_Var = Pick(0, 4) != 0;
        v.Enable = Pick(0, 3) != 0;
        return Make_Var(v);
    }
    void Fill(TWiredSlaveList &list, int slaves) {
        for (int i = 0; i < slaves; ++i) {
            auto s = std::make_unique<TSlave_MBus>();
            s->Primary_Addresss = Pick(0, 250);
            s->Secondary_Addresss = Any_Text(8);
            s->descManufacture = Any_Text(3);
            s->Manufacture = Pick(0, 65535);
            s->Version = Pick(0, 255);
            s->Medium = Pick(0, 255);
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
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::mt19937 rng_;
};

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

std::string As_Tree(const Content &content) {
    XmlDocument doc;
    TreeOut out(doc);
    content(out);
    return doc.Serialize();
}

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
        random.Fill(wired, static_cast<int>(seed % 5));
        random.Fill(wireless, static_cast<int>(seed % 6));
        const TSaveConfXML conf = Conf(seed % 2 ? Gateway_Model_Index_20158 : Gateway_Model_Index_20252,
                                       static_cast<int32_t>(seed * 1000003u));
        const bool check_bcd = seed % 3 == 0;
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
    ASSERT_GT(wireless_tree.size(), 4u * 64 * 1024);
    xml::Save_Wireless_XML_File_DLL(wireless, dir.Path("on_demand.xml"));
    EXPECT_EQ(Read_File(dir.Path("on_demand.xml")), wireless_tree);
    xml::Write_Wireless_Scan_Result(wireless, dir.Path("at_end.xml"));
    EXPECT_EQ(Read_File(dir.Path("at_end.xml")), wireless_tree);
    EXPECT_WELL_FORMED(dir.Path("on_demand.xml"));
}

// A loaded file extended by new nodes: the same bytes as the nodes added to the loaded tree.
TEST(StreamingWriter, AnExtendedFileIsTheExtendedTreesBytes) {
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
        auto nodes = [&](IXmlOut &out) {
            xml::TRegisterCounter counter(1);
            xml::Write_Conf_Wired_Nodes(out, wired, Conf(Gateway_Model_Index_20252, 1), true, counter);
        };
        XmlDocument tree;
        TreeOut tree_out(tree, tree.Load_File(path));
        nodes(tree_out);
        const std::string expected = tree.Serialize();

        XmlDocument loaded;
        const XmlElement root = loaded.Load_File(path);
        std::string text;
        XmlSink sink(text);
        loaded.Write_Extended(sink, root, nodes);
        EXPECT_EQ(text, expected);

        // With nothing added, the file as the tree writes it back.
        std::string unchanged;
        XmlSink same(unchanged);
        loaded.Write_Extended(same, root, [](IXmlOut &) {});
        EXPECT_EQ(unchanged, loaded.Serialize());
    }
}

TEST(StreamingWriter, RefusesWhatTheTreeRefuses) {
    std::string text;
    XmlSink sink(text);
    XmlWriter out(sink);
    EXPECT_THROW(out.Open("1bad"), XmlError);
    out.Open("a");
    EXPECT_THROW(out.Attribute("b c", "v"), XmlError);
    EXPECT_THROW(out.Attribute("b", std::string("\x01", 1)), XmlError);
    EXPECT_THROW(out.Text("\xFF"), XmlError) << "not UTF-8";
    out.Text("t");
    EXPECT_THROW(out.Attribute("late", "v"), XmlError) << "after the content";
    out.Close();
    EXPECT_THROW(out.Close(), XmlError);
    EXPECT_THROW(out.Text("x"), XmlError) << "outside the root";
}

}  // namespace
}  // namespace korvex
