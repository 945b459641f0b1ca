#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "link/clock.h"
#include "link/portbackend.h"
#include "link/protocol.h"
#include "link/serialport.h"

namespace devlink {

// Thrown by a wait of an action that has been ended (the window closing, a view switch, a
// new plot, a hold, the port lost or replaced). The action unwinds on it without sending
// another byte or keeping a value it did not receive.
struct WaitEnded {};

// What a read of one decimal line has taken from the receive queue so far.
struct LineScan {
    // Digits beyond this can never convert; the count still makes the value invalid.
    static constexpr int kKeptDigits = 256;
    struct Taken {
        qint64 took = 0;  // bytes taken from the queue
        qint64 own = 0;   // of them, bytes of this read's line (its line end included)
    };

    // Takes bytes of p up to this line's end or its byte bound.
    Taken Scan(const char* p, qint64 avail);
    qint32 Value() const;

    bool skip = false;    // still the rest of an earlier over-long line (or of a cut one)
    qint64 skipLeft = 0;  // above 0: the skip ends after this many more bytes
    bool any = false;     // a byte of this line has come
    bool lineEnd = false;
    bool bounded = false;  // ended at kMaxReplyBytes without a line end
    qint64 total = 0;      // bytes of this line before its line end
    int kept = 0;
    std::array<char, kKeptDigits> digits{};
};

// The bound of a transfer to a board that stopped reading: no byte out for 5 s ends it.
inline constexpr int kTransferStallMs = 5000;

// How long ReadNumber waits for the first byte of a line.
enum class FirstByte {
    Bounded,    // a reply to a query: at most firstByteBoundMs, then the value is 0
    Unbounded,  // a value the board streams by itself: until it comes or the action ends
};

// The port and the board picked in the selectors (or named on the command line): the port
// the link opens, and whether DTR is asserted after each opening.
struct PortChoice {
    QByteArray port;   // the port text: "COM4:", "/dev/ttyACM0:"
    QByteArray board;  // "Pico", "Nano", ... as typed
    QByteArray SettingsText() const { return port + kLineSettings; }
};

// What the link announces after every opening, loss and closing of the port.
struct PortState {
    // Opened: a selector, the start or a reconnect opened it (the status line says so);
    // OpenedForTransfer: "Run" or "EEPROM" did (the status line shows the transfer).
    enum class Cause { Opened, OpenedForTransfer, Lost, Closed };
    Cause cause = Cause::Closed;
    bool open = false;
    PortError error = PortError::None;
    QString reason;       // the system's words when it failed or was lost
    QByteArray portName;  // the port text it concerns ("COM4:", "/dev/ttyACM0:")
    QString device;       // the device path it led to, when there was one
    OpenDetail detail;    // after a refused opening: who holds the device, which group may
    LowLatency lowLatency = LowLatency::NotApplicable;
    QString lowLatencyText;  // the system's words when the driver refused
};

// The link to the board: the one serial port, the receive queue, the clock and the board
// protocol, with waits that block in ppoll on the port, a wake-up eventfd (which ends an
// action) and a timerfd (deadlines). It is driven by one thread at a time: the session's
// link thread, or the command line's main thread. Members marked "any thread" may be
// called from elsewhere meanwhile.
class BoardLink {
  public:
    explicit BoardLink(BackendFactory factory = {});
    ~BoardLink();
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    // The bound of a reply's first byte; tests shorten it.
    double firstByteBoundMs = kFirstByteBoundMs;
    // The pause after each query of the closing burst; tests that do not time the burst
    // set it to 0.
    double burstPauseMs = kBurstPauseMs;
    // A reader that has emptied the queue and would wait for a stream's bytes first lets
    // them gather this long (0: waits at once). The command line's log uses it to wake a few
    // hundred times a second, not for every slice of bytes; the driver holds what comes.
    double gatherMs = 0;
    // When above 0, a write that the device takes no byte of for this long fails and marks
    // the link stalled (WriteStalled) instead of giving up after the per-write time-out; the
    // command line's send uses it to end a transfer to a board that stopped reading.
    double writeStallMs = 0;
    // A transfer ("Run", "EEPROM", morvane-cli send) ends when the device takes no byte for
    // this long: a board that stopped reading would otherwise make every word wait for its
    // own time-out. Tests shorten it.
    int transferStallMs = kTransferStallMs;
    // Where "COMn" looks for the USB serial devices; tests give a folder of their own.
    QString deviceFolder = QString::fromLatin1(kDeviceFolder);

