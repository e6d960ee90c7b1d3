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
    // The most meters a scan keeps (KORVEX_MAX_WIRELESS_METERS of the public header): past
    // it the decoder files no new meter, so that a sender of ever new identities cannot
    // grow the list, the memory and the files without bound.
    static constexpr size_t Capacity = 10000;
    bool Full() const { return Items.size() >= Capacity; }  // call with Lock held

    mutable std::mutex Lock;
    std::vector<std::unique_ptr<TSlave_wMBus>> Items;
    // Identity of a meter (the fields that tell one meter from another) -> its first index,
    // so that a telegram finds its record without walking the list.
    std::unordered_map<uint64_t, int32_t> Index_Of;
    // Items[0 .. Indexed) are in Index_Of; records pushed straight into Items are picked up
    // by Find (linearly) and indexed by the next Append.
    size_t Indexed = 0;

    // The application-layer identity as one key: manufacturer, address, version, device type.
    static uint64_t Identity_Key(uint16_t manufacturer, int32_t address, uint8_t version, uint8_t device_type) {
        return (uint64_t{manufacturer} << 48) | (uint64_t{static_cast<uint32_t>(address)} << 16) |
               (uint64_t{version} << 8) | uint64_t{device_type};
    }

    // Index of the first record with this identity, or -1. Call with Lock held.
    int32_t Find(uint16_t manufacturer, int32_t address, uint8_t version, uint8_t device_type) const {
        if (auto it = Index_Of.find(Identity_Key(manufacturer, address, version, device_type)); it != Index_Of.end())
            return it->second;
        for (size_t i = Indexed; i < Items.size(); ++i) {
            const TSlave_wMBus &s = *Items[i];
            if (s.ALA_Manufacturer == manufacturer && s.ALA_Address == address && s.ALA_Version == version &&
                s.ALA_DeviceType == device_type)
                return static_cast<int32_t>(i);
        }
        return -1;
    }

    // Appends a record and returns its index. Call with Lock held.
    int32_t Append(std::unique_ptr<TSlave_wMBus> slave) {
        Items.push_back(std::move(slave));
        for (; Indexed < Items.size(); ++Indexed) {
            const TSlave_wMBus &s = *Items[Indexed];
            // emplace keeps an earlier index: the first record of an identity wins.
            Index_Of.emplace(Identity_Key(s.ALA_Manufacturer, s.ALA_Address, s.ALA_Version, s.ALA_DeviceType),
                             static_cast<int32_t>(Indexed));
        }
        return static_cast<int32_t>(Items.size() - 1);
    }

    void Clear() {
        Index_Of.clear();
        Indexed = 0;
        while (!Items.empty()) Items.pop_back();
    }
};

struct TSlaveLists {
    TWiredSlaveList Wired;
    TWirelessSlaveList Wireless;
};

}  // namespace korvex
