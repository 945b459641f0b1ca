#pragma once

#include <atomic>

namespace devlink {
class Waiter;
}

namespace cli {

// Turns SIGINT, SIGTERM and SIGHUP into the end of the link's running action: the handler ends it
// through the link's wake-up descriptor, so the command can finish its file instead of dying
// mid-line. A second signal of the same kind ends the process at once. One watch at a time.
class InterruptWatch {
  public:
    explicit InterruptWatch(devlink::Waiter& waiter);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const;
};

}  // namespace cli
