#include "bench/plotdriver.h"

#include <QColor>
#include <QCoreApplication>
#include <QTimer>

#include <cmath>

#include "bench/plotsurface.h"
#include "bench/scales.h"
#include "bench/timefields.h"
#include "link/boardlink.h"

namespace bench {

namespace {

// Painting at most this often keeps a full-rate stream from being slowed by the window.
constexpr double kRepaintEveryMs = 15.0;

const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

}  // namespace

bool IsPolled(PlotMode mode) {
    switch (mode) {
        case PlotMode::Plotter:
        case PlotMode::Plotter2:
        case PlotMode::XY:
        case PlotMode::Bits:
            return false;
        case PlotMode::AD0:
        case PlotMode::AD1:
        case PlotMode::AD01:
        case PlotMode::AD012:
        case PlotMode::Port:
            break;
    }
    return true;
}

QString ModeCaption(PlotMode mode) {
    switch (mode) {
        case PlotMode::Plotter:
            return QStringLiteral("Plotter");
        case PlotMode::Plotter2:
            return QStringLiteral("Plotter2");
        case PlotMode::XY:
            return QStringLiteral("XY");
        case PlotMode::Bits:
            return QStringLiteral("Bit 0...7");
        case PlotMode::AD0:
            return QStringLiteral("AD0");
        case PlotMode::AD1:
            return QStringLiteral("AD1");
        case PlotMode::AD01:
            return QStringLiteral("AD0/1");
        case PlotMode::AD012:
            return QStringLiteral("AD0/1/2");
        case PlotMode::Port:
            break;
    }
    return QStringLiteral("Port 0...7");
}

QString PlotStatusText(const PlotStatus& status) {
    const QString mode = ModeCaption(status.mode) + QStringLiteral(": ");
    const QString pass = QString::number(status.pass);
    switch (status.phase) {
        case PlotPhase::Waiting:
            return mode + (status.pass > 1 ? QStringLiteral("pass %1, waiting for data").arg(pass)
                                           : QStringLiteral("waiting for data"));
        case PlotPhase::Running:
            return mode + QStringLiteral("pass ") + pass;
        case PlotPhase::Ended:
            return mode + QStringLiteral("ended after pass ") + pass;
        case PlotPhase::EndedNoData:
            return mode + QStringLiteral("ended, no data came");
        case PlotPhase::EndedNoPort:
            break;
    }
    return mode + QStringLiteral("ended, no port open");
}

// One plot: the passes of one mode, from its button's click until it ends.
class PlotDriver::Session {
  public:
    Session(PlotDriver& driver, PlotMode mode, PlotSurface& surface, const PlotHooks& hooks)
        : driver_(driver), link_(driver.link_), mode_(mode), surface_(surface), hooks_(hooks) {}

    // Passes until the repeat rule or a stop ends the plot. The link's end of the action
    // unwinds from any wait by WaitEnded.
    void Run() {
        for (;;) {
            // Without a port every value reads as 0 at once: one pass shows it, and repeating
            // it would only hold the window.
            const bool portOpen = link_.PortOpen();
            noPort_ = !portOpen;
            ++pass_;
            Pass();
            Flush();
            const double r = RepeatDelayMs(hooks_.repeatText ? hooks_.repeatText() : QString());
            if (link_.PlotStop || r == 0 || !portOpen || !link_.PortOpen()) return;
            link_.WaitUntil(link_.ClockMs() + r);
            if (link_.PlotStop) return;
        }
    }

    // The status the plot ends with.
    void Ended() {
        if (pass_ == 0) return;  // ended before its first pass: a replacement says the rest
        const PlotPhase phase = noPort_    ? PlotPhase::EndedNoPort
                                : waiting_ ? PlotPhase::EndedNoData
                                           : PlotPhase::Ended;
        Report(phase);
    }

    void Flush() {
        if (driver_.paintTimer_) driver_.paintTimer_->stop();
        lastFlush_ = link_.ClockMs();
        const QRect r = surface_.TakeDirty();
        if (!r.isEmpty() && hooks_.repaint) hooks_.repaint(r);
    }

  private:
    // Steps of one pass: grid, timers off, line prepared, the mode's readings.
    void Pass() {
        // Passes that follow without pause still let the window work between them.
        link_.KeepWindowAlive();
        link_.ThrowIfEnded();
        Raster(surface_);
        if (hooks_.disableTimers) hooks_.disableTimers();
        link_.SettleStaleReplies();
        if (!IsPolled(mode_)) {
            link_.PurgePort();
            Flush();  // the grid shows while the board is awaited
            waiting_ = link_.PortOpen() && link_.PendingBytes() == 0;
            if (waiting_) Report(PlotPhase::Waiting);
            record().Begin(mode_, link_.ClockMs());
            link_.WaitForData();
            waiting_ = false;
            Report(PlotPhase::Running);
        } else {
            Report(PlotPhase::Running);
            interval_ = MeasDelayMs(hooks_.measText ? hooks_.measText() : QString());
            const double base = link_.ClockMs();
            deadline_ = base + interval_;
            record().Begin(mode_, base);
            link_.PurgePort();
            if (driver_.purged_) driver_.purged_(link_.LastPurgeDropped());
        }
        switch (mode_) {
            case PlotMode::Plotter:
                return Plotter();
            case PlotMode::Plotter2:
                return Plotter2();
            case PlotMode::XY:
                return XY();
            case PlotMode::Bits:
                return Bits();
            case PlotMode::AD0:
                return Single('E');
            case PlotMode::AD1:
                return Single('F');
            case PlotMode::AD01:
                return Double();
            case PlotMode::AD012:
                return Triple();
            case PlotMode::Port:
                return Port();
        }
    }