    // --- clock (any thread)
    void StartClock() { clock_.Start(); }
    double ClockMs() const { return clock_.Ms(); }
    void WaitMs(double ms) const { clock_.WaitMs(ms); }
    const Clock& clock() const { return clock_; }

    // How the next opening makes its device (empty: the serial port).
    void SetBackendFactory(BackendFactory factory) { factory_ = std::move(factory); }

    // --- port. Opening closes the port held before and ends a running action; every
    // operation on a port that is not open does nothing (reads give -1, counts 0).
    qint32 OpenPort(const QByteArray& settingsText);
    // What ReopenPort opens from now on (the selectors, the command line's options); set
    // and read by the driving thread.
    void Choose(PortChoice choice) { choice_ = std::move(choice); }
    const PortChoice& Chosen() const { return choice_; }
    // Opens the chosen port with the line settings and sets DTR by its board ("Pico" asserts
    // it, every other name clears it), then announces the state with cause. Returns
    // PortOpen().
    bool ReopenPort(PortState::Cause cause = PortState::Cause::Opened);
    void ClosePort();
    // The last traffic when the window closes: read time-out 1 ms, "H" 1000 times with
    // burstPauseMs (1 ms) after each (the answers are left unread), then the port is
    // released. After a write that stalled (WriteStalled) the burst is left out: a board
    // that took no byte for the stall bound takes no "H" either, and each would wait.
    void ClosingBurst();
    // Housekeeping: with no poll running and no plot (PlotStop), a receive queue of more than
    // 1000 unread bytes is discarded. Returns whether it was.
    bool DiscardBacklog(bool pollRunning);
    // True while a port is open and the system has not reported the device gone (any thread).
    bool PortOpen() const { return open_.load(std::memory_order_acquire); }
    void SetReadTimeout(qint32 ms);
    qint32 ReadTimeoutMs() const { return readTimeoutMs_; }
    // Start-up asks for the driver's queue sizes; Linux tty queues have a fixed size, so
    // on Linux it has nothing to do.
    void SetQueueSizes(qint32 bytes);
    void WriteByte(qint32 value);
    void WriteText(const QByteArray& text);
    // A write failed because the device took nothing for writeStallMs (reset by opening and
    // by a write that goes whole).
    bool WriteStalled() const { return writeStalled_; }
    // Bytes handed to the driver since the port was opened (any thread).
    quint64 BytesWritten() const { return bytesWritten_.load(std::memory_order_acquire); }
    // Waits until every byte written has left the port, or until none has left for stallMs.
    // Returns the bytes still waiting then (0: all gone); -1 when the port is not open or
    // was lost meanwhile.
    qint64 Drain(int stallMs);
    // Discards what waits in the driver to be sent (after a stall: a board that reads again
    // must not get the tail of a program cut short).
    void DiscardOutput();
    qint32 ReadByteTimed();
    void PurgePort();
    // How many received bytes the last PurgePort discarded (0 when the port was not open):
    // what the board sent that nobody asked for, when the purge comes before a request.
    quint32 LastPurgeDropped() const { return lastPurgeDropped_; }
    // PurgePort before a stream's values; returns whether it ended between two lines (it
    // dropped nothing, or a line end last), so that the next byte may begin a whole line.
    bool PurgeBetweenLines();
    // The next ReadNumber first skips to the first line end, as after an over-long line: a
    // stream cut by a purge goes on in the middle of a line. A purge ends the skip, and so
    // do kMaxReplyBytes bytes without a line end (a flood of digits is then read as the
    // over-long line it is).
    void SkipCutLine() {
        skipLine_ = true;
        skipLeft_ = kMaxReplyBytes;
    }
    // Received bytes not read yet: the link's queue and the driver's (any thread).
    quint32 PendingBytes() const;
    void SetDtrLine(qint32 on);
    void SetRtsLine(qint32 on);
    // The state of the last opening, loss or closing (any thread).
    PortState State() const;
    PortError LastPortError() const { return State().error; }
    QString LastPortErrorText() const { return State().reason; }
    // Called on the driving thread after every opening, loss and closing.
    void SetStateObserver(std::function<void(const PortState&)> observer);

