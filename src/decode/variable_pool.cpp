// The pool of TVariable_MBus: free variables on a list, taken from blocks of Block_Count.
// Blocks are kept for the life of the process; a scan refills what the last one freed.
// Sanitizer builds use the plain heap, so that they still see every use after free.
#include <atomic>
#include <cstdlib>
#include <new>

#include "decode/records.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVEX_VARIABLE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVEX_VARIABLE_POOL 0
#endif
#endif
#ifndef KORVEX_VARIABLE_POOL
#define KORVEX_VARIABLE_POOL 1
#endif

namespace korvex {

#if KORVEX_VARIABLE_POOL

namespace {

constexpr size_t Block_Count = 128;

union Slot {
    Slot *next;
    alignas(TVariable_MBus) unsigned char storage[sizeof(TVariable_MBus)];
};

// Several decoding threads share the pool; a taken or returned slot is a few instructions,
// so a spin lock is held only for that long.
struct Pool {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    Slot *free = nullptr;

    void Lock() {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    void Unlock() { busy.clear(std::memory_order_release); }
};

// Constant-initialised, so that it exists before any code runs, and trivially destroyed,
// so that it still works while a host ends its process with a worker thread freeing
// variables.
constinit Pool Pool_Of_Variables;
Pool &The_Pool() { return Pool_Of_Variables; }

}  // namespace

void *TVariable_MBus::operator new(size_t size) {
    if (size != sizeof(TVariable_MBus)) return ::operator new(size);
    Pool &pool = The_Pool();
    pool.Lock();
    if (pool.free == nullptr) {
        auto *block = static_cast<Slot *>(std::malloc(sizeof(Slot) * Block_Count));
        if (block == nullptr) {
            pool.Unlock();
            throw std::bad_alloc();
        }
        for (size_t i = 0; i + 1 < Block_Count; ++i) block[i].next = &block[i + 1];
        block[Block_Count - 1].next = nullptr;
        pool.free = block;
    }
    Slot *slot = pool.free;
    pool.free = slot->next;
    pool.Unlock();
    return slot;
}

void TVariable_MBus::operator delete(void *p) noexcept {
    if (p == nullptr) return;
    Pool &pool = The_Pool();
    auto *slot = static_cast<Slot *>(p);
    pool.Lock();
    slot->next = pool.free;
    pool.free = slot;
    pool.Unlock();
}

#else

void *TVariable_MBus::operator new(size_t size) { return ::operator new(size); }
void TVariable_MBus::operator delete(void *p) noexcept { ::operator delete(p); }

#endif

}  // namespace korvex
