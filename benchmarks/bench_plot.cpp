// The window against the simulated board, as a user runs it (under an X server): pacing
// at 4 ms with the window quiet and with the window busy, polled sampling at interval 0
// against a minimal write/read loop, "Plotter" on a full-rate stream against a minimal read
// loop, a plot while a modal dialog is open, CPU while a plot waits for a silent board and
// after a lost board, a triggered plot on a square wave, and the closing. CPU is the whole
// process's (every thread), user and system.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/analysisview.h"
#include "app/analysiswindow.h"
#include "app/form1.h"
#include "app/triggerdialog.h"
#include "benchmarks/benchutil.h"
#include "tests/support/linkprobe.h"
#include "tests/support/simboard.h"

using namespace devlink;

namespace {

class NoDialogs final : public editor::UserDialogs {
  public:
    bool RunOpenDialog(editor::FileDialogState&) override { return false; }
    bool RunSaveDialog(editor::FileDialogState&) override { return false; }
    void ShowError(const QString& m) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(m));
    }
    void ShowWarning(const QString&) override {}
    bool Ask(const QString&) override { return true; }
};

qint64 Received(testsupport::SimBoard& sim) {
    return sim.control("get received").mid(3).toLongLong();
}

struct Window {
    testsupport::SimBoard& sim;
    QTemporaryDir dir;
    NoDialogs dialogs;
    std::unique_ptr<app::TForm1> form;

    explicit Window(testsupport::SimBoard& s) : sim(s) {
        WriteSettingsFor(dir.path(), sim.portText(), "Nano");
        form = std::make_unique<app::TForm1>(&dialogs, dir.path());
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) std::fprintf(stderr, "window not shown\n");
        form->MenuItem2Click();
        form->findChild<QTimer*>(QStringLiteral("Timer2"))->stop();
        Settle();
    }
    void Settle() {
        testsupport::SessionOf(form).Call([](Link&) {});
        QCoreApplication::processEvents();
    }
    QLineEdit* Edit(int n) { return form->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(n)); }
    QPushButton* Button(int n) {
        return form->findChild<QPushButton*>(QStringLiteral("Button%1").arg(n));
    }
    // Runs the event loop until the link is idle (the plot has ended).
    void WaitIdle(int timeoutMs = 30000) {
        if (!QTest::qWaitFor([this] { return !testsupport::SessionOf(form).Busy(); }, timeoutMs))
            std::fprintf(stderr, "the link did not go idle\n");
        QCoreApplication::processEvents();
    }
    void Stop() {
        form->MenuItem1Click();
        WaitIdle();
        form->MenuItem2Click();
        form->findChild<QTimer*>(QStringLiteral("Timer2"))->stop();
        Settle();
    }
    // The port to the minimal loop and back.
    void ReleasePort() {
        testsupport::SessionOf(form).Call([](Link& l) { l.port().Open(""); });
    }
    void TakePort() {
        testsupport::SessionOf(form).Call([](Link& l) { l.ReopenPort(); });
        QCoreApplication::processEvents();
    }
};

// Lateness of each paced request after its deadline, from the board's receive log: request
// k (k >= 1) is due at base + k intervals; none goes out early, so the earliest
// t_k - k * interval is the base as the board saw it.
struct Pace {
    std::vector<double> late;
    double longestGap = 0;
};
Pace Lateness(const testsupport::SimBoard& sim, qsizetype from, char letter, double interval) {
    const auto log = sim.log();
    std::vector<double> times;
    for (qsizetype i = from; i < log.size(); ++i)
        if (log[i].value == static_cast<quint8>(letter)) times.push_back(log[i].ms);
    Pace p;
    double base = 1e300;
    for (size_t k = 1; k < times.size(); ++k) {
        base = std::min(base, times[k] - static_cast<double>(k) * interval);
        p.longestGap = std::max(p.longestGap, times[k] - times[k - 1]);
    }
    for (size_t k = 1; k < times.size(); ++k)
        p.late.push_back(times[k] - (base + static_cast<double>(k) * interval));
    return p;
}