    // --- the receive queue outside actions. While the link is idle it takes what arrives
    // into its queue (at most kUnreadLimit bytes; more is dropped as a full driver would);
    // the terminal takes bytes from there (any thread).
    // While an action runs, the queue is its own and nothing is taken.
    QByteArray TakeUnread(int max);
    void SetActionOwnsQueue(bool owns);
    // Waits, outside any action, until untilMs, a wake-up, or (watchPort) bytes or a hang-up
    // on the port. Bytes that came are moved into the queue. Returns whether bytes came.
    bool IdleWait(double untilMs, bool watchPort);

    // --- the monitor. The tap sees every byte the link takes from the driver while no
    // action owns the queue (the same bytes TakeUnread hands out later, or a full queue
    // drops), and what a purge drops from the driver while purges are watched; it never
    // takes a byte from the queue. Set from any thread; called on the driving thread.
    using Tap = std::function<void(QByteArrayView bytes)>;
    void SetMonitorTap(Tap tap);
    // Whether the running action's purges hand what they drop to the tap (driving thread).
    // Polls and plots purge what they consume, so the session switches it off for them.
    void SetPurgesWatched(bool watched) { purgesWatched_ = watched; }

    // --- protocol frames: a query or control command is the letter alone; a set command
    // is the letter with the signed decimal value, then CR as a byte of its own.
    void SendQuery(char letter);
    void SendControl(char letter);
    void SendSet(char letter, qint32 value);

    // Reads one line (digits up to LF, every other byte ignored) and returns its value
    // modulo 256. A line is one value however long: at kMaxReplyBytes bytes it ends (a
    // board flooding without line ends holds no reader) and the next read first skips the
    // rest of it, up to its line end or the read time-out (a purge ends it too). 0 at once when the
    // port is not open; 0 when a reply's first byte does not come within the bound; the digits so
    // far when the line stops for the read time-out. Raises ConvertError when the digits exceed
    // 2147483647. Inside an action that ends meanwhile it throws WaitEnded.
    qint32 ReadNumber(FirstByte first = FirstByte::Bounded);
    // Whether the last ReadNumber got no byte at all: the board did not answer within the
    // bound (or the port was not open), so its 0 is no reading.
    bool LastReadEmpty() const { return lastReadEmpty_; }

    // --- plot state (any thread)
    // The stop request of plot loops: false at start; a plot sets it false when it starts
    // and true when it ends; a view switch sets it (RequestStop).
    bool PlotStop() const { return plotStop_.load(std::memory_order_acquire); }
    void SetPlotStop(bool on) { plotStop_.store(on, std::memory_order_release); }
    // 256 samples: written by "Plotter" and by loading a data file, read by saving one and
    // by the "[Dat]" waveform.
    std::array<quint8, 256> Samples() const;
    void SetSamples(const std::array<quint8, 256>& samples);
    void SetSample(int index, quint8 value);
    void FillSamples(quint8 value) {
        std::array<quint8, 256> all;
        all.fill(value);
        SetSamples(all);
    }

    // --- actions
    // The driving thread starts each action with BeginAction; from then until the next,
    // EndAction (any thread, also a signal handler) makes the current and every later wait
    // of that action throw WaitEnded.
    void BeginAction();
    void EndAction();
    // PlotStop set, and the running action ended: a view switch (any thread).
    void RequestStop();
    bool Ended() const;
    // Throws WaitEnded when the running action has been ended.
    void ThrowIfEnded() const;
    // Between two requests of an action: commands the window asked for meanwhile go out
    // (the interjection handler), then WaitEnded if the action has been ended.
    void AtSafePoint();
    // Waits until the clock reaches deadlineMs (a timerfd wakes it precisely).
    void WaitUntil(double deadlineMs);
    // Waits until the port holds data (or is not open), or until the clock reaches untilMs:
    // false then.
    bool WaitForData(double untilMs = std::numeric_limits<double>::infinity());
    // A query whose reading was ended left its reply on the way: wait (within that reply's
    // bound) for it to arrive and drop it, so that it is not taken as the answer to the
    // next request.
    void SettleStaleReplies();

