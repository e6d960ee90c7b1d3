// What the texts of a variable record refuse when compiling. CTest compiles this file once
// as it is, which must succeed, and once with each KORVEX_REFUSE_* below defined, which must
// fail with the diagnostic named in check_refusals.cmake.
#include <string>
#include <string_view>

#include "decode/records.h"

namespace korvex {

void Uses(TVariable_MBus &v, const std::string &text) {
    // What compiles: a literal and a constant as referenced wordings, anything as a copy.
    v.Desc_Type_Data.Set_Fixed("Energy Wh");
    static constexpr std::string_view Constant = "Volume m3";
    v.Desc_Type_Data.Set_Fixed(Constant);
    v.ValueStr = text;
    v.ValueStr = std::string_view(text);
    static_assert(Texts_In_Write_Order<&TVariable_MBus::DIF, &TVariable_MBus::ValueStr>());

#if defined(KORVEX_REFUSE_STRING_AS_WORDING)
    v.Desc_Type_Data.Set_Fixed(text);  // a string's characters go when it does
#elif defined(KORVEX_REFUSE_TEMPORARY_AS_WORDING)
    v.Desc_Type_Data.Set_Fixed(text + " at the set date");
#elif defined(KORVEX_REFUSE_VIEW_AS_WORDING)
    v.Desc_Type_Data.Set_Fixed(std::string_view(text));  // a view of the same
#elif defined(KORVEX_REFUSE_POINTER_AS_WORDING)
    v.Desc_Type_Data.Set_Fixed(text.c_str());
#elif defined(KORVEX_REFUSE_LOCAL_ARRAY_AS_WORDING)
    constexpr char local[] = "Energy Wh";  // a constant, but gone when the function returns
    v.Desc_Type_Data.Set_Fixed(local);
#elif defined(KORVEX_REFUSE_TEXT_OUTSIDE_RECORD)
    TText<0> alone;  // a text reaches its record from its own address
    (void)alone;
#elif defined(KORVEX_REFUSE_HOLDER_OUTSIDE_RECORD)
    Text_ValueStr<TText<11>> holder{};
    (void)holder;
#elif defined(KORVEX_REFUSE_TEXT_COPY)
    auto copy = v.ValueStr;
    (void)copy;
#elif defined(KORVEX_REFUSE_WRITE_ORDER)
    // As if ValueStr came before Desc_Type_Data in TVariable_MBus_Text_List.
    static_assert(Texts_In_Write_Order<&TVariable_MBus::ValueStr, &TVariable_MBus::Desc_Type_Data>());
#endif
}

}  // namespace korvex