// The user works the window: types into a field, points at a control (tooltip), opens and
// closes the plot's menu, and the window repaints whole.
class BusyUser {
  public:
    explicit BusyUser(Window& w) : w_(w) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ++n_;
            w_.Edit(11)->setText(QString::number(n_ % 1000));
            if (n_ % 5 == 0)
                QToolTip::showText(w_.form->mapToGlobal(QPoint(100, 100)),
                                   QStringLiteral("tip %1").arg(n_), w_.form.get());
            if (n_ % 25 == 0) {
                auto* menu = w_.form->findChild<QMenu*>(QStringLiteral("PlotMenu"));
                if (menu->isVisible())
                    menu->hide();
                else
                    menu->popup(w_.form->mapToGlobal(QPoint(200, 100)));
            }
            w_.form->repaint();
        });
        timer_.start(7);
    }
    ~BusyUser() {
        auto* menu = w_.form->findChild<QMenu*>(QStringLiteral("PlotMenu"));
        menu->hide();
        QToolTip::hideText();
    }

  private:
    Window& w_;
    QTimer timer_;
    int n_ = 0;
};

// The user measures the running plot: the real pointer sweeps over the plot area (the
// readout and marker follow it), with the statistics shown and two cursors set.
class MeasuringUser {
  public:
    explicit MeasuringUser(Window& w) : w_(w) {
        panel_ = w_.form->findChild<app::PlotPanel*>(QStringLiteral("Panel1"));
        panel_->ShowStatistics(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (++n_ == 20) {  // once the pass has samples to put them on
                QTest::mouseClick(panel_, Qt::LeftButton, {}, QPoint(100, 150));
                QTest::mouseClick(panel_, Qt::LeftButton, {}, QPoint(500, 150));
            }
            QCursor::setPos(panel_->mapToGlobal(QPoint(20 + (n_ * 7) % 680, 40 + n_ % 200)));
        });
        timer_.start(7);
    }
    ~MeasuringUser() {
        panel_->ShowStatistics(false);
        panel_->ClearCursors();
        QCursor::setPos(w_.form->mapToGlobal(QPoint(-20, -20)));
    }

  private:
    Window& w_;
    app::PlotPanel* panel_ = nullptr;
    QTimer timer_;
    int n_ = 0;
};

// The user analyses while the plot runs: the analysis window open on the kept passes, a zoom
// step and a redraw every 7 ms, an "Exponential approach" fit of the selected pass every
// 100 ms.
class AnalysingUser {
  public:
    explicit AnalysingUser(Window& w) : w_(w) {
        w_.form->plot().ShowAnalysis();
        analysis_ = w_.form->analysisWindow();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ++n_;
            app::AnalysisView* view = analysis_->view();
            const double share = 0.2 + 0.8 * ((n_ % 40) / 40.0);
            view->xAxis->setRange(0, 2.0 * share);
            view->replot(QCustomPlot::rpImmediateRefresh);
            if (n_ % 14 == 0) analysis_->FitSelected(analysis::Model::ExpApproach);
        });
        timer_.start(7);
    }
    ~AnalysingUser() { analysis_->hide(); }

  private:
    Window& w_;
    app::AnalysisWindow* analysis_ = nullptr;
    QTimer timer_;
    int n_ = 0;
};

enum class User { Quiet, Busy, Measuring, Analysing };

// One pass at 4 ms that is not measured: the first plot of a process also pays for what the
// window does once (fonts, the plot's first drawing, the pages it first touches).
void WarmUp(Window& w) {
    w.Edit(10)->setText(QStringLiteral("0,2"));
    w.Edit(21)->setText(QStringLiteral("0"));
    w.Button(70)->click();
    QTest::qWait(100);
    w.WaitIdle();
}

