#include "app/json_alloc.hpp"

#include <pthread.h>

#include <mutex>
#include <new>

namespace app::json_cells {

namespace {

constexpr std::size_t CELL = 32, SLAB = 64 * 1024;

struct Cell {
    Cell* next;
};

// Slabs and the cells of ended threads. Never destroyed, so a thread that ends during the
// program's exit still finds it.
struct Shared {
    std::mutex mu;
    Cell* cells = nullptr;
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

    void refill() {
        auto& s = shared();
        std::lock_guard lock(s.mu);
        if (s.cells) {
            // Take the shared list whole: cells of ended threads.
            cells = s.cells;
            s.cells = nullptr;
            return;
        }
        auto* slab = static_cast<char*>(::operator new (SLAB, std::align_val_t{CELL}));
        for (std::size_t at = SLAB; at >= CELL; at -= CELL) {
            auto* c = reinterpret_cast<Cell*>(slab + at - CELL);
            c->next = cells;
            cells = c;
        }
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
    return c;
}

void give(void* cell) noexcept {
    auto* c = static_cast<Cell*>(cell);
    if (ThreadCells* t = mine()) {
        c->next = t->cells;
        t->cells = c;
        return;
    }
    auto& s = shared();
    std::lock_guard lock(s.mu);
    c->next = s.cells;
    s.cells = c;
}

}  // namespace app::json_cells
