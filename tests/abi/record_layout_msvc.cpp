// The layout of a variable record on 64-bit MSVC, which we do not build for: CTest compiles
// this file with clang for x86_64-pc-windows-msvc, syntax only, with the freestanding
// stand-ins of tests/abi/freestanding. decode/record_layout.h checks its own rules as it
// compiles (at most sixteen texts, each holder once and holding its text alone, the record
// within Record_Bytes, enough inline bytes left); this adds what we expect of this ABI.
#include "decode/record_layout.h"

namespace korvex {

static_assert(sizeof(void *) == 8 && alignof(int64_t) == 8 && sizeof(long) == 4, "64-bit MSVC (LLP64)");
#if !defined(_MSC_VER) || !defined(_WIN64)
#error "compile this check for x86_64-pc-windows-msvc"
#endif

using Record = TVariable_MBus_Layout<record_layout::TText_Stand_In>;

// The numbers take 69 bytes and end in 3 bytes of padding, which MSVC never lends to the
// parts after them: the texts follow at 72, and the store has 3 inline bytes fewer than
// on the Itanium C++ ABI.
static_assert(sizeof(TVariable_MBus_Numbers) == 72 && alignof(TVariable_MBus_Numbers) == 8);
static_assert(sizeof(TVariable_MBus_Texts<record_layout::TText_Stand_In>) == Text_Count);
constexpr size_t Left = Record_Bytes - sizeof(TVariable_MBus_Numbers) - Text_Count - record_layout::Store_Head_Bytes;
static_assert(TRecordTextStore::Inline_Bytes ==
                  (Left < record_layout::Wanted_Inline_Bytes ? Left : record_layout::Wanted_Inline_Bytes),
              "MSVC x64: the store gets what 72 bytes of numbers, a byte per text and its head leave (31 today)");
static_assert(sizeof(Record) == Record_Bytes && alignof(Record) == 8, "the record is 128 bytes on MSVC x64 too");

}  // namespace korvex
