#include "bridge/worker_slot.hpp"

#include <exception>

#include "app/logs.hpp"
#include "bridge/log_stream.hpp"

namespace bridge {

WorkerSlot::WorkerSlot(LogStream& log, Role role) : log_(log), role_(role) {}

WorkerSlot::~WorkerSlot() {
    stop_.set();
    join();
}

void WorkerSlot::spawn(std::function<void()> target, std::string status_text,
                       std::string status_tone) {
    stop_.clear();
    {
        std::lock_guard lock(outcome_mu_);
        outcome_.reset();
    }
    if (role_.status_line == StatusLine::shown)
        log_.set_status(std::move(status_text), std::move(status_tone));
    // The previous task has ended (callers checked busy()); reap its thread.
    join();
    busy_ = true;
    thread_ = std::thread([this, target = std::move(target)] {
        try {
            target();
        } catch (...) {
            auto e = std::current_exception();
            log_.log(std::string(role_.error_prefix) + app::exception_message(e));
            app::log_error(role_.crash_context, e);
        }
        if (role_.status_line == StatusLine::shown) {
            if (stop_.is_set())
                log_.set_status("Stopped", "muted");
            else
                log_.set_status("Idle", "muted");
        }
        busy_ = false;
    });
}

void WorkerSlot::join() {
    if (thread_.joinable()) thread_.join();
}

void WorkerSlot::set_outcome(Json outcome) {
    std::lock_guard lock(outcome_mu_);
    outcome_ = std::move(outcome);
}

std::optional<Json> WorkerSlot::take_outcome() {
    std::lock_guard lock(outcome_mu_);
    auto out = std::move(outcome_);
    outcome_.reset();
    return out;
}

}  // namespace bridge
