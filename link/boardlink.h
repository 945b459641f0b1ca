#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>

#include "link/clock.h"
#include "link/eventpump.h"
#include "link/portbackend.h"
#include "link/protocol.h"

namespace devlink {

// Thrown by a wait of an action that has been ended (the window closing, a view switch, a
// new plot, the port lost or replaced). The action unwinds on it without sending another
// byte or keeping a value it did not receive; RunAction catches it.
struct WaitEnded {};

// What RunAction does when another action is running (the call then comes from a handler
// that runs inside that action's wait).
enum class IfBusy {
    Skip,     // do nothing (a poll tick)
    Replace,  // end the running action and run this one as soon as it has unwound (a plot)
};

// How long ReadNumber waits for the first byte of a line.
enum class FirstByte {
    Bounded,    // a reply to a query: at most firstByteBoundMs, then the value is 0
    Unbounded,  // a value the board streams by itself: until it comes or the action ends
};

// The link to the board, owned by whoever drives it (the window): the one serial port, the
// clock, the event pump through which waits let the window work, the shared plot state,
// and the actions that wait for the board. One action (a poll, a plot) runs at a time;
// everything runs on one thread.
class BoardLink {
  public:
    explicit BoardLink(BackendFactory factory = {});
    ~BoardLink();
    BoardLink(const BoardLink&) = delete;
    BoardLink& operator=(const BoardLink&) = delete;

    // The selectors' texts as last read and the settings text handed to OpenPort.
    QByteArray portName;
    QByteArray boardName;
    QByteArray portSettings;
    // The stop request of plot loops: false at start; a plot sets it false when it starts
    // and true when it ends. Set it through RequestStop so that waits end too.
    bool PlotStop = false;
    // 256 samples: written by "Plotter" and by loading a data file, read by saving one and
    // by the "[Dat]" waveform.
    std::array<quint8, 256> SampleBuffer{};
    // The bound of a reply's first byte; tests shorten it.
    double firstByteBoundMs = kFirstByteBoundMs;
    // The pause after each query of the closing burst; tests that do not time the burst
    // set it to 0.
    double burstPauseMs = kBurstPauseMs;
    // Where "COMn" looks for the USB serial devices; tests give a folder of their own.
    QString deviceFolder = QString::fromLatin1("/dev");

    // --- clock
    void StartClock() { clock_.Start(); }
    double ClockMs() const { return clock_.Ms(); }
    void WaitMs(double ms) const { clock_.WaitMs(ms); }
    const Clock& clock() const { return clock_; }

    // --- event pump (nullptr restores the Qt event loop)
    void SetEventPump(EventPump* pump);
    EventPump& Pump() { return pump_ != nullptr ? *pump_ : *ownPump_; }

    // How the next opening makes its device (empty: the serial port).
    void SetBackendFactory(BackendFactory factory) { factory_ = std::move(factory); }

    // --- port. Opening closes the port held before and ends a running action; every
    // operation on a port that is not open does nothing (reads give -1, counts 0).
    qint32 OpenPort(const QByteArray& settingsText);
    // Opens portSettings and sets DTR by board ("Pico" asserts it, every other name clears
    // it). Returns PortOpen().
    bool ReopenPort();
    void ClosePort();
    // The last traffic when the window closes: read time-out 1 ms, "H" 1000 times with
    // burstPauseMs (1 ms) after each (the answers are left unread), then the port is
    // released. Blocks.
    void ClosingBurst();
    // Housekeeping: with no poll running and no plot (PlotStop), a receive queue of more than
    // 1000 unread bytes is discarded. Returns whether it was.
    bool DiscardBacklog(bool pollRunning);
    // True while a port is open and the system has not reported the device gone.
    bool PortOpen() const;
    void SetReadTimeout(qint32 ms);
    qint32 ReadTimeoutMs() const { return readTimeoutMs_; }
    // Linux tty queues have a fixed size; the request changes nothing.
    void SetQueueSizes(qint32 bytes);
    void WriteByte(qint32 value);
    void WriteText(const QByteArray& text);
    qint32 ReadByteTimed();
    void PurgePort();
    // How many received bytes the last PurgePort discarded (0 when the port was not open):
    // what the board sent that nobody asked for, when the purge comes before a request.
    quint32 LastPurgeDropped() const { return lastPurgeDropped_; }
    quint32 PendingBytes();
    void SetDtrLine(qint32 on);
    void SetRtsLine(qint32 on);
    // The error of the last open or of the loss of the device, with the system's words.
    PortError LastPortError() const { return lastError_; }
    QString LastPortErrorText() const { return lastErrorText_; }
    // Runs when the system reports the open device gone (unplugged board), after the port
    // has been released and the running action ended.
    void SetPortLostHandler(std::function<void()> handler) { lostHandler_ = std::move(handler); }

