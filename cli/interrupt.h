#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace cli {

// Turns SIGINT and SIGTERM into a call on the event loop (through a pipe the signal handler
// writes to), so the command can finish its file instead of dying mid-line. A second signal
// of the same kind ends the process at once. One watch at a time.
class InterruptWatch final : public QObject {
  public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch() override;
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const { return interrupted_; }

  private:
    std::function<void()> onInterrupt_;
    QSocketNotifier* notifier_ = nullptr;
    bool interrupted_ = false;
};

}  // namespace cli
