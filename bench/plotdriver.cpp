#include "plotdriver.h"

#include <QColor>
#include <QCoreApplication>
#include <QTimer>

#include <cmath>

#include "clock.h"
#include "eventpump.h"
#include "plotsurface.h"
#include "protocol.h"
#include "samplebuffer.h"
#include "scales.h"
#include "serialport.h"
#include "timefields.h"

namespace bench {

namespace {

// Painting at most this often keeps a full-rate stream from being slowed by the window.
constexpr double kRepaintEveryMs = 15.0;
// One blocking step of the wait for a stream's first byte; serial data and window events
// wake it earlier, so this only bounds how long a wait can go unchecked.
constexpr double kFirstByteStepMs = 50.0;

const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

// Thrown inside a plot that a newer plot has replaced; caught by its own Run.
struct Superseded {};

}  // namespace

bool& PlotStop() {
    static bool stop = false;
    return stop;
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
            return QStringLiteral("Port 0...7");
    }
    return {};
}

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

// One plot: the passes of one mode, from its button's click until it ends.
class PlotDriver::Session {
  public:
    Session(PlotDriver& driver, PlotMode mode, PlotSurface& surface, const PlotHooks& hooks)
        : driver_(driver),
          mode_(mode),
          surface_(surface),
          hooks_(hooks),
          generation_(driver.generation_) {}

    // Passes until the repeat rule or a stop ends the plot.
    void Run() {
        for (;;) {
            Pass();
            Flush();
            const double r = RepeatDelayMs(hooks_.repeatText ? hooks_.repeatText() : QString());
            // The repeat wait ends early on a stop: the plot would end after it anyway.
            const double until = devlink::ClockMs() + r;
            while (!PlotStop() && devlink::ClockMs() < until) {
                devlink::Pump().WaitUntil(until);
                Check();
            }
            if (PlotStop() || r == 0) return;
        }
    }

    void Flush() {
        if (driver_.paintTimer_) driver_.paintTimer_->stop();
        lastFlush_ = devlink::ClockMs();
        const QRect r = surface_.TakeDirty();
        if (!r.isEmpty() && hooks_.repaint) hooks_.repaint(r);
    }

