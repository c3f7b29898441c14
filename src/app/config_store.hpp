// The one in-memory configuration document, shared by every thread of the program.
#pragma once

#include <filesystem>
#include <mutex>
#include <type_traits>
#include <utility>

#include "app/config.hpp"
#include "app/json.hpp"

namespace app {

// Every read and every change of the document happens inside read() or update(), under
// one lock; no reference into the document leaves them (reading a json object while
// another thread changes it is undefined behaviour).
class ConfigStore {
  public:
    explicit ConfigStore(std::filesystem::path file);

    // Loads the file; returns the note of a set-aside file, if any.
    std::optional<std::string> load();

    // Calls fn(const Json&) under the lock and returns its result (which must be a copy).
    template <class F>
    auto read(F&& fn) const {
        std::lock_guard lock(mu_);
        return std::forward<F>(fn)(std::as_const(doc_));
    }

    // Calls fn(Json&) under the lock, then saves the whole document before unlocking, so
    // a save never sees a half-made change and two saves never interleave.
    template <class F>
    auto update(F&& fn) {
        std::lock_guard lock(mu_);
        if constexpr (std::is_void_v<decltype(fn(doc_))>) {
            std::forward<F>(fn)(doc_);
            save_locked();
        } else {
            auto result = std::forward<F>(fn)(doc_);
            save_locked();
            return result;
        }
    }

    // A copy of the whole document.
    Json snapshot() const;
    // Saves the document as it stands.
    void save();

    const std::filesystem::path& file() const { return file_; }

  private:
    void save_locked();

    std::filesystem::path file_;
    mutable std::mutex mu_;  // guards doc_ and the file it is saved to
    Json doc_;
};

}  // namespace app
