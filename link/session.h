#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "link/link.h"

namespace devlink {

// What a request is; it decides what the request does to the running action and to the
// requests that wait.
enum class Request {
    PollTick,      // runs only when nothing runs or waits; otherwise skipped
    Plot,          // ends a running poll or plot and replaces a plot start that waits
    Command,       // a set or control command, a bar: goes out between a running poll's or
                   // plot's requests; waits behind a transfer
    Table,         // a waveform table: as a command
    Transfer,      // "Run", "EEPROM": ends a running poll or plot, then runs
    Reopen,        // a selector, a reconnect: ends a running poll or plot, then runs
    Housekeeping,  // the receive queue's housekeeping: only when nothing runs or waits
    Call,          // anything else, in order (start-up, tests)
};

// The link thread: it owns the port (through its Link) and runs the window's requests
// one at a time, as straight-line code whose waits block in ppoll. While no request runs it
// takes what the board prints into the link's receive queue, waking in batches (a board
// printing slowly costs a wake-up per rest, not per byte).
class LinkSession {
  public:
    using Action = std::function<void(Link&)>;

    explicit LinkSession(BackendFactory factory = {}, LinkTuning tuning = {});
    // Ends the running poll or plot, drops what waits, lets a running transfer finish and
    // stops the thread; nothing is sent (the closing burst is Close's).
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Queues a request (any thread). False when it was skipped or the session is closing.
    bool Post(Request kind, Action action);
    // A view switch or a hold: PlotStop set, a running poll or plot ended, and every plot
    // start and poll tick that waits dropped. Commands and a transfer are left alone. True
    // when a plot was running: its end is still to be announced.
    bool EndPlots();
    // The window closes: every plot, poll and reopening that waits is dropped, a running
    // poll or plot ended, a running transfer finishes; then shutdown runs on the link thread,
    // then done. Nothing is taken afterwards.
    void Close(Action shutdown, std::function<void()> done);
    // Runs fn on the link thread and returns once it has run (start-up, tests). Returns at
    // once without running it when the session is closing.
    void Call(const Action& fn);
    // Whether a request runs or waits (any thread).
    bool Busy() const;
    bool PlotRunning() const;
    bool closing() const;

  private:
    // The client sets up what the link announces and reads its clock; tests reach the link
    // through tests/support/sessionprobe.h. Nobody else gets the whole link: what runs on
    // its thread is handed it by Post and Call.
    friend class LinkClient;
    friend struct LinkSessionProbe;
    Link& link() { return link_; }
    const Link& link() const { return link_; }

    class Thread;
    struct Item {
        Request kind = Request::Call;
        Action action;
        std::function<void()> done;
        bool close = false;
    };
    void Loop();
    void Interject();
    // Under mutex_: ends the running poll or plot.
    void EndRunningPlot(bool setPlotStop);
    void DropQueued(const std::function<bool(const Item&)>& which);

    Link link_;
    mutable std::mutex mutex_;
    std::deque<Item> queue_;
    std::atomic<std::size_t> queued_{0};  // queue_.size(), for a look without the lock
    bool running_ = false;
    Request runningKind_ = Request::Call;
    bool closing_ = false;
    bool closeRunning_ = false;
    bool quit_ = false;
    std::unique_ptr<Thread> thread_;
};

}  // namespace devlink
