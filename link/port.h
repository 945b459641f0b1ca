#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>

#include "link/linkstatus.h"
#include "link/portbackend.h"
#include "link/protocol.h"
#include "link/receivequeue.h"

namespace devlink {

struct LinkTuning;

// The port and the board picked in the selectors (or named on the command line): the port
// the link opens, and whether DTR is asserted after each opening.
struct PortChoice {
    QByteArray port;   // the port text: "COM4:", "/dev/ttyACM0:"
    QByteArray board;  // "Pico", "Nano", ... as typed
    QByteArray SettingsText() const { return port + kLineSettings; }
};

// The monitor's view of the traffic: it sees every byte the link takes from the driver while
// no action owns the queue (the same bytes TakeUnread hands out later, or a full queue
// drops), and what a purge drops from the driver while purges are watched; it never takes a
// byte from the queue.
class MonitorTap {
  public:
    using Tap = std::function<void(QByteArrayView bytes)>;
    // Set from any thread; called on the driving thread.
    void Set(Tap tap);
    // Whether the running action's purges hand what they drop to the tap (driving thread).
    // Polls and plots purge what they consume, so the session switches it off for them.
    void SetPurgesWatched(bool watched) { purgesWatched_ = watched; }
    // Whether a purge now reads what it drops into the tap.
    bool WatchesPurge() const;
    // Hands bytes to the tap, if there is one.
    void Show(const char* bytes, qint64 n);

  private:
    mutable std::mutex mutex_;
    Tap tap_;
    bool purgesWatched_ = true;
};

// What the port keeps for the reply reader about the bytes in flight: whether a reply an
// ended action asked for may still be on its way (until untilMs), whether its line end was
// in the queue when that action gave the queue back (came: nothing more is on the way, be
// it still queued or gone to the terminal), and how many cuts (purges, openings, closings,
// losses) there have been, each ending a line being skipped.
struct ReplyMarks {
    bool owed = false;
    bool came = false;
    double untilMs = 0;
    quint64 cuts = 0;
};

// The serial device with its receive queue, driven by one thread. Opening closes the port
// held before; every operation on a port that is not open does nothing (reads give -1,
// counts 0). What other threads may read is its status().
class Port {
  public:
    // onLoss runs on the driving thread when the device goes (it ends the running action).
    Port(const LinkTuning& tuning, std::function<void()> onLoss, BackendFactory factory = {});
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // How the next opening makes its device (empty: the serial port).
    void SetBackendFactory(BackendFactory factory) { factory_ = std::move(factory); }
    qint32 Open(const QByteArray& settingsText);
    // Opens the chosen port with the line settings and sets DTR by its board ("Pico" asserts
    // it, every other name clears it), then announces the state with cause.
    bool Reopen(const PortChoice& choice, PortState::Cause cause);
    void Close();
    // Called on the driving thread after every opening, loss and closing.
    void SetStateObserver(std::function<void(const PortState&)> observer) {
        status_.SetObserver(std::move(observer));
    }
    const LinkStatus& status() const { return status_; }
    ReceiveQueue& queue() { return queue_; }
    MonitorTap& monitor() { return monitor_; }

    void SetReadTimeout(qint32 ms);
    qint32 ReadTimeoutMs() const { return readTimeoutMs_; }
    void WriteByte(qint32 value);
    // The text goes out up to its first zero byte, as one write.
    void WriteText(const QByteArray& text);
    // A write failed because the device took nothing for the write stall bound (reset by
    // opening and by a write that goes whole).
    bool WriteStalled() const { return writeStalled_; }
    // Waits until every byte written has left the port, or until none has left for stallMs.
    // Returns the bytes still waiting then (0: all gone); -1 when the port is not open or
    // was lost meanwhile.
    qint64 Drain(int stallMs);
    // Discards what waits in the driver to be sent (after a stall: a board that reads again
    // must not get the tail of a program cut short).
    void DiscardOutput();
    void SetDtrLine(qint32 on);
    void SetRtsLine(qint32 on);

    void Purge();
    // How many received bytes the last Purge discarded (0 when the port was not open): what
    // the board sent that nobody asked for, when the purge comes before a request.
    quint32 LastPurgeDropped() const { return lastPurgeDropped_; }
    // Purge before a stream's values; returns whether it ended between two lines (it dropped
    // nothing, or a line end last), so that the next byte may begin a whole line.
    bool PurgeBetweenLines();
    // Moves what the driver holds into the queue; -1 when the device has gone. With
    // unlessDrained, a read that left the driver empty is not repeated until a wait says
    // more has come (0 then).
    qint64 Fill(bool unlessDrained = false);
    // After a wait found data or a hang-up: moves it into the queue; a hang-up with nothing
    // to read is a loss.
    qint64 Arrived(bool hangup);
    // Whether the device is open and has not gone.
    bool Usable() const { return UsableDevice() != nullptr; }
    // The descriptor a wait watches; -1 when the port is not usable or has none.
    int Descriptor() const;
    ReplyMarks& marks() { return marks_; }
    const ReplyMarks& marks() const { return marks_; }

  private:
    PortBackend* UsableDevice() const;
    void WriteRaw(const QByteArray& bytes);
    void OnLost(const QString& why = {});
    void Forget();
    void Announce(PortState::Cause cause);
    // Before a purge: reads what the driver holds (bounded), handing it to the tap if tap,
    // and sets lineEnd when it held a line end. Returns whether the driver was read empty.
    bool ReadDriverOut(PortBackend* b, bool tap, bool& lineEnd);

    const LinkTuning& tuning_;
    std::function<void()> onLoss_;
    BackendFactory factory_;
    std::unique_ptr<PortBackend> backend_;  // from an open (also a failed one) to the next
    ReceiveQueue queue_;
    LinkStatus status_{queue_};
    MonitorTap monitor_;
    ReplyMarks marks_;
    bool lost_ = false;
    bool driverEmpty_ = false;  // the last read left nothing in the driver
    qint32 readTimeoutMs_ = 300;
    quint32 lastPurgeDropped_ = 0;
    bool writeStalled_ = false;
};

}  // namespace devlink
