#include "app/json_alloc.hpp"

#include <pthread.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

namespace app::json_cells {

namespace {

constexpr std::size_t CELL = 32, SLAB = 64 * 1024, PER_SLAB = SLAB / CELL;
// Cells a thread takes from the shared list at a time, and the most it keeps free on its
// own (the rest goes back to the shared list, where whole free slabs can be found).
constexpr std::size_t BATCH = PER_SLAB, MOST_KEPT = 2 * BATCH;

struct Cell {
    Cell* next;
};

// The slab a cell is in: slabs are aligned to their size.
std::uintptr_t slab_of(const Cell* c) {
    return reinterpret_cast<std::uintptr_t>(c) & ~static_cast<std::uintptr_t>(SLAB - 1);
}

// Free cells no thread holds (handed back by threads with many, or by ended threads).
// Never destroyed, so a thread that ends during the program's exit still finds it.
struct Shared {
    std::mutex mu;
    Cell* cells = nullptr;
    std::size_t slabs = 0;
};

Shared& shared() {
    static auto* s = new Shared;
    return *s;
}

// A thread's own free cells. Reached through a thread-specific key rather than a
// thread_local object: at thread exit the C++ runtime may free thread_local storage before
// it runs their destructors (MinGW's emulated TLS does), and a destructor walking freed
// cells never ends. The key's destructor is handed the list itself, and a cell freed after
// it ran (later in the thread's exit) starts a new record, handed back the same way.
struct ThreadCells {
    Cell* cells = nullptr;
    std::size_t count = 0;

    void refill() {
        auto& s = shared();
        std::lock_guard lock(s.mu);
        if (s.cells) {
            // Up to a batch of the shared cells.
            Cell* last = s.cells;
            std::size_t n = 1;
            while (n < BATCH && last->next) {
                last = last->next;
                ++n;
            }
            cells = s.cells;
            s.cells = last->next;
            last->next = nullptr;
            count = n;
            return;
        }
        auto* slab = static_cast<char*>(::operator new (SLAB, std::align_val_t{SLAB}));
        ++s.slabs;
        for (std::size_t at = SLAB; at >= CELL; at -= CELL) {
            auto* c = reinterpret_cast<Cell*>(slab + at - CELL);
            c->next = cells;
            cells = c;
        }
        count = PER_SLAB;
    }

    // Hands all but a batch of this thread's free cells to the shared list.
    void hand_back_surplus() {
        Cell* last = cells;
        for (std::size_t n = 1; n < BATCH; ++n) last = last->next;
        Cell* surplus = last->next;
        last->next = nullptr;
        Cell* end = surplus;
        while (end->next) end = end->next;
        count = BATCH;
        auto& s = shared();
        std::lock_guard lock(s.mu);
        end->next = s.cells;
        s.cells = surplus;
    }
};

void thread_ended(void* mine) {
    auto* t = static_cast<ThreadCells*>(mine);
    if (t->cells) {
        Cell* last = t->cells;
        while (last->next) last = last->next;
        auto& s = shared();
        std::lock_guard lock(s.mu);
        last->next = s.cells;
        s.cells = t->cells;
    }
    delete t;
}

pthread_key_t cells_key() {
    static const pthread_key_t key = [] {
        pthread_key_t k;
        if (pthread_key_create(&k, thread_ended) != 0) throw std::bad_alloc();
        return k;
    }();
    return key;
}

// This thread's cells, made on first use (also by a thread that only frees strings, such
// as the one polling the log). Null when no record could be made.
ThreadCells* mine() noexcept {
    auto* t = static_cast<ThreadCells*>(pthread_getspecific(cells_key()));
    if (t) return t;
    t = new (std::nothrow) ThreadCells;
    if (t && pthread_setspecific(cells_key(), t) != 0) {
        delete t;
        t = nullptr;
    }
    return t;
}

}  // namespace

void* take() {
    ThreadCells* t = mine();
    if (!t) throw std::bad_alloc();
    if (!t->cells) t->refill();
    Cell* c = t->cells;
    t->cells = c->next;
    --t->count;
    return c;
}

void give(void* cell) noexcept {
    auto* c = static_cast<Cell*>(cell);
    if (ThreadCells* t = mine()) {
        c->next = t->cells;
        t->cells = c;
        if (++t->count > MOST_KEPT) t->hand_back_surplus();
        return;
    }
    auto& s = shared();
    std::lock_guard lock(s.mu);
    c->next = s.cells;
    s.cells = c;
}

std::size_t release_free_slabs() {
    auto& s = shared();
    std::lock_guard lock(s.mu);
    std::unordered_map<std::uintptr_t, std::size_t> free_in;
    for (Cell* c = s.cells; c; c = c->next) ++free_in[slab_of(c)];
    std::size_t released = 0;
    Cell** link = &s.cells;
    while (Cell* c = *link) {
        if (free_in[slab_of(c)] == PER_SLAB)
            *link = c->next;
        else
            link = &c->next;
    }
    for (const auto& [slab, n] : free_in)
        if (n == PER_SLAB) {
            ::operator delete (reinterpret_cast<void*>(slab), std::align_val_t{SLAB});
            ++released;
        }
    s.slabs -= released;
    return released;
}

std::size_t slab_count() {
    auto& s = shared();
    std::lock_guard lock(s.mu);
    return s.slabs;
}

}  // namespace app::json_cells