void Pacing(Window& w, User who) {
    const bool busy = who == User::Busy;
    w.Edit(10)->setText(QStringLiteral("0,2"));
    w.Edit(21)->setText(QStringLiteral("0"));
    std::vector<double> late;
    double gap = 0;
    const double c0 = CpuMs();
    const double m0 = MainThreadCpuMs();
    const double t0 = MonotonicMs();
    for (int pass = 0; pass < 3; ++pass) {
        const qsizetype from = w.sim.log().size();
        {
            std::unique_ptr<BusyUser> user = busy ? std::make_unique<BusyUser>(w) : nullptr;
            w.Button(70)->click();
            std::unique_ptr<MeasuringUser> measuring =
                who == User::Measuring ? std::make_unique<MeasuringUser>(w) : nullptr;
            std::unique_ptr<AnalysingUser> analysing =
                who == User::Analysing ? std::make_unique<AnalysingUser>(w) : nullptr;
            QTest::qWait(100);
            w.WaitIdle();
        }
        w.sim.waitForReceived(from + 500, 2000);
        const Pace p = Lateness(w.sim, from, 'E', 4.0);
        late.insert(late.end(), p.late.begin(), p.late.end());
        gap = std::max(gap, p.longestGap);
    }
    const double wall = MonotonicMs() - t0;
    const double cpuShare = (CpuMs() - c0) / wall * 100.0;
    const double windowShare = (MainThreadCpuMs() - m0) / wall * 100.0;
    int within = 0;
    for (double l : late) within += l <= 0.5 ? 1 : 0;
    const char* when = busy                     ? "busy window"
                       : who == User::Measuring ? "pointer measuring"
                       : who == User::Analysing ? "analysis zooming and fitting"
                                                : "quiet window";
    Report(qPrintable(QStringLiteral("pacing at 4 ms, %1: within 0.5 ms of deadline").arg(when)),
           QStringLiteral("%1 % (%2 of %3; late: %4)")
               .arg(100.0 * within / std::max<size_t>(late.size(), 1), 0, 'f', 2)
               .arg(within)
               .arg(late.size())
               .arg(late.size() - within));
    Report(qPrintable(QStringLiteral("pacing at 4 ms, %1: p99 / max late, longest gap").arg(when)),
           QStringLiteral("%1 / %2 ms, %3 ms")
               .arg(Percentile(late, 99), 0, 'f', 3)
               .arg(Percentile(late, 100), 0, 'f', 3)
               .arg(gap, 0, 'f', 2));
    Report(qPrintable(QStringLiteral("pacing at 4 ms, %1: CPU of one core").arg(when)),
           QStringLiteral("%1 % (the window's thread %2 %)")
               .arg(cpuShare, 0, 'f', 2)
               .arg(windowShare, 0, 'f', 2));
}

// Runs the window's event loop for ms as an application does: asleep until something
// happens (QTest::qWait wakes every 10 ms, which would count against the window).
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

constexpr int kRounds = 5;
constexpr double kRoundMs = 1000;

// A minimal loop runs on a thread of its own, as the link does, and once more on the
// window's thread; both figures are printed. The thread lives as long as the program, as the
// link's does: a thread's first moments cost more than its later ones.
class LoopThread {
  public:
    LoopThread() : thread_([this] { Serve(); }) {}
    ~LoopThread() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Runs loop there and returns what it got.
    LoopFigures Run(const std::function<LoopFigures()>& loop) {
        std::unique_lock lock(mutex_);
        job_ = &loop;
        changed_.notify_all();
        changed_.wait(lock, [this] { return job_ == nullptr; });
        return result_;
    }

  private:
    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || job_ != nullptr; });
            if (quit_) return;
            const auto* job = job_;
            lock.unlock();
            const LoopFigures f = (*job)();
            lock.lock();
            result_ = f;
            job_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<LoopFigures()>* job_ = nullptr;
    LoopFigures result_;
    bool quit_ = false;
    std::thread thread_;
};

