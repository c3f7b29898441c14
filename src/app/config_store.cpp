/*
 * Keeps the document and its file in step under one mutex, starting from defaults until load()
 * replaces them.
 */
#include "app/config_store.hpp"

namespace app {

ConfigStore::ConfigStore(std::filesystem::path file) : file_(std::move(file)) {
    doc_ = Json::object();
    doc_["pages"] = Json::array();
    doc_["accounts"] = Json::array();
    doc_["theme"] = "dark";
}

std::optional<std::string> ConfigStore::load() {
    // Read before locking, so other threads wait only for the move.
    auto loaded = load_config(file_);
    std::lock_guard lock(mu_);
    doc_ = std::move(loaded.doc);
    return loaded.note;
}

Json ConfigStore::snapshot() const {
    std::lock_guard lock(mu_);
    return doc_;
}

void ConfigStore::save() {
    std::lock_guard lock(mu_);
    save_locked();
}

// The caller must already hold mu_, which is not recursive.
void ConfigStore::save_locked() {
    save_config(doc_, file_);
}

}  // namespace app
