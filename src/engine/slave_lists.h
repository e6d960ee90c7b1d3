// The two library-wide slave lists, each with its lock. A list owns its records; a
// record's position is the index by which the host names it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "decode/records.h"

namespace korvex {

struct TWiredSlaveList {
    mutable std::mutex Lock;
    std::vector<std::unique_ptr<TSlave_MBus>> Items;

    // Frees the slaves from the last to the first. Call with Lock held.
    void Clear() {
        while (!Items.empty()) Items.pop_back();
    }
};

struct TWirelessSlaveList {
    mutable std::mutex Lock;
    std::vector<std::unique_ptr<TSlave_wMBus>> Items;
    // Identity of a meter (the fields that tell one meter from another) -> its first index,
    // so that a telegram finds its record without walking the list.
    std::unordered_map<uint64_t, int32_t> Index_Of;

    void Clear() {
        Index_Of.clear();
        while (!Items.empty()) Items.pop_back();
    }
};

struct TSlaveLists {
    TWiredSlaveList Wired;
    TWirelessSlaveList Wireless;
};

}  // namespace korvex