LoopFigures OnOwnThread(const std::function<LoopFigures()>& loop) {
    static LoopThread thread;
    return thread.Run(loop);
}

// The minimal loop's two runs for one round, the port handed over for them; their order
// alternates too.
void MinimalRound(Window& w, int round, const std::function<LoopFigures()>& loop, LoopFigures& own,
                  LoopFigures& first) {
    w.ReleasePort();
    if (round % 2 == 0) own += OnOwnThread(loop);
    first += loop();
    if (round % 2 != 0) own += OnOwnThread(loop);
    w.TakePort();
}

void PolledAtZero(Window& w) {
    w.Edit(10)->setText(QStringLiteral("0"));
    w.Edit(21)->setText(QStringLiteral("-1"));
    LoopFigures plotted, minimal, onFirst;
    double linkCpu = 0;
    const std::function<LoopFigures()> loop = [&] {
        return MinimalPolledLoop(w.sim.linkPath(), kRoundMs / 1000);
    };
    for (int r = 0; r < kRounds; ++r) {
        // The window's round and the minimal loop's take turns at going first, so a drift in
        // the machine's load weighs on both alike.
        if (r % 2 != 0) MinimalRound(w, r, loop, minimal, onFirst);
        w.Button(70)->click();
        QTest::qWait(200);  // under way
        const qint64 before = Received(w.sim);
        const double c0 = CpuMs();
        const double l0 = ThreadCpuMs("link");
        const double t0 = MonotonicMs();
        RunFor(static_cast<int>(kRoundMs));
        const double wall = MonotonicMs() - t0;
        const double cpu = CpuMs() - c0;
        linkCpu += ThreadCpuMs("link") - l0;
        plotted += LoopFigures{static_cast<long>(Received(w.sim) - before), wall, cpu};
        w.Stop();
        if (r % 2 == 0) MinimalRound(w, r, loop, minimal, onFirst);
    }
    const double rate = minimal.PerSecond() > 0 ? plotted.PerSecond() / minimal.PerSecond() : 0;
    const double cpu =
        minimal.CpuUsPerItem() > 0 ? plotted.CpuUsPerItem() / minimal.CpuUsPerItem() : 0;
    Report("polled AD0 at interval 0: samples per second, window / minimal loop",
           QStringLiteral("%1 / %2 (%3 %; bar: at least 95 %)")
               .arg(plotted.PerSecond(), 0, 'f', 0)
               .arg(minimal.PerSecond(), 0, 'f', 0)
               .arg(rate * 100, 0, 'f', 1));
    Report("polled AD0 at interval 0: CPU per sample, window / minimal loop",
           QStringLiteral("%1 / %2 us (%3x; bar: at most 1.2x)")
               .arg(plotted.CpuUsPerItem(), 0, 'f', 1)
               .arg(minimal.CpuUsPerItem(), 0, 'f', 1)
               .arg(cpu, 0, 'f', 2));
    Report("polled AD0 at interval 0: CPU per sample on the link thread",
           QStringLiteral("%1 us").arg(linkCpu / std::max(1L, plotted.items) * 1000, 0, 'f', 1));
    Report(
        "polled AD0 at interval 0: the minimal loop on the window's thread",
        QStringLiteral("%1 samples/s, %2 us per sample (window: %3 %, %4x)")
            .arg(onFirst.PerSecond(), 0, 'f', 0)
            .arg(onFirst.CpuUsPerItem(), 0, 'f', 1)
            .arg(onFirst.PerSecond() > 0 ? plotted.PerSecond() / onFirst.PerSecond() * 100 : 0, 0,
                 'f', 1)
            .arg(onFirst.CpuUsPerItem() > 0 ? plotted.CpuUsPerItem() / onFirst.CpuUsPerItem() : 0,
                 0, 'f', 2));
}

