// One worker slot: at most one background task at a time, its thread, its stop event and
// its busy flag. The posting slot runs posting runs, onboarding tasks and the update task;
// the auxiliary slot runs the analytics refreshes, so both may run at once.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/event.hpp"
#include "app/json.hpp"

namespace bridge {

class LogStream;
using app::Json;

class WorkerSlot {
  public:
    // Whether the slot's tasks show on the status line: set as a task starts, and back to
    // "Idle" (or "Stopped" when its stop event was set) as it ends.
    enum class StatusLine { shown, untouched };
    // What the slot does around its tasks.
    struct Role {
        // A task's escaping exception is logged as this prefix and its message, and kept in
        // errors.log under this context; the slot is then free again.
        std::string_view error_prefix;
        std::string_view crash_context;
        StatusLine status_line;
    };
    static constexpr Role POSTING{"error: ", "worker crashed", StatusLine::shown};
    static constexpr Role AUXILIARY{"analytics error: ", "analytics worker crashed",
                                    StatusLine::untouched};

    WorkerSlot(LogStream& log, Role role);
    // Sets the stop event and joins the last task.
    ~WorkerSlot();
    WorkerSlot(const WorkerSlot&) = delete;
    WorkerSlot& operator=(const WorkerSlot&) = delete;

    // Runs target on a new thread of the slot, its stop event cleared first. The slot must
    // be idle: the commands check busy() and spawn under the one slot lock. A slot that
    // shows its tasks puts `status_text` and `status_tone` on the status line.
    void spawn(std::function<void()> target, std::string status_text = {},
               std::string status_tone = "green");
    bool busy() const { return busy_.load(); }
    // What the last task's command answers in the end, where it differs from the answer
    // given as the task started (an update that failed): set by the task, taken by whoever
    // followed the task to its end (the command line). Cleared when a task starts.
    void set_outcome(Json outcome);
    std::optional<Json> take_outcome();
    // Set by Stop; the slot's tasks check it.
    app::Event& stop_event() { return stop_; }
    // Waits for the last task's thread (set the stop event first to end it soon).
    void join();

  private:
    LogStream& log_;
    const Role role_;
    app::Event stop_;
    std::thread thread_;
    std::atomic<bool> busy_{false};
    std::mutex outcome_mu_;  // guards outcome_
    std::optional<Json> outcome_;
};

}  // namespace bridge