  private:
    // Steps of one pass: grid, timers off, line prepared, the mode's readings.
    void Pass() {
        Raster(surface_);
        if (hooks_.disableTimers) hooks_.disableTimers();
        if (!IsPolled(mode_)) {
            devlink::PurgePort();
            Flush();  // the grid shows while the board is awaited
            while (devlink::Link().portOpen && devlink::PendingBytes() == 0 && !PlotStop()) {
                devlink::Pump().WaitUntil(devlink::ClockMs() + kFirstByteStepMs);
                Check();
            }
            if (PlotStop()) return;
        } else {
            interval_ = MeasDelayMs(hooks_.measText ? hooks_.measText() : QString());
            deadline_ = devlink::ClockMs() + interval_;
            devlink::PurgePort();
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

    void Check() const {
        if (driver_.generation_ != generation_) throw Superseded{};
    }

    int Read() {
        const int v = devlink::ReadNumber();
        Check();
        return v;
    }

    int Ask(char letter) {
        devlink::WriteByte(letter);
        return Read();
    }

    // Polled samples after the first: the deadline advances by the interval from the
    // previous deadline, so a late sample is followed by the next one without waiting.
    // False when a stop request came during the wait: the pass then ends with the sample in
    // hand, so a long interval (a large "s/div") cannot outlive a view switch or the closing
    // of the window, and no request goes out ahead of its deadline.
    bool Pace() {
        while (devlink::ClockMs() < deadline_) {
            if (PlotStop()) return false;
            devlink::Pump().WaitUntil(deadline_);
            Check();
        }
        deadline_ += interval_;
        return true;
    }

    // After each sample: repaint when due (a timer catches a pause in the data), and
    // whether the loop ends here.
    bool SampleDone() {
        const double since = devlink::ClockMs() - lastFlush_;
        if (since >= kRepaintEveryMs) {
            Flush();
        } else if (driver_.paintTimer_ && !driver_.paintTimer_->isActive()) {
            driver_.paintTimer_->start(static_cast<int>(std::ceil(kRepaintEveryMs - since)));
        }
        return PlotStop();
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
        auto& buffer = editor::SampleBuffer();
        surface_.setPen(kBlack, 3);
        int v = Read();
        buffer[0] = static_cast<quint8>(v);
        surface_.MoveTo(9, Y(v));
        if (SampleDone()) return;
        for (int i = 1; i <= 255; ++i) {
            v = Read();
            buffer[static_cast<size_t>(i)] = static_cast<quint8>(v);
            if (i <= 249) surface_.LineTo(X(2 * i), Y(v));
            if (SampleDone()) return;
        }
    }

    void Plotter2() {
        surface_.setPen(kBlack, 3);
        int a = Read();
        int b = Read();
        if (SampleDone()) return;
        for (int i = 1; i <= 249; ++i) {
            const int a2 = Read();
            const int b2 = Read();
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
        int q = Read();
        surface_.MoveTo(H(p), Y(q));
        if (SampleDone()) return;
        for (int i = 0; i <= 511; ++i) {
            p = Read();
            q = Read();
            // A pair that comes in after a stop request is read but not drawn.
            if (!PlotStop()) surface_.LineTo(H(p), Y(q));
            if (SampleDone()) return;
        }
    }

    void Bits() {
        surface_.setPen(kBlack, 1);
        int prev = Read();
        if (SampleDone()) return;
        for (int i = 0; i <= 248; ++i) {
            const int cur = Read();
            Lanes(X(2 * i), X(2 * i + 2), prev, cur);
            prev = cur;
            if (SampleDone()) return;
        }
    }

    void Single(char letter) {
        surface_.setPen(kBlack, 2);
        int v = Ask(letter);
        surface_.MoveTo(X(0), Y(v));
        if (SampleDone()) return;
        for (int i = 1; i <= 499; ++i) {
            if (!Pace()) return;
            v = Ask(letter);
            surface_.LineTo(X(i), Y(v));
            if (SampleDone()) return;
        }
    }

    void Double() {
        surface_.setPen(kBlack, 2);
        int a = Ask('E');
        int b = Ask('F');
        if (!SampleDone()) {
            for (int i = 1; i <= 499; ++i) {
                if (!Pace()) break;
                const int a2 = Ask('E');
                const int b2 = Ask('F');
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
        devlink::WaitMs(20);
        devlink::PurgePort();
        surface_.setPen(kBlack, 2);
        int a = Ask('E');
        int b = Ask('F');
        int c = Ask('G');
        if (!SampleDone()) {
            for (int i = 1; i <= 499; ++i) {
                if (!Pace()) break;
                const int a2 = Ask('E');
                const int b2 = Ask('F');
                const int c2 = Ask('G');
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
        if (SampleDone()) return;
        for (int i = 0; i <= 499; ++i) {
            if (!Pace()) return;
            const int cur = Ask('H');
            Lanes(X(i), X(i + 1), prev, cur);
            prev = cur;
            if (SampleDone()) return;
        }
    }

    PlotDriver& driver_;
    const PlotMode mode_;
    PlotSurface& surface_;
    const PlotHooks& hooks_;
    const quint64 generation_;
    double interval_ = 0;
    double deadline_ = 0;
    double lastFlush_ = -1e300;
};

PlotDriver::PlotDriver() = default;
PlotDriver::~PlotDriver() = default;

void PlotDriver::Run(PlotMode mode, PlotSurface& surface, const PlotHooks& hooks) {
    // A newer generation tells a plot further up the stack that it has been replaced.
    ++generation_;
    const quint64 mine = generation_;
    if (!paintTimer_ && QCoreApplication::instance() != nullptr) {
        paintTimer_ = std::make_unique<QTimer>();
        paintTimer_->setSingleShot(true);
        QObject::connect(paintTimer_.get(), &QTimer::timeout, [this] {
            if (current_ != nullptr) current_->Flush();
        });
    }
    Session session(*this, mode, surface, hooks);
    current_ = &session;
    running_ = true;
    PlotStop() = false;

    // Ends the plot on every way out, a conversion error included; a replaced plot leaves
    // everything to the plot that replaced it.
    auto finish = [&] {
        if (generation_ != mine) return;
        PlotStop() = true;
        running_ = false;
        current_ = nullptr;
        session.Flush();
    };
    try {
        session.Run();
    } catch (const Superseded&) {
        return;
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace bench