// Whether a pass of the ramp skipped a value (its first value may be the tail of a line
// the pass's purge cut).
bool HasGap(const std::vector<bench::PlotSample>& s) {
    for (size_t i = 2; i < s.size(); ++i)
        if (s[i].values[0] != ((s[i - 1].values[0] + 1) & 0xFF)) return true;
    return false;
}

void StreamAtLineRate(Window& w) {
    w.Edit(21)->setText(QStringLiteral("-1"));
    w.sim.control("stream ramp 0");
    LoopFigures plotted, minimal, onFirst;
    double linkCpu = 0, windowCpu = 0;
    int checked = 0, broken = 0;
    const std::function<LoopFigures()> loop = [&] {
        return MinimalStreamLoop(w.sim.linkPath(), kRoundMs / 1000);
    };
    for (int r = 0; r < kRounds; ++r) {
        if (r % 2 != 0) MinimalRound(w, r, loop, minimal, onFirst);
        w.Button(66)->click();
        QTest::qWait(200);
        const double c0 = CpuMs();
        const double l0 = ThreadCpuMs("link");
        const double m0 = ThreadCpuMs("bench_plot");
        const double t0 = MonotonicMs();
        RunFor(static_cast<int>(kRoundMs));
        const double wall = MonotonicMs() - t0;
        const double cpu = CpuMs() - c0;
        linkCpu += ThreadCpuMs("link") - l0;
        windowCpu += ThreadCpuMs("bench_plot") - m0;
        plotted += LoopFigures{0, wall, cpu};
        w.Stop();
        if (r % 2 == 0) MinimalRound(w, r, loop, minimal, onFirst);
    }
    // Nothing lost: single passes, each checked whole once it has ended.
    w.Edit(21)->setText(QStringLiteral("0"));
    for (int p = 0; p < 40; ++p) {
        w.Button(66)->click();
        QTest::qWait(5);
        w.WaitIdle();
        ++checked;
        const auto& s = w.form->plotPainter().record().samples();
        if (s.size() != 256 || HasGap(s)) ++broken;
    }
    w.sim.control("stream off");
    Report("full-rate stream: single Plotter passes checked / with a gap or short",
           QStringLiteral("%1 / %2").arg(checked).arg(broken));
    Report("full-rate stream: CPU of one core, window / minimal reader",
           QStringLiteral("%1 % / %2 % (bar: at most 3x, or 3 % where that is more)")
               .arg(plotted.CpuShare(), 0, 'f', 2)
               .arg(minimal.CpuShare(), 0, 'f', 2));
    Report("full-rate stream: CPU of one core on the link thread / the window's thread",
           QStringLiteral("%1 % / %2 %")
               .arg(linkCpu / plotted.wallMs * 100, 0, 'f', 2)
               .arg(windowCpu / plotted.wallMs * 100, 0, 'f', 2));
    Report("full-rate stream: the minimal reader on the window's thread",
           QStringLiteral("%1 % of one core").arg(onFirst.CpuShare(), 0, 'f', 2));
}

void UnderModalDialog(Window& w) {
    w.Edit(10)->setText(QStringLiteral("0,2"));
    w.Edit(21)->setText(QStringLiteral("-1"));
    w.Button(70)->click();
    QTest::qWait(300);
    qint64 before = Received(w.sim);
    double t0 = MonotonicMs();
    QTest::qWait(1500);
    const double quiet = (Received(w.sim) - before) / (MonotonicMs() - t0) * 1000;
    QDialog dialog(w.form.get());
    dialog.setModal(true);
    QTimer::singleShot(1500, &dialog, &QDialog::reject);
    before = Received(w.sim);
    t0 = MonotonicMs();
    dialog.exec();
    const double open = (Received(w.sim) - before) / (MonotonicMs() - t0) * 1000;
    w.Stop();
    Report("AD0 at 4 ms: requests per second, window quiet / modal dialog open",
           QStringLiteral("%1 / %2").arg(quiet, 0, 'f', 1).arg(open, 0, 'f', 1));
}

