/*
 * Carries the window's requests to the link's thread and brings back what happens there as Qt
 * signals. Going out, a LinkClient method wraps its arguments, copied, in a lambda that the
 * session runs on the link's thread; Start alone waits for the result. Coming back, those lambdas
 * and the port's observers call Announce, which queues the news under a lock and wakes the window
 * through an eventfd; Deliver then takes it oldest first and Emit turns it into a signal. Core
 * holds the poller, time fields and samples that the lambdas reach by raw pointer, so it has to
 * outlive the session.
 */
#include "link/linkclient.h"

#include <QDateTime>

#include <sys/eventfd.h>
#include <unistd.h>

#include "bench/console.h"
#include "bench/samplestore.h"
#include "editor/settings.h"
#include "link/link.h"
#include "link/numbertext.h"
#include "link/session.h"

namespace devlink {

// Runs with mutex_ held by Announce. On true the content of news has been moved or copied into the
// queue and must not be pushed as well.
bool LinkNews::JoinBack(News& news) {
    // So a board that prints in many small pieces costs one announcement per wake-up of the
    // window. The monitor's and the terminal's bytes come in turns and go to different
    // receivers: each joins its own kind among the printed and unread ones at the back.
    const auto bytesNews = [](const News& n) {
        return std::holds_alternative<Printed>(n) || std::holds_alternative<UnreadNews>(n);
    };
    if (!bytesNews(news)) return false;
    // The search stops at the first entry of another kind, so bytes never move across it. With
    // Printed, UnreadNews at the back, new printed bytes pass over the UnreadNews and join the
    // Printed; with DroppedNews at the back nothing joins, and bytes received after a purge stay
    // behind it.
    for (auto it = queue_.rbegin(); it != queue_.rend() && bytesNews(*it); ++it) {
        if (it->index() != news.index()) continue;
        if (auto* unread = std::get_if<UnreadNews>(&news)) {
            std::get<UnreadNews>(*it).bytes += unread->bytes;
            return true;
        }
        auto& last = std::get<Printed>(*it);
        for (PrintedPiece& piece : std::get<Printed>(news)) {
            // Pieces of the same millisecond become one. If the last piece is stamped 1000, a new
            // one of 1000 extends it and one of 1001 starts a piece of its own.
            if (!last.empty() && last.back().wallMs == piece.wallMs)
                last.back().bytes += piece.bytes;
            else
                last.push_back(std::move(piece));
        }
        return true;
    }
    return false;
}

LinkNews::LinkNews(QObject* parent) : QObject(parent) {
    // Non-blocking, because Deliver may read when the counter is already zero, and a blocking read
    // would then hang the window's thread.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) qFatal("morvane: no eventfd for the link's announcements");
    wakeNotifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, &LinkNews::Deliver);
}

LinkNews::~LinkNews() {
    // The notifier goes before its descriptor is closed. Left to QObject's destructor, as a child,
    // it would still be watching a closed descriptor number.
    delete wakeNotifier_;
    ::close(wakeFd_);
}

void LinkNews::Announce(News news) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        if (JoinBack(news)) return;
        queue_.push_back(std::move(news));
        // One write covers all announcements until the next Deliver clears the flag: three in a
        // row set it once and write once.
        wake = !wakePending_;
        wakePending_ = true;
    }
    // The wake-up carries nothing: what is announced crosses in the queue, under the lock
    // above.
    const quint64 one = 1;
    if (wake && ::write(wakeFd_, &one, sizeof one) < 0) {
        // Only a counter at its maximum refuses, and that wakes the window already.
    }
}

// The lock is held for the pop alone, so receivers run without it. A receiver that announces
// something, or whose nested event loop enters Deliver again, would otherwise deadlock on mutex_.
std::optional<LinkNews::News> LinkNews::Take() {
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    News news = std::move(queue_.front());
    queue_.pop_front();
    return news;
}

