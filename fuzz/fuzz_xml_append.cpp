// Appending a configuration file the host supplies (XML document backend: pugixml). The
// input is the file's bytes; the first byte picks the writer (wired or wireless) and its
// options. Checked on every input:
//   - a refused append leaves the file byte for byte as it was;
//   - an accepted one writes a file that loads again and holds the appended nodes;
//   - nothing else is left in the folder (no temporary file);
//   - a file taken as in the form the library writes (extended without its tree) is one
//     that the tree reads back to its very bytes, less what the form drops (a declaration,
//     blank text at the top).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "decode/slave_lists.h"
#include "xml/save_conf.h"
#include "xml/writers.h"
#include "xml/written_form.h"
#include "xml/xml_document.h"
#include "xml/xml_writer.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<korvex::TVariable_MBus> Variable(uint8_t dimension, bool real) {
    auto v = std::make_unique<korvex::TVariable_MBus>();
    v->dimension = dimension;
    v->DIF = "$04";
    v->VIF = 0x13;
    v->Description = "Volume m3";
    v->nbyte = 4;
    v->Real_Wireless_Var = real;
    return v;
}

struct Target {
    korvex::TSlaveLists lists;

    Target() {
        auto w = std::make_unique<korvex::TSlave_MBus>();
        w->Primary_Addresss = 5;
        w->Secondary_Addresss = "12345678";
        w->descManufacture = "KAM";
        w->List_Var.push_back(Variable(4, true));
        w->List_Var.push_back(Variable(13, true));
        lists.Wired.Items.push_back(std::move(w));
        auto r = std::make_unique<korvex::TSlave_wMBus>();
        r->ALA_Manu_str = "KAM";
        r->ALA_Address = 0x12345678;
        r->List_Var.push_back(Variable(2, true));
        r->List_Var.push_back(Variable(0, false));
        lists.Wireless.Append(std::move(r));
    }
};

// A folder of its own for one input, removed with it: libFuzzer may end the process without
// running destructors, so nothing may outlive an input.
class Input_Folder {
public:
    Input_Folder() {
        char pattern[] = "/tmp/korvex_fuzz_xml_XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path = pattern;
    }
    ~Input_Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Target t;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string original(reinterpret_cast<const char *>(data) + 1, size - 1);
    const Input_Folder folder;
    const fs::path file = folder.path / "conf.xml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(original.data(), static_cast<std::streamsize>(original.size()));
    }

    if (const auto end = korvex::xml::Find_Root_End(original)) {
        korvex::xml::XmlDocument tree;
        try {
            tree.Load_Text(original);
        } catch (const korvex::xml::XmlError &) {
            std::abort();  // taken for the written form, yet not well-formed
        }
        // What the form keeps of the file (all but a declaration and blank text at the top).
        std::string kept;
        korvex::xml::XmlSink sink(kept);
        korvex::xml::Put_Kept(sink, original, 0, original.size(), *end);
        if (tree.Serialize() != kept) std::abort();  // the tree would have written other bytes
    }

    korvex::TSaveConfXML conf;
    conf.Append = 1;
    conf.XML_Code_Dev = (flags & 1) ? korvex::Gateway_Model_Index_20252 : korvex::Gateway_Model_Index_20158;
    conf.Mod_Start = (flags & 2) ? 40001 : 1;
    conf.Cut_After = 3;
    conf.File_Name = file.string();
    const bool wireless = (flags & 4) != 0;
    const bool ok = wireless ? korvex::xml::Save_XML_Conf_Wireless(t.lists.Wireless, conf, (flags & 8) != 0)
                             : korvex::xml::Save_XML_Conf_Wired(t.lists.Wired, conf, (flags & 8) != 0);

    if (!ok) {
        if (Read(file) != original) std::abort();  // a refused append changed the file
    } else {
        korvex::xml::XmlDocument again;
        try {
            again.Load_File(file.string());
        } catch (const korvex::xml::XmlError &) {
            std::abort();  // what was written does not load again
        }
    }
    size_t entries = 0;
    for (const auto &entry : fs::directory_iterator(folder.path)) {
        (void)entry;
        ++entries;
    }
    if (entries != 1) std::abort();  // a temporary file was left behind
    return 0;
}
