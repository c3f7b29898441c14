#include "shell/owner.hpp"

#include <chrono>
#include <deque>
#include <iostream>

#include "app/json_util.hpp"
#include "app/logs.hpp"
#include "bridge/api.hpp"
#include "bridge/long_call.hpp"
#include "platform/path_text.hpp"

namespace shell {

using bridge::LongCallRelease;

namespace {

using namespace std::chrono_literals;

// How often a session looks for new log lines and for a stop request of its caller.
constexpr auto FOLLOW_STEP = 100ms;

std::string wire(const Json& msg) {
    return msg.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

// One forwarded call: request {"method", "args"}; answers {"line"}... then
// {"result", "failed"}; a request {"stop": true} while the call's tasks run stops them.
void run_session(Api& api, platform::LocalStream& stream) {
    const LongCallRelease release;
    auto request_text = stream.read_line(10s);
    if (!request_text) return;
    auto request = app::parse_outside_json(*request_text);
    if (!request.error.empty() || !request.value.is_object() ||
        !request.value.value("method", Json()).is_string()) {
        std::string why = request.error.empty() ? "is not a call" : request.error;
        stream.send_line(
            wire(Json{{"result", Json{{"ok", false}, {"reason", "the forwarded call " + why}}},
                      {"failed", true}}));
        return;
    }
    std::mutex mu;
    std::deque<std::string> lines;
    int listener = api.log_stream().add_listener([&](const std::string& line) {
        std::lock_guard lock(mu);
        lines.push_back(line);
    });
    auto flush = [&] {
        std::deque<std::string> out;
        {
            std::lock_guard lock(mu);
            out.swap(lines);
        }
        bool ok = true;
        for (const auto& line : out) ok = ok && stream.send_line(wire(Json{{"line", line}}));
        return ok;
    };
    // The call's own tasks are the slots it made busy; tasks already running (the
    // window's) are not followed.
    bool posting_before = api.posting_slot().busy(), aux_before = api.aux_slot().busy();
    long runs_failed_before = api.runs().runs_failed();
    CallResult result = api.call(request.value["method"].get<std::string>(),
                                 request.value.value("args", Json::array()));
    // The window shows what a forwarded call changed at once.
    api.runs().set_tree_dirty();
    bool follow_posting = !posting_before && api.posting_slot().busy();
    bool follow_aux = !aux_before && api.aux_slot().busy();
    bool connected = true;
    while (connected && ((follow_posting && api.posting_slot().busy()) ||
                         (follow_aux && api.aux_slot().busy()))) {
        connected = flush();
        auto msg = stream.read_line(FOLLOW_STEP);
        if (msg) {
            auto parsed = app::parse_outside_json(*msg);
            if (parsed.value.is_object() && parsed.value.value("stop", false)) api.runs().stop();
        } else if (!stream.timed_out()) {
            connected = false;  // the caller is gone; its tasks go on here
        }
    }
    api.log_stream().remove_listener(listener);
    if (follow_posting && !api.posting_slot().busy())
        if (auto outcome = api.posting_slot().take_outcome()) result.value = std::move(*outcome);
    const bool run_failed = follow_posting && api.runs().runs_failed() > runs_failed_before;
    if (connected && flush())
        stream.send_line(wire(Json{{"result", result.value},
                                   {"failed", result.failed},
                                   {"exit", exit_status(result, run_failed)}}));
}

}  // namespace

std::string lock_refusal(const std::string& error) {
    return "Quintvale cannot take its data folder's lock (" + error +
           "); check that the folder and its owner.lock belong to this user.";
}

int exit_status(const CallResult& result, bool run_failed) {
    if (result.failed) return 1;
    if (result.value.is_object()) {
        auto ok = result.value.find("ok");
        if (ok != result.value.end() && ok->is_boolean() && !ok->get<bool>()) return 1;
        // A check that found something to mend (check-site).
        auto all_ok = result.value.find("all_ok");
        if (all_ok != result.value.end() && all_ok->is_boolean() && !all_ok->get<bool>()) return 2;
    }
    return run_failed ? 2 : 0;
}

std::string result_line(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::unique_ptr<DataFolderOwner> DataFolderOwner::try_take(const std::filesystem::path& data_dir) {
    auto lock = platform::FileLock::try_take(data_dir / OWNER_LOCK_FILE);
    if (!lock) return nullptr;
    return std::unique_ptr<DataFolderOwner>(new DataFolderOwner(data_dir, std::move(lock)));
}

DataFolderOwner::~DataFolderOwner() {
    stop_serving();
}

void DataFolderOwner::serve(Api& api) {
    server_ = platform::LocalServer::listen(dir_ / OWNER_SOCKET_FILE);
    acceptor_ = std::thread([this, &api] { accept_loop(api); });
}

void DataFolderOwner::accept_loop(Api& api) {
    while (!stopping_) {
        if (auto stream = server_->accept(200ms)) start_session(api, std::move(stream));
    }
    // No new caller can connect once the file is gone; the ones already waiting are
    // answered, so no call that reached this process is dropped.
    server_->unlink();
    while (auto stream = server_->accept(0ms)) start_session(api, std::move(stream));
}

void DataFolderOwner::start_session(Api& api, std::unique_ptr<platform::LocalStream> stream) {
    std::lock_guard lock(sessions_mu_);
    sessions_.emplace_back([&api, stream = std::move(stream)] {
        try {
            run_session(api, *stream);
        } catch (...) {
            app::log_error("forwarded call", std::current_exception());
        }
    });
}

void DataFolderOwner::stop_serving() {
    stopping_ = true;
    if (server_) server_->wake();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> sessions;
    {
        std::lock_guard lock(sessions_mu_);
        sessions.swap(sessions_);
    }
    for (auto& t : sessions) t.join();
    server_.reset();
}

std::optional<long> owner_pid(const std::filesystem::path& data_dir) {
    return platform::FileLock::holder_pid(data_dir / OWNER_LOCK_FILE);
}

std::optional<int> forward_call(const std::filesystem::path& data_dir, const std::string& method,
                                const Json& args, std::ostream& out,
                                const std::atomic<bool>& interrupted) {
    auto stream = platform::local_connect(data_dir / OWNER_SOCKET_FILE);
    if (!stream) return std::nullopt;
    if (!stream->send_line(wire(Json{{"method", method}, {"args", args}}))) return std::nullopt;
    bool stop_sent = false;
    for (;;) {
        if (interrupted && !stop_sent) stop_sent = stream->send_line(wire(Json{{"stop", true}}));
        auto text = stream->read_line(FOLLOW_STEP);
        if (!text) {
            if (stream->timed_out()) continue;
            // Nothing came back at all: the owner was ending and never took the call.
            if (!stream->received_any()) return std::nullopt;
            std::cerr << "quintvale: the process that owns " << platform::path_text(data_dir)
                      << " ended before answering" << std::endl;
            return 1;
        }
        auto msg = app::parse_outside_json(*text);
        if (!msg.value.is_object()) continue;
        if (auto it = msg.value.find("line"); it != msg.value.end() && it->is_string()) {
            out << it->get<std::string>() << "\n" << std::flush;
        } else if (auto res = msg.value.find("result"); res != msg.value.end()) {
            out << result_line(*res) << std::endl;
            auto code = msg.value.find("exit");
            if (code != msg.value.end() && code->is_number_integer()) return code->get<int>();
            return msg.value.value("failed", false) ? 1 : 0;
        }
    }
}

}  // namespace shell