void LinkNews::Deliver() {
    {
        // From here an announcement posts a wake-up of its own: one that comes while a
        // receiver runs a modal box is delivered by that box's event loop, after the ones
        // before it.
        const std::lock_guard lock(mutex_);
        // Cleared before the queue is drained. Cleared afterwards, an announcement arriving just
        // after the last Take would find the flag set, skip its write and stay undelivered.
        wakePending_ = false;
        // One read fetches the whole count and resets it to zero, however many writes came before.
        quint64 count = 0;
        if (::read(wakeFd_, &count, sizeof count) < 0) {
            // Already read: a wake-up posted before the last delivery drained the queue.
        }
    }
    while (std::optional<News> news = Take()) Emit(*news);
}

struct LinkClient::Core {
    // The poller stays empty here: it needs the Link, which exists once the session has been made.
    explicit Core(LinkNews& n) : news(n) {}
    void Announce(LinkNews::News n) { news.Announce(std::move(n)); }
    void Error(const ConvertError& e) { Announce(LinkNews::ErrorNews{e.message()}); }

    LinkNews& news;
    // Used on the link's thread; the window sets the time fields and loads the samples.
    std::optional<bench::Poller> poller;
    bench::PlotFields fields;
    bench::SampleStore samples;
};

// Passes the terminal's calls on to the client. Being nested, it can reach SendText and Took,
// which stay private to everyone else.
class LinkClient::TerminalPort final : public editor::Terminal::Port {
  public:
    explicit TerminalPort(LinkClient& client) : client_(client) {}
    double ClockMs() const override { return client_.ClockMs(); }
    void Took(quint64 upTo) override { client_.Took(upTo); }
    void Purge() override { client_.Purge(); }
    void Send(const QByteArray& text) override { client_.SendText(text); }

  private:
    LinkClient& client_;
};

LinkClient::LinkClient(BackendFactory ports, LinkTuning tuning, QObject* parent)
    : QObject(parent),
      news_(new LinkNews(this)),
      terminalPort_(std::make_unique<TerminalPort>(*this)),
      core_(std::make_unique<Core>(*news_)),
      session_(std::make_unique<LinkSession>(std::move(ports), std::move(tuning))) {
    Link& link = session_->link();
    // Read back from the link, since tuning was moved into the session above.
    deviceFolder_ = link.tuning().deviceFolder;
    // The observers below capture this pointer and not the client, so the link's thread works on
    // Core alone.
    Core* core = core_.get();
    core->poller.emplace(link);
    // Purges before a poll tell whether the board's program disturbs it.
    core->poller->SetPurgeObserver(
        [core](quint32 dropped) { core->Announce(LinkNews::UnaskedNews{dropped}); });
    // The monitor keeps what the board prints from the start, whether it is open or not.
    link.port().monitor().Set([core](QByteArrayView bytes) {
        // The view is copied because the bytes outlive this call in the queue. The time is taken
        // here, not at delivery, so a busy window does not shift it.
        core->Announce(Printed{{bytes.toByteArray(), QDateTime::currentMSecsSinceEpoch()}});
    });
    // The terminal's bytes, and the purges that drop them, in the order they happen.
    link.port().queue().SetHandOut(
        {[core](QByteArrayView bytes) {
             core->Announce(LinkNews::UnreadNews{bytes.toByteArray()});
         },
         [core](quint64 upTo) { core->Announce(LinkNews::DroppedNews{upTo}); }});
    link.port().SetStateObserver(
        [core](const PortState& state) { core->Announce(LinkNews::PortNews{state}); });
}

// A late Announce still finds a live queue: core_ is destroyed after this body, and news_, a
// child, later still by QObject's destructor.
LinkClient::~LinkClient() {
    // The link's thread ends first (after a closing that was asked for has run to its end);
    // what it announced meanwhile is dropped with the queue.
    session_.reset();
}

