#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "bench/plot.h"
#include "bench/plotmode.h"
#include "bench/profiles.h"
#include "bench/trigger.h"
#include "bench/waveform.h"
#include "editor/settings.h"
#include "editor/terminal.h"
#include "editor/transfer.h"
#include "link/link.h"
#include "link/linkstatus.h"
#include "link/port.h"
#include "link/portbackend.h"
#include "link/protocol.h"

namespace devlink {

class LinkSession;

// What the board printed, in the order it came: each piece with the wall-clock time it was
// taken (ms since the epoch).
struct PrintedPiece {
    QByteArray bytes;
    qint64 wallMs = 0;
};
using Printed = std::vector<PrintedPiece>;

// What the link announces, as signals on the window's thread in the order it was announced.
// It crosses the threads in this object's own queue (one lock, one wake-up of the window's
// thread when the queue stops being empty): Qt's event carries only the wake-up, so the
// hand-over is one a thread sanitizer sees.
class LinkNews final : public QObject {
    Q_OBJECT
  public:
    // The port as last announced.
    const PortState& state() const { return state_; }

  signals:
    void portStateChanged(const devlink::PortState& state);
    // A reading of the live poll for Label1..Label8.
    void pollReading(int labelNumber, const QString& text);
    // What the poll's purge dropped (bytes nobody asked for).
    void unaskedOutput(quint32 dropped);
    void plotBatch(quint64 serial, const bench::PlotBatch& batch);
    // A polled plot's pass is disturbed by the board's program (or no longer).
    void boardHint(bool on);
    // A transfer's progress in the status line: its text in place of the line's, or after it.
    void transferText(const QString& text, bool append);
    // A transfer is over. stalled: the error box's words when the board stopped reading;
    // stoppedBy: the error box's words when it stopped at a line that is no number.
    void transferEnded(const std::optional<QString>& stalled,
                       const std::optional<QString>& stoppedBy);
    // A request failed with words for the error box (an unreadable number, ...).
    void error(const QString& message);
    // What the board printed while no action was reading, as the monitor keeps it.
    void printed(const devlink::Printed& pieces);
    // Received bytes nobody on the link reads: the terminal's, in the order they came.
    void unread(const QByteArray& bytes);
    // The bytes unread() announced before the upTo-th (counting from the first) are no
    // longer unread: a purge, an opening, a loss or the housekeeping dropped them, or an
    // action read them after all, as it read the oldest unread bytes before.
    void dropped(quint64 upTo);
    // The closing has run to its end on the link.
    void closed();

  private:
    friend class LinkClient;
    struct PortNews {
        PortState state;
    };
    struct PollNews {
        int labelNumber;
        QString text;
    };
    struct UnaskedNews {
        quint32 dropped;
    };
    struct PlotNews {
        quint64 serial;
        bench::PlotBatch batch;
    };
    struct HintNews {
        bool on;
    };
    struct TransferTextNews {
        QString text;
        bool append;
    };
    struct TransferEndNews {
        std::optional<QString> stalled;
        std::optional<QString> stoppedBy;
    };
    struct ErrorNews {
        QString message;
    };
    struct UnreadNews {
        QByteArray bytes;
    };
    struct DroppedNews {
        quint64 upTo;
    };
    struct ClosedNews {};
    using News =
        std::variant<PortNews, PollNews, UnaskedNews, PlotNews, HintNews, TransferTextNews,
                     TransferEndNews, ErrorNews, Printed, UnreadNews, DroppedNews, ClosedNews>;

    explicit LinkNews(QObject* parent);
    ~LinkNews() override;
    // Any thread.
    void Announce(News news);
    // Printed and unread bytes join the newest announcement of their kind at the back.
    bool JoinBack(News& news);
    std::optional<News> Take();
    // Emits the oldest announcements.
    void Deliver();
    void Emit(News& news);

