// One owner per data folder. The first process on a data folder (the window or a CLI call)
// holds its lock and serves a local socket; a later `quintvale call` or `run-once` sends
// its call there and prints what the owner answers, so only one process ever holds and
// saves the configuration document.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/json.hpp"
#include "platform/local_socket.hpp"

namespace bridge {
class Api;
struct CallResult;
}  // namespace bridge

namespace shell {

using app::Json;
using bridge::Api;
using bridge::CallResult;

inline constexpr const char* OWNER_LOCK_FILE = "owner.lock";
inline constexpr const char* OWNER_SOCKET_FILE = "owner.sock";

// This process's hold on a data folder: the lock and, once serve() ran, the socket.
class DataFolderOwner {
  public:
    // Takes the folder's lock without waiting; absent when another process holds it.
    // Throws platform::PlatformError when the lock file cannot be opened.
    static std::unique_ptr<DataFolderOwner> try_take(const std::filesystem::path& data_dir);
    ~DataFolderOwner();
    DataFolderOwner(const DataFolderOwner&) = delete;
    DataFolderOwner& operator=(const DataFolderOwner&) = delete;

    // Answers forwarded calls with `api` from now on. Throws platform::PlatformError when
    // the socket cannot be made.
    void serve(Api& api);
    // Stops taking calls and waits for the ones in progress (and the tasks they follow).
    void stop_serving();

  private:
    DataFolderOwner(std::filesystem::path dir, std::unique_ptr<platform::FileLock> lock)
        : dir_(std::move(dir)), lock_(std::move(lock)) {}
    void accept_loop(Api& api);
    void start_session(Api& api, std::unique_ptr<platform::LocalStream> stream);

    std::filesystem::path dir_;
    std::unique_ptr<platform::FileLock> lock_;
    std::unique_ptr<platform::LocalServer> server_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex sessions_mu_;  // guards sessions_
    std::vector<std::thread> sessions_;
};

// The process id of the data folder's owner, as written in its lock file.
std::optional<long> owner_pid(const std::filesystem::path& data_dir);

// Sends one call to the owner of `data_dir` and writes the owner's log lines and then the
// result (one JSON line) to `out` as they come; asks the owner to stop when `interrupted`
// turns true. The exit status as the owner worked it out (exit_status; 1 when the owner
// ended before answering); absent when no owner took the connection.
std::optional<int> forward_call(const std::filesystem::path& data_dir, const std::string& method,
                                const Json& args, std::ostream& out,
                                const std::atomic<bool>& interrupted);

// The exit status of a CLI call: 1 when the call failed or was refused (`ok` false), else 2
// when a posting run it started ended with files not posted or accounts skipped, else 0.
int exit_status(const CallResult& result, bool run_failed);

// The result line the CLI prints for a call result.
std::string result_line(const Json& value);

// The refusal when the data folder's lock file cannot be opened or locked at all (a folder
// of another user, a file system without locks): `error` says why.
std::string lock_refusal(const std::string& error);

}  // namespace shell