PortState LinkClient::Start(const PortChoice& choice) {
    PortState opened;
    // Capturing the local opened by reference works because Call waits for the lambda; a posted
    // request would have to carry a copy.
    session_->Call([choice, &opened](Link& l) {
        l.clock().Start();
        l.Choose(choice);
        l.ReopenPort();
        opened = l.status().State();
    });
    // Announced news waits for the event loop. Setting the state here lets state() answer
    // correctly as soon as Start returns.
    news_->state_ = opened;
    return opened;
}

void LinkClient::Reopen(const PortChoice& choice) {
    session_->Post(Request::Reopen, [choice](Link& l) {
        l.Choose(choice);
        l.ReopenPort();
    });
}

void LinkClient::PollTick() {
    session_->Post(Request::PollTick, [core = core_.get()](Link&) {
        try {
            core->poller->Poll([core](int labelNumber, const QString& text) {
                core->Announce(LinkNews::PollNews{labelNumber, text});
            });
        } catch (const ConvertError& e) {
            core->Error(e);
        }
    });
}

bool LinkClient::Plot(bench::PlotMode mode, quint64 serial, const bench::TriggerSettings& trigger,
                      const QString& reference) {
    // The result tells whether the plot was taken, not how it went; an unreadable number met while
    // it runs comes later through error(). A batch of plot 7 still queued when plot 8 is requested
    // is delivered with serial 7, so receivers can tell them apart.
    return session_->Post(
        Request::Plot, [core = core_.get(), mode, serial, trigger, reference](Link& l) {
            // The time fields are handed over as functions, not values, so each call sees what
            // SetTimeFields stored last, even during a plot.
            bench::PlotSources sources{
                [core] { return core->fields.repeat(); }, [core] { return core->fields.meas(); },
                [core, serial](bench::PlotBatch&& batch) {
                    core->Announce(LinkNews::PlotNews{serial, std::move(batch)});
                },
                [core](bool on) { core->Announce(LinkNews::HintNews{on}); }};
            sources.samples = &core->samples;
            sources.trigger = trigger;
            sources.reference = reference;
            try {
                bench::RunPlot(l, mode, sources);
            } catch (const ConvertError& e) {
                core->Error(e);
            }
        });
}

void LinkClient::SetTimeFields(const QString& repeat, const QString& meas) {
    // Stored directly, without a request that would have to wait its turn on the link.
    core_->fields.Set(repeat, meas);
}

void LinkClient::Set(SetTarget target, qint32 value) {
    session_->Post(Request::Command,
                   [target, value](Link& l) { devlink::SendSet(l.port(), target, value); });
}

// The free function is called by its qualified name, as a bare SendControl would find this member.
void LinkClient::SendControl(Control control) {
    session_->Post(Request::Command,
                   [control](Link& l) { devlink::SendControl(l.port(), control); });
}

void LinkClient::Bar(const bench::BarAction& action) {
    session_->Post(Request::Command,
                   [action](Link& l) { bench::PerformBarAction(l.port(), action, {}); });
}

void LinkClient::Table(const std::optional<bench::Table>& table) {
    session_->Post(Request::Table, [core = core_.get(), table](Link& l) {
        // The samples are fetched when the request runs: a SetSamples made after Table but before
        // that moment is what gets sent.
        bench::SendTable(l, table ? *table : core->samples.Get());
    });
}

void LinkClient::Transfer(editor::TransferKind kind, const QList<QByteArray>& lines,
                          const PortChoice& choice) {
    session_->Post(Request::Transfer, [core = core_.get(), kind, lines, choice](Link& l) {
        // Choose just stores the port for the next ReopenPort; it opens nothing itself.
        l.Choose(choice);
        const editor::TransferView view{[core](const QString& text) {
                                            core->Announce(LinkNews::TransferTextNews{text, false});
                                        },
                                        [core](const QString& text) {
                                            core->Announce(LinkNews::TransferTextNews{text, true});
                                        }};
        editor::TransferTally tally;
        try {
            tally = editor::Transfer(l, kind, lines, view);
        } catch (const ConvertError& e) {
            // A line that does not convert ends the transfer here, without FinishTransfer. Either
            // way a single TransferEndNews goes out: this one fills stoppedBy, the one below can
            // fill stalled.
            core->Announce(LinkNews::TransferEndNews{std::nullopt, e.message()});
            return;
        }
        core->Announce(LinkNews::TransferEndNews{editor::FinishTransfer(l, tally), std::nullopt});
    });
}

