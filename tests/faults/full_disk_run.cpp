// The disk fills up during a real `quintvale run-once` against the practice site: the data
// folder (configuration, history, in-flight marks, logs) is a small tmpfs that the test
// fills to its last byte the moment the site records the first press, and keeps full. No file is
// published twice, the history holds whole rows only (before and after the next start),
// and once space is back the next run posts what was left, once. Needs mount(2): exits
// 77 (skipped) where the test may not mount a tmpfs.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "practice_fixture.hpp"
#include "run_once_process.hpp"
#include "support/failures.hpp"

using testing_support::fail;
using testing_support::failures;

namespace {

// Fills the file system that holds `file` to its last byte, growing the file.
void fill(const faults::fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

// Lines of the history that are not one whole row, with why.
std::vector<std::string> torn_rows(const faults::fs::path& history) {
    std::vector<std::string> out;
    const std::string text = faults::read_text(history);
    if (!text.empty() && text.back() != '\n') out.push_back("no line end at the end of the file");
    std::size_t unreadable = 0;
    engine::read_history_rows(history, 1'000'000, &unreadable);
    if (unreadable > 0) out.push_back(std::to_string(unreadable) + " unreadable rows");
    for (const auto& r : engine::read_history_rows(history, 1'000'000))
        if (!r["reason"].is_string() || !r["status"].is_string())
            out.push_back("a row with fields missing: " + r.dump());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    faults::PracticeRun run("full-disk");
    namespace fs = faults::fs;
    // The browser profiles stay on the real disk; everything else of the data folder goes
    // on the small tmpfs.
    const fs::path profiles = run.root / "profiles";
    fs::rename(run.data / "profiles", profiles);
    if (mount("tmpfs", run.data.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) {
        std::cout << "full-disk-run: skipped, a tmpfs cannot be mounted here ("
                  << std::strerror(errno) << ")" << std::endl;
        return 77;
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{run.data};
    fs::create_directory_symlink(profiles, run.data / "profiles");

    std::vector<std::string> names;
    for (int i = 1; i <= 4; ++i) names.push_back(run.add("reel", "full-reel-" + std::to_string(i)));
    for (int i = 1; i <= 3; ++i) names.push_back(run.add("text", "full text " + std::to_string(i)));
    faults::Json pg = run.page("reel", 10);
    const faults::Json text = run.page("text", 10);
    for (const auto& [k, v] : text.items()) pg[k] = v;
    run.save(faults::Json::array({pg}));

    const fs::path filler = run.data / "filler";
    bool filled = false;
    // Once full, the disk stays full: space a removed file gives back is taken again.
    auto first = bench::run_once(argv[1], [&] {
        if (filled || !run.site.published().empty()) {
            fill(filler);
            filled = true;
        }
        return false;
    });
    if (!filled) fail("the site never recorded a press before the run ended\n" + first.output);
    for (const auto& t : torn_rows(run.history()))
        fail("the history after the run on a full disk: " + t + "\n" +
             faults::read_text(run.history()));
    if (first.output.find("no space left") == std::string::npos)
        fail("the run never said the disk was full\n" + first.output);
    const std::size_t after_first = run.site.published().size();

    fs::remove(filler);
    auto second = bench::run_once(argv[1]);
    for (const auto& t : torn_rows(run.history()))
        fail("the history after the next run: " + t + "\n" + faults::read_text(run.history()));
    for (const auto& name : names) {
        const int n = run.published(name);
        if (n != 1)
            fail(name + " published " + std::to_string(n) + " times over the two runs\n" +
                 first.output + second.output);
    }
    std::cout << "full-disk-run: the data folder's tmpfs filled at the first press; " << after_first
              << " published in that run, " << run.site.published().size() << " after the next; "
              << failures << " failed" << (failures ? "" : "; no duplicate, no torn row")
              << std::endl;
    return failures ? 1 : 0;
}
