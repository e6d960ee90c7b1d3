#include "xml/config_variable.h"

#include "decode/ust_label.h"
#include "xml/xml_document_common.h"
#include "xml/xml_text.h"
#include "xml/written_form.h"

namespace korvex::xml {

namespace {

// Indexed by the data field (low nibble of the DIF, EN 13757-3): integers 8 to 64 bit,
// the 32-bit real, BCD of 2 to 12 digits, variable length; 255 for no value.
constexpr TDataSize Data_Size_Table[16] = {
    {255, 0},                  // 0 no data
    {0, 1},                    // 1 8-bit integer
    {1, 1},                    // 2 16-bit integer
    {4, 2},                    // 3 24-bit integer
    {2, 2},                    // 4 32-bit integer
    {6, 2},                    // 5 32-bit real
    {5, 3},                    // 6 48-bit integer
    {3, 4},                    // 7 64-bit integer
    {255, 0},                  // 8 selection for readout
    {0, 1},                    // 9 2-digit BCD
    {1, 1},                    // 10 4-digit BCD
    {4, 2},                    // 11 6-digit BCD
    {2, 2},                    // 12 8-digit BCD
    {Dim_Variable_Length, 0},  // 13 variable length: registers from nbyte
    {5, 3},                    // 14 12-digit BCD
    {255, 0},                  // 15 special functions
};

}  // namespace

int32_t Variable_Length_Registers(int32_t nbyte) {
    const int64_t x = int64_t{nbyte} + 1;
    // floor(x / 2), then a half (x odd) goes to the even one of floor and floor + 1.
    int64_t q = x >= 0 ? x / 2 : -((-x + 1) / 2);
    if (x % 2 != 0 && q % 2 != 0) ++q;
    return static_cast<int32_t>(q);
}

TDataSize Data_Size(uint8_t dimension, int32_t nbyte) {
    if (dimension >= 16) return {255, 0};
    TDataSize s = Data_Size_Table[dimension];
    if (s.Dim == Dim_Variable_Length) s.Registers = Variable_Length_Registers(nbyte);
    return s;
}

int32_t Fun_Field_Code(uint16_t function_fild) {
    switch (function_fild) {
        case 1: return 2;
        case 2: return 1;
        default: return function_fild;
    }
}

void Write_Conf_Variable(IXmlOut &out, const TVariable_MBus &var, bool enable, int64_t position, bool check_bcd,
                         TRegisterCounter &counter) {
    constexpr uint16_t Plain_Text_Type = 21;  // value type code of the plain-text VIF
    const TDataSize size = Data_Size(var.dimension, var.nbyte);

    out.Open("Variabile");
    out.Attribute("Enable", enable ? "1" : "0");
    out.Attribute("Position", Dec(position));
    out.Attribute("Desc", Xml_Text(var.Desc_Type_Data) + " " + UST_Label(var));
    out.Attribute("Type", Dec(var.type_data));
    out.Attribute("VIF_ASCII", var.type_data == Plain_Text_Type ? Xml_Text(var.VIF_ASCII) : std::string());
    out.Attribute("Fun_Field", Dec(Fun_Field_Code(var.function_fild)));
    // Only a variable-length value gives "Length" its byte count.
    out.Attribute("Length", size.Dim == Dim_Variable_Length ? Dec(var.nbyte) : std::string("0"));
    out.Attribute("ModReg", Dec(counter.Value()));
    counter.Advance(size.Registers);
    out.Attribute("Dim", Dec(size.Dim));
    out.Attribute("Unit", Dec(var.device));
    out.Attribute("StoNumber", Dec(var.storage_number));
    out.Attribute("Tariff", Dec(var.tarif));
    out.Attribute("VIFE", Dec(var.Type_Data_Vife));
    out.Attribute("ModScale", "0");
    out.Attribute("BCDtoINT", check_bcd && var.Is_BCD ? "1" : "0");
    out.Attribute("SWAP", "0");
    out.Close();
}

bool Write_Conf_File(const TSaveConfXML &DataIn,
                     const std::function<void(IXmlOut &, TRegisterCounter &)> &nodes) noexcept {
    try {
        TRegisterCounter counter(DataIn.Mod_Start);
        if (DataIn.Append != 1) {
            Write_Streamed(DataIn.File_Name, [&](XmlSink &sink) {
                XmlWriter out(sink);
                out.Open("M-Bus_Network");
                nodes(out, counter);
                out.Close();
            });
            return true;
        }
        std::string file = Read_File_To_Extend(DataIn.File_Name);
        // A file in the form the library writes (every file it wrote itself) takes the new
        // nodes straight in before its root's end: only its bytes are held meanwhile.
        if (const std::optional<TRootEnd> end = Find_Root_End(file)) {
            const std::string_view bytes(file);
            Write_Streamed(DataIn.File_Name, [&](XmlSink &sink) {
                Put_Kept(sink, bytes, 0, end->Content_End, *end);
                XmlWriter out(sink);
                out.Continue(end->Root_Name, end->Has_Content);
                nodes(out, counter);
                out.Close();
                Put_Kept(sink, bytes, end->After_Root, bytes.size(), *end);
            });
            return true;
        }
        // Any other file is loaded as a tree and written back with the new nodes streamed in
        // at the end of its root, so the new part never stands as a tree.
        XmlDocument doc;
        doc.Load_Text(std::move(file));
        Write_Streamed(DataIn.File_Name,
                       [&](XmlSink &sink) { doc.Write_Extended(sink, [&](IXmlOut &out) { nodes(out, counter); }); });
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace korvex::xml