void LinkClient::SendText(const QByteArray& text) {
    session_->Post(Request::Call, [text](Link& l) { l.port().WriteText(text); });
}

void LinkClient::Purge() {
    session_->Post(Request::Call, [](Link& l) { l.port().Purge(); });
}

void LinkClient::Housekeeping(bool pollOn) {
    // pollOn is the window's answer at the time of asking, while the plot state and the unread
    // byte count are checked when the request runs.
    session_->Post(Request::Housekeeping, [pollOn](Link& l) { l.DiscardBacklog(pollOn); });
}

bool LinkClient::EndPlots() {
    return session_->EndPlots();
}

void LinkClient::Close(const editor::SelectorTexts& texts, const QString& settingsPath) {
    session_->Close(
        [texts, settingsPath](Link& l) {
            // These waits handle no window events, which is fine on the link's thread. With the
            // default burst, closed() follows after at least 100 + 100 + 1000 x 1 ms, about 1.2 s,
            // unless a write has stalled.
            l.clock().WaitMs(100);
            l.waiter().SetPlotStop(true);
            l.clock().WaitMs(100);
            // A failed write is not shown: the window is closing, and the old file stays
            // intact.
            editor::WriteSettingsFile(settingsPath, texts, nullptr);
            l.ClosingBurst();
        },
        [core = core_.get()] { core->Announce(LinkNews::ClosedNews{}); });
}

std::array<quint8, 256> LinkClient::Samples() const {
    return core_->samples.Get();
}

void LinkClient::SetSamples(const std::array<quint8, 256>& samples) {
    core_->samples.Set(samples);
}

editor::Terminal::Port& LinkClient::terminalPort() {
    return *terminalPort_;
}

bool LinkClient::closing() const {
    return session_->closing();
}

bool LinkClient::Busy() const {
    return session_->Busy();
}

const PortState& LinkClient::state() const {
    return news_->state();
}

double LinkClient::ClockMs() const {
    // Read straight from the window's thread; the clock's start is atomic, so no request is
    // needed.
    return session_->link().clock().Ms();
}

void LinkClient::Took(quint64 upTo) {
    session_->link().port().queue().Took(upTo);
}

void LinkNews::Emit(News& news) {
    std::visit(
        [this](auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, PortNews>) {
                // Stored before the signal, so a receiver that asks state() gets the new one.
                state_ = n.state;
                emit portStateChanged(n.state);
            } else if constexpr (std::is_same_v<T, PollNews>) {
                emit pollReading(n.labelNumber, n.text);
            } else if constexpr (std::is_same_v<T, UnaskedNews>) {
                emit unaskedOutput(n.dropped);
            } else if constexpr (std::is_same_v<T, PlotNews>) {
                emit plotBatch(n.serial, n.batch);
            } else if constexpr (std::is_same_v<T, HintNews>) {
                emit boardHint(n.on);
            } else if constexpr (std::is_same_v<T, TransferTextNews>) {
                emit transferText(n.text, n.append);
            } else if constexpr (std::is_same_v<T, TransferEndNews>) {
                emit transferEnded(n.stalled, n.stoppedBy);
            } else if constexpr (std::is_same_v<T, ErrorNews>) {
                emit error(n.message);
            } else if constexpr (std::is_same_v<T, Printed>) {
                emit printed(n);
            } else if constexpr (std::is_same_v<T, UnreadNews>) {
                emit unread(n.bytes);
            } else if constexpr (std::is_same_v<T, DroppedNews>) {
                emit dropped(n.upTo);
            } else {
                // ClosedNews is what remains here. A kind added to News needs a branch above, or
                // it would compile and be emitted as closed().
                emit closed();
            }
        },
        news);
}

}  // namespace devlink
