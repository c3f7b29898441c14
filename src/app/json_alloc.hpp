// The allocator of app::Json's own blocks. A string value is a pointer to a std::string
// object of 32 bytes that the library allocates by itself; malloc puts each in a 48-byte
// block (its header and rounding), a third of which is waste in a configuration of
// thousands of pages that holds over a hundred thousand strings. Those objects come from
// 32-byte cells carved out of 64 KiB slabs instead, through a free list per thread (no
// lock on the way in or out). Cells freed on another thread join that thread's list; a
// thread keeps a few slabs' worth of free cells and hands the rest (and an ending thread
// all of its own) to a shared list, from which release_free_slabs() gives every slab whose
// cells are all free back to the allocator (after a long call has freed a large result).
// Under AddressSanitizer every block is an ordinary allocation, so it can still see a
// string used after it was freed.
#pragma once

#include <cstddef>
#include <memory>

namespace app {

namespace json_cells {
void* take();
void give(void* cell) noexcept;
// Frees the slabs whose cells are all in the shared list; returns how many.
std::size_t release_free_slabs();
// Slabs allocated now.
std::size_t slab_count();
}  // namespace json_cells

#if defined(__SANITIZE_ADDRESS__)
#define QUINT_JSON_CELLS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUINT_JSON_CELLS 0
#endif
#endif
#ifndef QUINT_JSON_CELLS
#define QUINT_JSON_CELLS 1
#endif

template <class T>
struct JsonAllocator {
    using value_type = T;

    JsonAllocator() noexcept = default;
    template <class U>
    JsonAllocator(const JsonAllocator<U>&) noexcept {}

    // Single objects that fit a cell (the string objects) come from the cells.
    static constexpr bool CELLS = QUINT_JSON_CELLS && sizeof(T) == 32 && alignof(T) <= 16;

    T* allocate(std::size_t n) {
        if constexpr (CELLS)
            if (n == 1) return static_cast<T*>(json_cells::take());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if constexpr (CELLS)
            if (n == 1) return json_cells::give(p);
        std::allocator<T>().deallocate(p, n);
    }

    template <class U>
    bool operator==(const JsonAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace app