    // A value the board streams: waited for until it comes or the plot is ended.
    int Read() {
        const int v = link_.ReadNumber(devlink::FirstByte::Unbounded);
        readMs_ = link_.ClockMs();
        return v;
    }

    PlotRecord& record() { return driver_.record_; }

    // A polled value: nothing goes out once the plot has been ended.
    int Ask(char letter) {
        link_.KeepWindowAlive();
        link_.ThrowIfEnded();
        askedMs_ = link_.ClockMs();
        link_.WriteByte(letter);
        return link_.ReadNumber(devlink::FirstByte::Bounded);
    }

    // Polled samples after the first: the deadline advances by the interval from the
    // previous deadline, so a late sample is followed by the next one without waiting.
    // False when the plot is to stop; the link ends the wait itself when it ends the plot,
    // so a long interval (a large "s/div") cannot outlive a view switch or the closing of
    // the window, and no request goes out ahead of its deadline.
    bool Pace() {
        if (link_.PlotStop) return false;
        if (link_.ClockMs() < deadline_) link_.WaitUntil(deadline_);
        deadline_ += interval_;
        return !link_.PlotStop;
    }

    // After each sample: repaint when due (a timer catches a pause in the data), and
    // whether the loop ends here.
    bool SampleDone() {
        const double since = link_.ClockMs() - lastFlush_;
        if (since >= kRepaintEveryMs) {
            Flush();
        } else if (driver_.paintTimer_ && !driver_.paintTimer_->isActive()) {
            driver_.paintTimer_->start(static_cast<int>(std::ceil(kRepaintEveryMs - since)));
        }
        return link_.PlotStop;
    }

    void Report(PlotPhase phase) {
        if (driver_.status_) driver_.status_(PlotStatus{mode_, phase, pass_});
    }

    void Stroke(int x1, int y1, int x2, int y2) { surface_.Line(x1, y1, x2, y2); }

    void Lanes(int x1, int x2, int prev, int cur) {
        for (int b = 0; b < 8; ++b) {
            surface_.MoveTo(x1, LaneY(b, prev));
            surface_.LineTo(x2, LaneY(b, prev));
            surface_.LineTo(x2, LaneY(b, cur));
        }
    }

    void Plotter() {
        auto& buffer = link_.SampleBuffer;
        surface_.setPen(kBlack, 3);
        int v = Read();
        record().Add(readMs_, v);
        buffer[0] = static_cast<quint8>(v);
        surface_.MoveTo(9, Y(v));
        if (SampleDone()) return;
        for (int i = 1; i <= 255; ++i) {
            v = Read();
            record().Add(readMs_, v);
            buffer[static_cast<size_t>(i)] = static_cast<quint8>(v);
            if (i <= 249) surface_.LineTo(X(2 * i), Y(v));
            if (SampleDone()) return;
        }
    }

    void Plotter2() {
        surface_.setPen(kBlack, 3);
        int a = Read();
        const double at = readMs_;
        int b = Read();
        record().Add(at, a, b);
        if (SampleDone()) return;
        for (int i = 1; i <= 249; ++i) {
            const int a2 = Read();
            const double at2 = readMs_;
            const int b2 = Read();
            record().Add(at2, a2, b2);
            Stroke(X(2 * i - 2), Y(a), X(2 * i), Y(a2));
            Stroke(X(2 * i - 2), Y(b), X(2 * i), Y(b2));
            a = a2;
            b = b2;
            if (SampleDone()) return;
        }
    }

    void XY() {
        surface_.setPen(kBlack, 3);
        int p = Read();
        const double at = readMs_;
        int q = Read();
        record().Add(at, p, q);
        surface_.MoveTo(H(p), Y(q));
        if (SampleDone()) return;
        for (int i = 0; i <= 511; ++i) {
            p = Read();
            const double at2 = readMs_;
            q = Read();
            // A pair that comes in after a stop request is read but not drawn (nor kept).
            if (!link_.PlotStop) {
                surface_.LineTo(H(p), Y(q));
                record().Add(at2, p, q);
            }
            if (SampleDone()) return;
        }
    }