    // --- protocol frames: a query or control command is the letter alone; a set command
    // is the letter with the signed decimal value, then CR as a byte of its own.
    void SendQuery(char letter);
    void SendControl(char letter);
    void SendSet(char letter, qint32 value);

    // Reads one line (digits up to LF, every other byte ignored) and returns its value
    // modulo 256. 0 at once when the port is not open; 0 when a reply's first byte does not
    // come within the bound; the digits so far when the line stops for the read time-out.
    // Raises ConvertError when the digits exceed 2147483647. The window works throughout.
    // Inside an action that ends meanwhile it throws WaitEnded.
    qint32 ReadNumber(FirstByte first = FirstByte::Bounded);

    // --- actions
    // Runs action (see IfBusy); returns whether it ran now. WaitEnded ends it quietly;
    // another exception ends it, drops a waiting replacement and propagates.
    bool RunAction(IfBusy ifBusy, const std::function<void()>& action);
    bool Busy() const { return busy_; }
    // Ends the running action: its current and every later wait throws WaitEnded.
    void EndAction();
    // PlotStop set, and the running action ended: a view switch.
    void RequestStop();
    // From now on no action starts and the running one ends; sending still works (the
    // closing burst).
    void Shutdown();
    bool IsShutDown() const { return shutDown_; }
    // Throws WaitEnded when the running action has been ended.
    void ThrowIfEnded() const;
    // Waits with the window working until the clock reaches deadlineMs.
    void WaitUntil(double deadlineMs);
    // Waits with the window working until the port holds data (or is not open).
    void WaitForData();
    // Lets the window handle its events when the last time is kEventSliceMs ago.
    void KeepWindowAlive();
    // A query whose reading was ended left its reply on the way: wait (within that reply's
    // bound) for it to arrive and drop it, so that it is not taken as the answer to the
    // next request.
    void SettleStaleReplies();

  private:
    // Arriving bytes wake the event loop only while someone waits for them: from the first
    // wait of an action until it ends, or during one read outside an action.
    void WakeOnData();
    void QuietIfIdle();
    void OnLost();
    void OweReply(double untilMs);
    PortBackend* Usable() const;

    Clock clock_;
    std::unique_ptr<EventPump> ownPump_;
    EventPump* pump_ = nullptr;
    BackendFactory factory_;
    std::unique_ptr<PortBackend> backend_;  // from an open (also a failed one) to the next
    bool lost_ = false;
    bool dataWake_ = false;
    qint32 readTimeoutMs_ = 300;
    PortError lastError_ = PortError::None;
    QString lastErrorText_;
    std::function<void()> lostHandler_;
    quint32 lastPurgeDropped_ = 0;

    bool busy_ = false;
    bool ended_ = false;
    bool shutDown_ = false;
    std::function<void()> pending_;
    double lastEventsMs_ = 0;
    int staleReplies_ = 0;
    double staleUntilMs_ = 0;
};

}  // namespace devlink
