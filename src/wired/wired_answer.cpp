// Decode_Wired_Answer: one RSP_UD telegram of a read-out into the wired slave list. The
// first telegram creates the slave from the fixed header; later ones add their records to
// it. The list's lock is held from finding the slave to the end of the data block, and the
// caller reports to the host only after this returns.
#include <memory>
#include <mutex>

#include "decode/long_frame.h"
#include "wired/wired_scan.h"

namespace korvex::wired {

int32_t TWiredScan::Decode_Wired_Answer(int32_t Index, bool &Complete) {
    Complete = true;
    const uint8_t *frame = link_.Answer();
    const size_t n = link_.Answer_Length();
    // Called only for a valid long frame; anything shorter carries no header to read.
    if (n < Min_Long_Frame_Length) return Index;

    std::lock_guard<std::mutex> lock(list_.Lock);
    auto &items = list_.Items;
    TSlave_MBus *slave = nullptr;
    if (Index >= 0 && static_cast<size_t>(Index) < items.size()) {
        // A later telegram: the header fields stay as the first telegram set them.
        slave = items[static_cast<size_t>(Index)].get();
    } else {
        // The first telegram (or an index the list no longer has): a new slave, appended
        // before its data block is decoded so that it is listed even without a variable.
        auto created = std::make_unique<TSlave_MBus>();
        Decode_Wired_Header(frame, *created);
        items.push_back(std::move(created));
        Index = static_cast<int32_t>(items.size() - 1);
        slave = items.back().get();
    }
    Complete = Decode_Long_Frame_Block(decoder_, frame, n, slave->List_Var);
    return Index;
}

}  // namespace korvex::wired