void SilentBoard(Window& w) {
    w.sim.control("stream off");
    w.Edit(21)->setText(QStringLiteral("1"));
    w.Button(66)->click();
    QTest::qWait(300);
    const double c0 = CpuMs();
    const double t0 = MonotonicMs();
    QTest::qWait(3000);
    const double wall = MonotonicMs() - t0;
    Report("Plotter waiting for a silent board: CPU of one core",
           QStringLiteral("%1 %").arg((CpuMs() - c0) / wall * 100.0, 0, 'f', 2));
    w.Stop();
}

// A board unplugged while a plot reads it, and in the editor view while the terminal
// shows its stream: the CPU once the loss is noticed (nothing should spin on the hung-up
// port), then the board back and the port taken up again.
void LostBoard(Window& w) {
    const auto idleAfterLoss = [&w](const char* what) {
        if (!QTest::qWaitFor([&w] { return !testsupport::LinkOf(w.form).status().PortOpen(); },
                             10000))
            std::fprintf(stderr, "the loss was not noticed\n");
        w.WaitIdle();
        const double c0 = CpuMs();
        const double t0 = MonotonicMs();
        QTest::qWait(2000);
        const double wall = MonotonicMs() - t0;
        Report(what, QStringLiteral("%1 %").arg((CpuMs() - c0) / wall * 100.0, 0, 'f', 2));
        w.sim.control("restore");
        w.TakePort();
        w.Settle();
    };
    w.sim.control("stream ramp 50");
    w.Edit(21)->setText(QStringLiteral("1"));
    w.Button(66)->click();
    QTest::qWait(300);
    w.sim.control("drop");
    idleAfterLoss("board lost during Plotter: CPU of one core after");
    w.form->MenuItem1Click();
    w.sim.control("stream ramp 2000");
    QTest::qWait(300);
    w.sim.control("drop");
    idleAfterLoss("board lost under the terminal: CPU of one core after");
    w.sim.control("stream off");
    w.Stop();
}

// "Trigger...": the choice and the share before the crossing set, OK.
void SetTrigger(Window& w, bench::TriggerChoice choice, int pre) {
    w.form->findChild<QAction*>(QStringLiteral("ActionTrigger"))->trigger();
    auto* dialog = w.form->findChild<app::TriggerDialog*>();
    if (dialog == nullptr) return std::fprintf(stderr, "no trigger dialog\n"), void();
    dialog->findChild<QComboBox*>(QStringLiteral("TriggerChoice"))->setCurrentIndex(int(choice));
    dialog->findChild<QSpinBox*>(QStringLiteral("TriggerPre"))->setValue(pre);
    dialog->accept();
    QCoreApplication::processEvents();
}