    void Bits() {
        surface_.setPen(kBlack, 1);
        int prev = Read();
        record().Add(readMs_, prev);
        if (SampleDone()) return;
        for (int i = 0; i <= 248; ++i) {
            const int cur = Read();
            record().Add(readMs_, cur);
            Lanes(X(2 * i), X(2 * i + 2), prev, cur);
            prev = cur;
            if (SampleDone()) return;
        }
    }

    void Single(char letter) {
        surface_.setPen(kBlack, 2);
        int v = Ask(letter);
        record().Add(askedMs_, v);
        surface_.MoveTo(X(0), Y(v));
        if (SampleDone()) return;
        for (int i = 1; i <= 499; ++i) {
            if (!Pace()) return;
            v = Ask(letter);
            record().Add(askedMs_, v);
            surface_.LineTo(X(i), Y(v));
            if (SampleDone()) return;
        }
    }

    void Double() {
        surface_.setPen(kBlack, 2);
        int a = Ask('E');
        const double at = askedMs_;
        int b = Ask('F');
        record().Add(at, a, b);
        if (!SampleDone()) {
            for (int i = 1; i <= 499; ++i) {
                if (!Pace()) break;
                const int a2 = Ask('E');
                const double at2 = askedMs_;
                const int b2 = Ask('F');
                record().Add(at2, a2, b2);
                surface_.setPen(kBlack, 2);
                Stroke(X(i), Y(a), X(i), Y(a2));
                surface_.setPen(kRed, 2);
                Stroke(X(i), Y(b), X(i), Y(b2));
                a = a2;
                b = b2;
                if (SampleDone()) break;
            }
        }
        surface_.setPen(kBlack, 2);
    }

    void Triple() {
        // A pause and a second purge: whatever the board was still sending is gone before the
        // first triple is asked for.
        link_.WaitMs(20);
        link_.PurgePort();
        surface_.setPen(kBlack, 2);
        int a = Ask('E');
        const double at = askedMs_;
        int b = Ask('F');
        int c = Ask('G');
        record().Add(at, a, b, c);
        if (!SampleDone()) {
            for (int i = 1; i <= 499; ++i) {
                if (!Pace()) break;
                const int a2 = Ask('E');
                const double at2 = askedMs_;
                const int b2 = Ask('F');
                const int c2 = Ask('G');
                record().Add(at2, a2, b2, c2);
                surface_.setPen(kBlack, 2);
                Stroke(X(i), Y(a), X(i), Y(a2));
                surface_.setPen(kRed, 2);
                Stroke(X(i), Y(b), X(i), Y(b2));
                surface_.setPen(kGreen, 2);
                Stroke(X(i), Y(c), X(i), Y(c2));
                a = a2;
                b = b2;
                c = c2;
                if (SampleDone()) break;
            }
        }
        surface_.setPen(kBlack, 2);
    }

    void Port() {
        surface_.setPen(kBlack, 1);
        int prev = Ask('H');
        record().Add(askedMs_, prev);
        if (SampleDone()) return;
        for (int i = 0; i <= 499; ++i) {
            if (!Pace()) return;
            const int cur = Ask('H');
            record().Add(askedMs_, cur);
            Lanes(X(i), X(i + 1), prev, cur);
            prev = cur;
            if (SampleDone()) return;
        }
    }

    PlotDriver& driver_;
    devlink::BoardLink& link_;
    const PlotMode mode_;
    PlotSurface& surface_;
    const PlotHooks& hooks_;
    double interval_ = 0;
    double deadline_ = 0;
    double lastFlush_ = -1e300;
    int pass_ = 0;
    bool waiting_ = false;  // inside the wait for a stream's first value
    bool noPort_ = false;
    double readMs_ = 0;   // when the last streamed value came in
    double askedMs_ = 0;  // when the last request went out
};

PlotDriver::PlotDriver(devlink::BoardLink& link) : link_(link) {}
PlotDriver::~PlotDriver() = default;

bool PlotDriver::Run(PlotMode mode, PlotSurface& surface, const PlotHooks& hooks) {
    // The hooks are copied: a replacement runs after the handler that asked for it is gone.
    return link_.RunAction(devlink::IfBusy::Replace, [this, mode, surface = &surface, hooks] {
        RunNow(mode, *surface, hooks);
    });
}

void PlotDriver::RunNow(PlotMode mode, PlotSurface& surface, const PlotHooks& hooks) {
    if (!paintTimer_ && QCoreApplication::instance() != nullptr) {
        paintTimer_ = std::make_unique<QTimer>();
        paintTimer_->setSingleShot(true);
        QObject::connect(paintTimer_.get(), &QTimer::timeout, [this] {
            if (current_ != nullptr) current_->Flush();
        });
    }
    Session session(*this, mode, surface, hooks);
    current_ = &session;
    link_.PlotStop = false;
    // Ends the plot on every way out: the link ending it, a conversion error, the end.
    struct Finish {
        PlotDriver& driver;
        Session& session;
        ~Finish() {
            driver.link_.PlotStop = true;
            driver.current_ = nullptr;
            session.Flush();
            session.Ended();
        }
    } finish{*this, session};
    session.Run();
}

}  // namespace bench
