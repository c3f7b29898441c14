#include "app/json_alloc.hpp"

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

struct ThreadCells {
    Cell* cells = nullptr;

    ~ThreadCells() {
        if (!cells) return;
        Cell* last = cells;
        while (last->next) last = last->next;
        auto& s = shared();
        std::lock_guard lock(s.mu);
        last->next = s.cells;
        s.cells = cells;
        cells = nullptr;  // a string freed later in this thread's exit starts a new list
    }

    void refill() {
        auto& s = shared();
        std::lock_guard lock(s.mu);
        if (s.cells) {
            // Take the shared list whole: cells of ended threads.
            cells = s.cells;
            s.cells = nullptr;
            return;
        }
        auto* slab = static_cast<char*>(::operator new(SLAB, std::align_val_t{CELL}));
        for (std::size_t at = SLAB; at >= CELL; at -= CELL) {
            auto* c = reinterpret_cast<Cell*>(slab + at - CELL);
            c->next = cells;
            cells = c;
        }
    }
};

thread_local ThreadCells mine;

}  // namespace

void* take() {
    if (!mine.cells) mine.refill();
    Cell* c = mine.cells;
    mine.cells = c->next;
    return c;
}

void give(void* cell) noexcept {
    auto* c = static_cast<Cell*>(cell);
    c->next = mine.cells;
    mine.cells = c;
}

}  // namespace app::json_cells
