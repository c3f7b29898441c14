/*
 * Gives tests scoped state that undoes itself, and whole-file reading and writing. TempDir makes
 * its folder when constructed and deletes it with its contents when destroyed. EnvGuard notes a
 * variable's old value before changing it and plays the notes back when its scope ends.
 */
#include "support/test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quint-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so tmpl then holds the real path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

EnvGuard::~EnvGuard() {
    // Newest first, so a variable saved twice ends as it was before the first change.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void EnvGuard::keep(const char* name) {
    const char* old = std::getenv(name);
    // An absent variable is kept as nullopt, distinct from an empty one, so it is removed again at
    // the end.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void EnvGuard::set(const char* name, const std::optional<std::string>& value) {
    keep(name);
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace testing_support