// A triggered "AD1" at 4 ms, "Normal", 20 % before the crossing, passes repeating without a
// pause, on a square wave of 1.2 s the board's control forces on AD1: every whole pass has the
// crossing at index 100, and the requests go out at the pace whether armed or not.
void TriggerNormal(Window& w) {
    SetTrigger(w, bench::TriggerChoice::Normal, 20);
    w.Edit(10)->setText(QStringLiteral("0,2"));
    w.Edit(21)->setText(QStringLiteral("-1"));
    bool high = false;
    w.sim.control("set ad1 0");
    QTimer wave;
    QObject::connect(&wave, &QTimer::timeout, [&] {
        high = !high;
        w.sim.control(high ? "set ad1 255" : "set ad1 0");
    });
    wave.start(600);
    const qsizetype from = w.sim.log().size();
    const std::size_t kept0 = w.form->measuring().history().size();
    const double t0 = MonotonicMs();
    w.Button(71)->click();
    constexpr std::size_t kPasses = 8;
    if (!QTest::qWaitFor([&] { return w.form->measuring().history().size() >= kept0 + kPasses; },
                         60000))
        std::fprintf(stderr, "fewer than %zu triggered passes came\n", kPasses);
    const double wall = MonotonicMs() - t0;
    w.Stop();
    wave.stop();
    w.sim.control("set ad1 auto");
    SetTrigger(w, bench::TriggerChoice::Off, 20);
    const bench::PlotHistory& history = w.form->measuring().history();
    int whole = 0;
    int atIndex = 0;
    for (std::size_t i = kept0; i < history.size(); ++i) {
        const bench::PlotRecord& r = history.at(i).record;
        if (r.samples().size() != 500) continue;
        ++whole;
        atIndex += r.triggerIndex() == 100 && r.samples()[99].values[0] < 128 &&
                   r.samples()[100].values[0] >= 128;
    }
    std::vector<double> times;
    const auto log = w.sim.log();
    for (qsizetype i = from; i < log.size(); ++i)
        if (log[i].value == 'F') times.push_back(log[i].ms);
    int paced = 0;
    for (std::size_t k = 1; k < times.size(); ++k)
        paced += std::abs(times[k] - times[k - 1] - 4.0) <= 0.5 ? 1 : 0;
    const double span = times.size() > 1 ? times.back() - times.front() : 1;
    Report("trigger Normal at 4 ms: whole passes with the crossing at index 100",
           QStringLiteral("%1 / %2 (in %3 s)").arg(atIndex).arg(whole).arg(wall / 1000, 0, 'f', 1));
    Report("trigger Normal at 4 ms: requests a second, armed and in passes",
           QStringLiteral("%1 (%2 requests; %3 % of gaps within 0.5 ms of 4 ms)")
               .arg(double(times.size() - 1) / span * 1000, 0, 'f', 1)
               .arg(times.size())
               .arg(100.0 * paced / double(std::max<std::size_t>(times.size() - 1, 1)), 0, 'f', 2));
}

void Closing(Window& w) {
    const double t0 = MonotonicMs();
    w.form->close();
    const double hidden = w.form->isVisible() ? -1 : MonotonicMs() - t0;
    if (!QTest::qWaitFor([&w] { return w.form->linkClosed(); }, 10000))
        std::fprintf(stderr, "the closing did not end\n");
    const double done = MonotonicMs() - t0;
    w.form.reset();
    const double gone = MonotonicMs() - t0;
    Report("close request to window hidden (bar: under 100 ms)",
           QStringLiteral("%1 ms").arg(hidden, 0, 'f', 2));
    Report("close request to burst sent and port released / window object gone",
           QStringLiteral("%1 / %2 ms (bar: burst + 300 ms)")
               .arg(done, 0, 'f', 0)
               .arg(gone, 0, 'f', 0));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList only = app.arguments().mid(1);  // names of the parts to run; none: all
    const auto run = [&only](const char* part) {
        return only.isEmpty() || only.contains(QString::fromLatin1(part));
    };
    testsupport::SimBoard sim;
    if (!sim.start()) return 1;
    Window w(sim);
    if (!testsupport::LinkOf(w.form).status().PortOpen()) return 1;
    sim.control("set ad0 100");
    if (run("pacing") || run("measuring")) WarmUp(w);
    if (run("pacing")) Pacing(w, User::Quiet);
    if (run("pacing")) Pacing(w, User::Busy);
    if (run("pacing") || run("measuring")) Pacing(w, User::Measuring);
    if (run("pacing") || run("analysing")) Pacing(w, User::Analysing);
    if (run("polled")) PolledAtZero(w);
    if (run("stream")) StreamAtLineRate(w);
    if (run("dialog")) UnderModalDialog(w);
    if (run("silent")) SilentBoard(w);
    if (run("lost")) LostBoard(w);
    if (run("trigger")) TriggerNormal(w);
    if (run("close")) Closing(w);
    return 0;
}
