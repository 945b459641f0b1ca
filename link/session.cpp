#include "link/session.h"

#include <QThread>

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

namespace devlink {

namespace {

// After the idle link took what the board printed, it rests this long before it looks at
// the port again: a board printing slowly then costs a wake-up per rest, not per byte. The
// driver's queue (4 KiB) holds what a full-rate line brings in 40 ms.
constexpr double kIdleRestMs = 20.0;
// The idle wait's longest sleep; requests wake it at once.
constexpr double kIdleSliceMs = 1000.0;

bool IsPlotOrPoll(Request kind) {
    return kind == Request::Plot || kind == Request::PollTick;
}

}  // namespace

class LinkSession::Thread final : public QThread {
  public:
    explicit Thread(LinkSession& session) : session_(session) {
        setObjectName(QStringLiteral("link"));
    }

  protected:
    void run() override {
        // Deadlines are kept to the microsecond: no slack for this thread's timers.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        session_.Loop();
        // The last word of this thread: whoever joined it sees everything it did (Qt's own
        // join is invisible to a thread sanitizer).
        finished_.store(true, std::memory_order_release);
    }

  public:
    bool finished() const { return finished_.load(std::memory_order_acquire); }

  private:
    LinkSession& session_;
    std::atomic<bool> finished_{false};
};

LinkSession::LinkSession(BackendFactory factory, LinkTuning tuning)
    : link_(std::move(tuning), std::move(factory)) {
    link_.waiter().SetInterjectionHandler([this] { Interject(); });
    thread_ = std::make_unique<Thread>(*this);
    thread_->start(QThread::TimeCriticalPriority);
}

LinkSession::~LinkSession() {
    {
        const std::lock_guard lock(mutex_);
        // A closing that was asked for runs to its end: the board gets its whole burst.
        const bool closeQueued =
            std::any_of(queue_.begin(), queue_.end(), [](const Item& i) { return i.close; });
        if (!closeQueued && !(running_ && closeRunning_)) quit_ = true;
        closing_ = true;
        DropQueued([](const Item& i) { return !i.close; });
        EndRunningPlot(true);
    }
    link_.waiter().Wake();
    thread_->wait();
    [[maybe_unused]] const bool joined = thread_->finished();
}

void LinkSession::EndRunningPlot(bool setPlotStop) {
    Waiter& waiter = link_.waiter();
    const bool running = running_ && IsPlotOrPoll(runningKind_);
    // The stop and the ending as one word, so the plot sees them together.
    if (setPlotStop && running)
        waiter.RequestStop();
    else if (setPlotStop)
        waiter.SetPlotStop(true);
    else if (running)
        waiter.EndAction();
}

void LinkSession::DropQueued(const std::function<bool(const Item&)>& which) {
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (which(*it)) {
            // A caller waiting for its request must not wait for ever.
            if (it->done) it->done();
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    queued_.store(queue_.size(), std::memory_order_release);
}

bool LinkSession::Post(Request kind, Action action) {
    {
        const std::lock_guard lock(mutex_);
        if (closing_) return false;
        switch (kind) {
            case Request::PollTick:
            case Request::Housekeeping:
                if (running_ || !queue_.empty()) return false;
                break;
            case Request::Plot:
                DropQueued([](const Item& i) { return IsPlotOrPoll(i.kind); });
                EndRunningPlot(false);
                break;
            case Request::Transfer:
            case Request::Reopen:
                DropQueued([](const Item& i) { return i.kind == Request::PollTick; });
                EndRunningPlot(false);
                break;
            case Request::Command:
            case Request::Table:
            case Request::Call:
                break;
        }
        queue_.push_back(Item{kind, std::move(action), {}, false});
        queued_.store(queue_.size(), std::memory_order_release);
    }
    link_.waiter().Wake();
    return true;
}

bool LinkSession::EndPlots() {
    bool plot = false;
    {
        const std::lock_guard lock(mutex_);
        DropQueued([](const Item& i) { return IsPlotOrPoll(i.kind); });
        plot = running_ && runningKind_ == Request::Plot;
        EndRunningPlot(true);
    }
    link_.waiter().Wake();
    return plot;
}

void LinkSession::Close(Action shutdown, std::function<void()> done) {
    {
        const std::lock_guard lock(mutex_);
        if (closing_) return;
        closing_ = true;
        DropQueued([](const Item& i) {
            return IsPlotOrPoll(i.kind) || i.kind == Request::Reopen ||
                   i.kind == Request::Housekeeping || i.kind == Request::Transfer;
        });
        EndRunningPlot(true);
        queue_.push_back(Item{Request::Call, std::move(shutdown), std::move(done), true});
        queued_.store(queue_.size(), std::memory_order_release);
    }
    link_.waiter().Wake();
}

void LinkSession::Call(const Action& fn) {
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool finished = false;
    {
        const std::lock_guard lock(mutex_);
        if (closing_) return;
        queue_.push_back(Item{Request::Call, fn,
                              [&] {
                                  const std::lock_guard l(doneMutex);
                                  finished = true;
                                  doneCv.notify_all();
                              },
                              false});
        queued_.store(queue_.size(), std::memory_order_release);
    }
    link_.waiter().Wake();
    std::unique_lock l(doneMutex);
    doneCv.wait(l, [&] { return finished; });
}

bool LinkSession::Busy() const {
    const std::lock_guard lock(mutex_);
    return running_ || !queue_.empty();
}

bool LinkSession::closing() const {
    const std::lock_guard lock(mutex_);
    return closing_;
}

bool LinkSession::PlotRunning() const {
    const std::lock_guard lock(mutex_);
    return running_ && runningKind_ == Request::Plot;
}

void LinkSession::Interject() {
    // Asked between every two requests of a plot: nothing queued is the common case, seen
    // without the lock.
    if (queued_.load(std::memory_order_acquire) == 0) return;
    for (;;) {
        Action action;
        {
            const std::lock_guard lock(mutex_);
            if (!running_ || !IsPlotOrPoll(runningKind_) || queue_.empty()) return;
            const Request next = queue_.front().kind;
            if (next != Request::Command && next != Request::Table) return;
            action = std::move(queue_.front().action);
            queue_.pop_front();
            queued_.store(queue_.size(), std::memory_order_release);
        }
        try {
            action(link_);
        } catch (...) {
            // A command fails only on its own input, which the window checked; nothing to
            // end here.
        }
    }
}

void LinkSession::Loop() {
    double restUntil = 0;
    for (;;) {
        Item item;
        bool have = false;
        {
            const std::lock_guard lock(mutex_);
            if (quit_) break;
            if (!queue_.empty()) {
                item = std::move(queue_.front());
                queue_.pop_front();
                queued_.store(queue_.size(), std::memory_order_release);
                have = true;
                running_ = true;
                runningKind_ = item.kind;
                closeRunning_ = item.close;
                // Under the lock: an ending asked for from now on ends this request.
                link_.waiter().BeginAction();
            }
        }
        if (!have) {
            const double now = link_.clock().Ms();
            const bool watch = now >= restUntil;
            if (link_.waiter().IdleWait(watch ? now + kIdleSliceMs : restUntil, watch))
                restUntil = link_.clock().Ms() + kIdleRestMs;
            continue;
        }
        link_.port().queue().SetActionOwns(true);
        link_.port().monitor().SetPurgesWatched(!IsPlotOrPoll(item.kind));
        try {
            if (item.action) item.action(link_);
        } catch (const WaitEnded&) {
        } catch (const std::exception& e) {
            std::fprintf(stderr, "morvane: link request failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "morvane: link request failed\n");
        }
        link_.reader().GiveQueueBack();
        link_.port().monitor().SetPurgesWatched(true);
        {
            const std::lock_guard lock(mutex_);
            running_ = false;
            if (item.close) quit_ = true;
        }
        if (item.done) item.done();
    }
    // Whatever still waits is dropped; callers waiting in Call are released.
    std::deque<Item> left;
    {
        const std::lock_guard lock(mutex_);
        left.swap(queue_);
    }
    for (Item& i : left)
        if (i.done) i.done();
    link_.port().SetStateObserver({});
    link_.port().Close();
}

}  // namespace devlink