    // Wakes the current or next wait of the driving thread (any thread).
    void Wake();
    // Runs on the driving thread when a wait was woken (not nested): the session sends the
    // commands that may go out between an action's requests.
    void SetInterjectionHandler(std::function<void()> handler) { interject_ = std::move(handler); }
    // Runs on the driving thread when a wait reaches dueMs (set again each time): a plot
    // hands its drawn samples on while the board keeps it waiting.
    void SetDue(double dueMs, std::function<void()> fn);
    void ClearDue();
    // The call set by SetDue comes later: at dueMs.
    void PostponeDue(double dueMs) {
        if (due_) dueMs_ = dueMs;
    }
    // How often a wait has blocked (for tests that check nothing waits needlessly).
    quint64 blockingWaits() const { return blockingWaits_; }

  private:
    PortChoice choice_;
    enum class Woke { Timeout, Data, Wake, Hangup };
    // One blocking wait: the wake-up, the port's data when watchPort (its hang-up always),
    // until deadlineMs (a timerfd when precise, else ppoll's own time-out). Handles the
    // wake-up and the due function.
    Woke Wait(double deadlineMs, bool watchPort, bool precise);
    void ArmTimer(double untilMs);
    // Runs the interjection (a set command during a plot), unless it is running already.
    void Interject();
    // Moves what the driver holds into the queue; -1 when the device has gone.
    qint64 Fill();
    void Gather(double deadlineMs);
    void WriteRaw(const QByteArray& bytes);
    void OnLost(const QString& why = {});
    // Moves what a wait found into the queue; a hang-up with nothing to read is a loss.
    qint64 Took(Woke woke);
    // Hands bytes to the tap, if there is one.
    void Tapped(const char* bytes, qint64 n);
    // Before a purge: reads what the driver holds (bounded), handing it to the tap if tap,
    // and sets lineEnd when it held a line end. Returns whether the driver was read empty.
    bool ReadDriverOut(PortBackend* b, bool tap, bool& lineEnd);
    void Announce(PortState::Cause cause);
    void OweReply(double untilMs);
    // ReadNumber's waits: fills the line until its end, its byte bound or its deadline.
    void ReadLine(LineScan& line, bool reply);
    LineScan::Taken TakeQueued(LineScan& line);
    PortBackend* Usable() const;
    void SetOpen(bool open) { open_.store(open, std::memory_order_release); }

    Clock clock_;
    BackendFactory factory_;
    std::unique_ptr<PortBackend> backend_;  // from an open (also a failed one) to the next
    std::atomic<bool> open_{false};
    std::atomic<bool> plotStop_{false};
    bool lost_ = false;
    bool driverEmpty_ = false;  // the last read left nothing in the driver
    qint32 readTimeoutMs_ = 300;
    quint32 lastPurgeDropped_ = 0;
    bool lastReadEmpty_ = true;
    bool skipLine_ = false;  // a line ended at the byte bound goes on: skip to its end
    qint64 skipLeft_ = 0;    // above 0: the skip ends after this many bytes (a cut line)
    bool writeStalled_ = false;
    std::atomic<quint64> bytesWritten_{0};

    mutable std::mutex stateMutex_;
    PortState state_;
    std::function<void(const PortState&)> stateObserver_;

    // The receive queue: bytes taken from the driver and not read yet.
    mutable std::mutex queueMutex_;
    std::string queue_;
    qsizetype queuePos_ = 0;
    qsizetype Queued() const { return static_cast<qsizetype>(queue_.size()); }
    bool actionOwnsQueue_ = false;
    PortBackend* countBackend_ = nullptr;  // the open device PendingBytes may ask

    mutable std::mutex tapMutex_;
    Tap tap_;
    bool purgesWatched_ = true;

    mutable std::mutex samplesMutex_;
    std::array<quint8, 256> samples_{};

    int wakeFd_ = -1;
    int timerFd_ = -1;
    std::atomic<quint64> actionGen_{1};
    std::atomic<quint64> endedGen_{0};
    std::function<void()> interject_;
    bool interjecting_ = false;
    double dueMs_ = -1;
    std::function<void()> due_;
    quint64 blockingWaits_ = 0;

    bool replyOwed_ = false;  // a reply the last action asked for may still come
    double staleUntilMs_ = 0;
};

}  // namespace devlink
