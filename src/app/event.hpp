// A settable flag that sleeping threads can wait on (the stop request).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace app {

class Event {
  public:
    void set() {
        {
            std::lock_guard lock(mu_);
            flag_.store(true);
        }
        cv_.notify_all();
    }
    void clear() { flag_.store(false); }
    bool is_set() const { return flag_.load(); }

    // Waits until the flag is set or the time has passed; true when set.
    template <class Rep, class Period>
    bool wait_for(std::chrono::duration<Rep, Period> d) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, d, [this] { return flag_.load(); });
    }

  private:
    std::atomic<bool> flag_{false};
    std::mutex mu_;  // pairs with cv_ so a set() between check and wait is not missed
    std::condition_variable cv_;
};

}  // namespace app