    std::mutex mutex_;
    std::deque<News> queue_;
    bool wakePending_ = false;
    // The window's wake-up: the link thread writes to the descriptor, a notifier of the
    // window's thread reads it. No object of Qt's crosses between the threads (a posted
    // event would, handed over under a lock the thread sanitizer cannot see).
    int wakeFd_ = -1;
    QSocketNotifier* wakeNotifier_ = nullptr;
    PortState state_;
};

// The window's side of the link: it owns the session (and with it the port), the live poll,
// the plot's time fields and the samples. Requests carry their values by value; what the
// link thread runs refers to nothing of the window's. What the link announces comes out of
// news(), on the window's thread.
class LinkClient final : public QObject {
    Q_OBJECT
  public:
    // ports: how the link opens a device (empty: the serial port; tests give fakes).
    // tuning: the link's bounds (tests shorten them).
    explicit LinkClient(BackendFactory ports = {}, LinkTuning tuning = {},
                        QObject* parent = nullptr);
    // Ends what runs (a closing asked for runs to its end first) and stops the link thread.
    ~LinkClient() override;
    LinkClient(const LinkClient&) = delete;
    LinkClient& operator=(const LinkClient&) = delete;

    // --- requests
    // The first opening, waited for: its state is announced and returned at once.
    PortState Start(const PortChoice& choice);
    void Reopen(const PortChoice& choice);
    void PollTick();
    // Ends a running poll or plot and starts this one; false when it was not taken (the
    // window is closing). Its batches come with serial. A polled mode's trigger, and the
    // reference label's text its waiting status names the level in.
    bool Plot(bench::PlotMode mode, quint64 serial, const bench::TriggerSettings& trigger = {},
              const QString& reference = {});
    // What the plot's next pass reads as its repeat and measuring time.
    void SetTimeFields(const QString& repeat, const QString& meas);
    void Set(SetTarget target, qint32 value);
    void SendControl(Control control);
    void Bar(const bench::BarAction& action);
    // A waveform table; none: "[Dat]", the samples as they are when its turn comes on the
    // link.
    void Table(const std::optional<bench::Table>& table);
    void Transfer(editor::TransferKind kind, const QList<QByteArray>& lines,
                  const PortChoice& choice);
    // The purge of a view switch (and the terminal's), and the receive queue's
    // housekeeping.
    void Purge();
    void Housekeeping(bool pollOn);
    // A view switch or a hold: the running plot or poll ends at once. True when a plot was
    // running.
    bool EndPlots();
    // The window closes: the link ends what runs, waits, writes the settings file, sends the
    // closing burst and releases the port, then announces closed().
    void Close(const editor::SelectorTexts& texts, const QString& settingsPath);

    // --- the samples (data files load and save them)
    std::array<quint8, 256> Samples() const;
    void SetSamples(const std::array<quint8, 256>& samples);

    // --- what the window may ask at once
    // What the link announces.
    LinkNews& news() { return *news_; }
    // The port as last announced.
    const PortState& state() const;
    bool closing() const;
    // Whether a request runs or waits.
    bool Busy() const;
    // The link's clock (ms since start-up).
    double ClockMs() const;
    // Where "COMn" looks for the USB serial devices.
    QString deviceFolder() const { return deviceFolder_; }
    // The terminal's reads, writes and purge, through this client.
    editor::Terminal::Port& terminalPort();

  private:
    // Tests reach the session through tests/support/linkprobe.h.
    friend struct LinkClientProbe;
    // What the link thread uses: it outlives the session, which goes first.
    struct Core;
    class TerminalPort;

    // Bytes as typed in the terminal, in one write.
    void SendText(const QByteArray& text);
    // The terminal took the bytes unread() announced before the upTo-th.
    void Took(quint64 upTo);

    QString deviceFolder_;
    LinkNews* news_;  // a child
    std::unique_ptr<TerminalPort> terminalPort_;
    std::unique_ptr<Core> core_;
    std::unique_ptr<LinkSession> session_;
};

}  // namespace devlink
