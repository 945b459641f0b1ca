#pragma once

#include <QString>

#include "link/clock.h"
#include "link/linkstatus.h"
#include "link/port.h"
#include "link/portbackend.h"
#include "link/protocol.h"
#include "link/replyreader.h"
#include "link/serialport.h"
#include "link/waiter.h"

namespace devlink {

// The bound of a transfer to a board that stopped reading: no byte out for 5 s ends it.
inline constexpr int kTransferStallMs = 5000;

// The link's bounds, given when it is made; tests shorten them so that nothing sits and
// waits.
struct LinkTuning {
    // The bound of a reply's first byte.
    double firstByteBoundMs = kFirstByteBoundMs;
    // The pause after each query of the closing burst (0 in tests that do not time it).
    double burstPauseMs = kBurstPauseMs;
    // When above 0, a write that the device takes no byte of for this long fails and marks
    // the port stalled (WriteStalled) instead of giving up after the per-write time-out; the
    // command line's send uses it to end a transfer to a board that stopped reading.
    double writeStallMs = 0;
    // A transfer ("Run", "EEPROM", morvane-cli send) ends when the device takes no byte for
    // this long: a board that stopped reading would otherwise make every word wait for its
    // own time-out.
    int transferStallMs = kTransferStallMs;
    // Where "COMn" looks for the USB serial devices.
    QString deviceFolder = QString::fromLatin1(kDeviceFolder);
};

// The link to the board: the clock, the bounds, the port with its receive queue, the waits
// and the reply reader, driven by one thread at a time (the session's link thread, or the
// command line's main thread). What other threads may read is status(); the waiter's
// ending and waking members may be called from anywhere.
class Link {
  public:
    explicit Link(LinkTuning tuning = {}, BackendFactory factory = {});
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    Clock& clock() { return clock_; }
    const Clock& clock() const { return clock_; }
    // Set by the driving thread before the waits that read it.
    LinkTuning& tuning() { return tuning_; }
    const LinkTuning& tuning() const { return tuning_; }
    Port& port() { return port_; }
    const Port& port() const { return port_; }
    Waiter& waiter() { return waiter_; }
    const Waiter& waiter() const { return waiter_; }
    ReplyReader& reader() { return reader_; }
    const ReplyReader& reader() const { return reader_; }
    const LinkStatus& status() const { return port_.status(); }

    // What ReopenPort opens from now on (the selectors, the command line's options).
    void Choose(PortChoice choice) { choice_ = std::move(choice); }
    const PortChoice& Chosen() const { return choice_; }
    // Opens the chosen port (Port::Reopen). Returns whether it is open.
    bool ReopenPort(PortState::Cause cause = PortState::Cause::Opened);
    // The last traffic when the window closes: read time-out 1 ms, "H" 1000 times with
    // burstPauseMs (1 ms) after each (the answers are left unread), then the port is
    // released. After a write that stalled (WriteStalled) the burst is left out: a board
    // that took no byte for the stall bound takes no "H" either, and each would wait.
    void ClosingBurst();
    // Housekeeping: with no poll running and no plot (PlotStop), a receive queue of more than
    // 1000 unread bytes is discarded. Returns whether it was.
    bool DiscardBacklog(bool pollRunning);

  private:
    LinkTuning tuning_;
    Clock clock_;
    Port port_;
    Waiter waiter_;
    ReplyReader reader_;
    PortChoice choice_;
};

}  // namespace devlink
