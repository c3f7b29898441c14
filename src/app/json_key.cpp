#include "app/json_key.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace app::json_keys {

namespace {

// Every kept text, never freed (keys in objects destroyed during the program's exit still
// point here).
struct Table {
    std::mutex mu;
    std::deque<std::string> texts;                                   // stable addresses
    std::unordered_map<std::string_view, const std::string*> index;  // views of `texts`
};

Table& table() {
    static auto* t = new Table;
    return *t;
}

// The texts this thread found last, by hash: a document of a few hundred distinct keys
// finds nearly all of them here, without the table's lock. Plain pointers (no destructor
// to run at thread exit); the texts they point to are never freed.
constexpr std::size_t CACHE = 1024;
thread_local const std::string* cache[CACHE];

}  // namespace

const std::string* interned(std::string_view text) {
    if (text.empty() || text.size() > MAX_LENGTH) return nullptr;
    const std::size_t h = std::hash<std::string_view>{}(text);
    const std::string*& slot = cache[h & (CACHE - 1)];
    if (slot && std::string_view(*slot) == text) return slot;
    Table& t = table();
    std::lock_guard lock(t.mu);
    auto it = t.index.find(text);
    if (it == t.index.end()) {
        if (t.texts.size() >= MAX_COUNT) return nullptr;
        const std::string& kept = t.texts.emplace_back(text);
        it = t.index.emplace(std::string_view(kept), &kept).first;
    }
    return slot = it->second;
}

std::size_t count() {
    Table& t = table();
    std::lock_guard lock(t.mu);
    return t.texts.size();
}

}  // namespace app::json_keys
