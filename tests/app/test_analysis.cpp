// The analysis window: runs that follow the bench's kept passes, real units from each run's
// own reference, fits, cursors and what lies between them, the table, the exports; and,
// against the simulated board, the charging curve's time constant and a bench that stays
// pixel for pixel as it was.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <cmath>

#include "app/analysisview.h"
#include "app/analysiswindow.h"
#include "app/runtablemodel.h"
#include "bench/plotexport.h"
#include "bench/plothistory.h"
#include "tests/app/fakedialogs.h"
#include "tests/support/findcontrol.h"
#include "tests/support/linkprobe.h"
#include "tests/support/settle.h"
#include "tests/support/simwindow.h"

using bench::PlotMode;
using testsupport::Find;

namespace {

constexpr qint64 kWall = 1'700'000'000'000;  // a wall-clock start for hand-made passes

// A pass of `samples` samples `stepMs` apart, each trace's value from f(i, trace).
template <typename F>
bench::PlotRecord Pass(PlotMode mode, int samples, double stepMs, const QString& reference, F f) {
    bench::PlotRecord r;
    r.Begin(mode, 0, kWall);
    for (int i = 0; i < samples; ++i) r.Add(i * stepMs, f(i, 0), f(i, 1), f(i, 2));
    r.SetReference(reference);
    return r;
}

bench::PlotRecord Ramp(PlotMode mode = PlotMode::AD1, const QString& reference = "VDD") {
    return Pass(mode, 500, 4, reference, [](int i, int) { return i % 256; });
}

// 255 · (1 − e^(−t/τ)) at 4 ms a sample, as AD1 after a step of PWM1 to 255.
bench::PlotRecord Charging(double tauMs) {
    return Pass(PlotMode::AD1, 500, 4, "3,3 V", [tauMs](int i, int) {
        return static_cast<int>(std::lround(255 * (1 - std::exp(-i * 4.0 / tauMs))));
    });
}

// The number after "name = " in a result line, in the unit that follows it.
double ResultValue(const QString& text, const QString& name, const QString& unit) {
    const QRegularExpression re(QRegularExpression::escape(name) +
                                QStringLiteral(" = (-?[0-9.]+) ± [0-9.]+ ") +
                                QRegularExpression::escape(unit));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : NAN;
}

QStringList Names(QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    return names;
}

}  // namespace

class TestAnalysis : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        history_ = std::make_unique<bench::PlotHistory>();
        window_ = std::make_unique<app::AnalysisWindow>(*history_, &dialogs_, nullptr);
        window_->show();
        list_ = Find<QListWidget>(window_.get(), "AnalysisRuns");
    }
    void cleanup() {
        window_.reset();
        history_.reset();
        dialogs_ = FakeDialogs();
    }

    // New passes appear as they end, named by mode, pass and wall-clock start; the runs the
    // user keeps stay when their passes leave the history, the others go with them; a run
    // the user deleted does not come back.
    void runsFollowTheHistory() {
        for (int pass = 1; pass <= 3; ++pass) history_->Add(Ramp(), pass);
        window_->SelectPass(0);
        const QString clock = QDateTime::fromMSecsSinceEpoch(kWall).toString("HH:mm:ss");
        QCOMPARE(Names(list_), (QStringList{"AD1 pass 1, " + clock, "AD1 pass 2, " + clock,
                                            "AD1 pass 3, " + clock}));
        QCOMPARE(list_->currentItem()->text(), "AD1 pass 3, " + clock);

        list_->item(0)->setCheckState(Qt::Checked);  // pass 1 is ticked: kept
        list_->item(1)->setText("first step");       // pass 2 is renamed: kept
        for (int pass = 4; pass <= 60; ++pass) history_->Add(Ramp(), pass);
        window_->HistoryChanged();
        // At most five times a second: nothing yet, then all of it at once.
        QCOMPARE(list_->count(), 3);
        QTRY_COMPARE(list_->count(), 2 + 50);
        QCOMPARE(list_->item(0)->text(), "AD1 pass 1, " + clock);
        QCOMPARE(list_->item(1)->text(), "first step");
        QCOMPARE(list_->item(2)->text(), "AD1 pass 11, " + clock);

        // The selected run (pass 3) went with the history: the newest is selected.
        QCOMPARE(list_->currentItem()->text(), "AD1 pass 60, " + clock);
        window_->DeleteSelected();
        QCOMPARE(list_->count(), 51);
        history_->Add(Ramp(), 61);
        window_->SelectPass(0);
        QVERIFY(!Names(list_).contains("AD1 pass 60, " + clock));
        QVERIFY(Names(list_).contains("AD1 pass 61, " + clock));
        // A view switch clears the bench's area, not the kept passes.
        QCOMPARE(list_->count(), 51);
        history_->Cleared();
        window_->SelectPass(0);
        QCOMPARE(list_->count(), 51);
    }

    // Volts where the run's own reference was a voltage, whatever the bench shows now;
    // counts where any drawn trace has none.
    void unitsFromTheRunsOwnReference_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("other");  // a ticked run overlaid ("": none)
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("cell");  // sample 100's last column in the table
        QTest::newRow("3,3 V") << "3,3 V"
                               << ""
                               << "V"
                               << "1.2941";
        QTest::newRow("5 V") << "5 V"
                             << ""
                             << "V"
                             << "1.9608";
        QTest::newRow("VDD") << "VDD"
                             << ""
                             << "counts"
                             << "100";
        QTest::newRow("3,3 V over VDD") << "3,3 V"
                                        << "VDD"
                                        << "counts"
                                        << "1.2941";
    }
    void unitsFromTheRunsOwnReference() {
        QFETCH(QString, reference);
        QFETCH(QString, other);
        QFETCH(QString, unit);
        QFETCH(QString, cell);
        if (!other.isEmpty()) history_->Add(Ramp(PlotMode::AD0, other), 1);
        history_->Add(Ramp(PlotMode::AD1, reference), 2);
        window_->SelectPass(0);
        if (!other.isEmpty()) list_->item(0)->setCheckState(Qt::Checked);
        QCOMPARE(window_->view()->valueUnit(), unit);
        QCOMPARE(window_->view()->yAxis->label(), unit);
        QCOMPARE(window_->view()->xAxis->label(), QStringLiteral("t (s)"));
        auto* table = Find<QTableView>(window_.get(), "AnalysisTable");
        const int last = table->model()->columnCount() - 1;
        QCOMPARE(table->model()->index(100, last).data().toString(), cell);
        QCOMPARE(table->model()->index(100, 1).data().toString(), QStringLiteral("0.400000"));
    }

    // One click fits the charging curve; a new fit of the same model replaces the old one,
    // and the fitted run is kept. A fit that does not converge says so and keeps nothing.
    void fitsTheChargingCurve() {
        history_->Add(Charging(100), 1);
        window_->SelectPass(0);
        window_->FitSelected(analysis::Model::ExpApproach);
        const QString results = window_->ResultsText();
        const double tau = ResultValue(results, "τ", "ms");
        QVERIFY2(std::abs(tau - 100) < 1, qPrintable(results));
        QVERIFY2(std::abs(ResultValue(results, "A", "V") - 3.3) < 0.02, qPrintable(results));
        QCOMPARE(Find<QPlainTextEdit>(window_.get(), "AnalysisResults")->toPlainText(), results);
        window_->FitSelected(analysis::Model::ExpApproach);
        QCOMPARE(window_->selectedRun()->fits.size(), std::size_t(1));
        window_->FitSelected(analysis::Model::Linear);
        QCOMPARE(window_->selectedRun()->fits.size(), std::size_t(2));

        for (int pass = 2; pass <= 60; ++pass) history_->Add(Ramp(), pass);
        window_->SelectPass(0);
        QVERIFY(window_->runs().runs().front().kept);
        QCOMPARE(window_->runs().runs().front().pass, 1);

        // A constant trace has no time constant.
        history_->Add(Pass(PlotMode::AD1, 500, 4, "VDD", [](int, int) { return 77; }), 61);
        window_->SelectPass(0);
        window_->FitSelected(analysis::Model::ExpDecay);
        QVERIFY(window_->selectedRun()->fits.empty());
        QVERIFY(!Find<QLabel>(window_.get(), "AnalysisStatus")->text().isEmpty());
    }

    // The user's formula gets its parameters' start values and fits like the built-ins.
    void fitsTheUsersFormula() {
        history_->Add(Pass(PlotMode::AD0, 500, 4, "VDD", [](int i, int) { return 20 + i / 4; }), 1);
        window_->SelectPass(0);
        QStringList asked;
        window_->SetFormulaAsk([&](QString& formula, std::vector<std::pair<QString, double>>& s) {
            formula = QStringLiteral("k*t + c0");
            s = {{"k", 10}, {"c0", 1}};
            asked << formula;
            return true;
        });
        window_->FitSelected(analysis::Model::Formula);
        QCOMPARE(asked.size(), 1);
        const QString results = window_->ResultsText();
        QVERIFY2(results.contains("k = 62."), qPrintable(results));  // 1/4 count per 4 ms
    }

    // Cursors give Δt, 1/Δt, each trace's change, mean, slope and area; the level cursor
    // the times the selected trace crosses it; the table marks the rows between them.
    void measuresBetweenTheCursors() {
        history_->Add(Ramp(), 1);
        window_->SelectPass(0);
        app::AnalysisView* view = window_->view();
        view->SetCursor(0, 100);
        view->SetCursor(1, 200);
        const QString text = window_->MeasuresText();
        QVERIFY2(text.contains("Δt = 400.0 ms, 1/Δt = 2.500 Hz"), qPrintable(text));
        QVERIFY2(text.contains("AD1: Δ = 100.0 counts, mean 150.0 counts, slope 250.0 counts/s,"
                               " area 60.0 counts·s"),
                 qPrintable(text));
        view->SetLevel(50.5);
        // The ramp wraps at 256: it falls through the level once and rises through it again.
        QVERIFY2(window_->MeasuresText().contains("level 50.5 counts on AD1: rising at 202.0 ms, "
                                                  "1.226 s; falling at 1.023 s"),
                 qPrintable(window_->MeasuresText()));
        auto* model = Find<QTableView>(window_.get(), "AnalysisTable")->model();
        QVERIFY(model->index(150, 0).data(Qt::BackgroundRole).isValid());
        QVERIFY(!model->index(201, 0).data(Qt::BackgroundRole).isValid());
        // The arrows move the selected cursor (the last placed) sample by sample.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->cursor(1), 201);
        QTest::keyClick(view, Qt::Key_Escape);
        QCOMPARE(view->cursor(0), -1);
    }

    // The mouse: a click places cursor 1, then 2, then moves the nearer; a press near a
    // cursor drags it; the wheel over the time axis zooms time alone; Home shows it all.
    void mouseOnThePlot() {
        history_->Add(Ramp(), 1);
        window_->SelectPass(0);
        app::AnalysisView* view = window_->view();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        const auto at = [view](double seconds, double value) {
            return QPoint(int(view->xAxis->coordToPixel(seconds)),
                          int(view->yAxis->coordToPixel(value)));
        };
        QTest::mouseClick(view, Qt::LeftButton, {}, at(0.4, 100));
        QTest::mouseClick(view, Qt::LeftButton, {}, at(1.2, 100));
        QVERIFY(std::abs(view->cursor(0) - 100) <= 2);
        QVERIFY(std::abs(view->cursor(1) - 300) <= 2);
        QTest::mouseClick(view, Qt::LeftButton, {}, at(1.0, 100));
        QVERIFY(std::abs(view->cursor(1) - 250) <= 2);
        // The table follows.
        auto* table = Find<QTableView>(window_.get(), "AnalysisTable");
        QCOMPARE(table->selectionModel()->selectedRows().value(0).row(), view->cursor(1));

        const QCPRange values = view->yAxis->range();
        const QCPRange times = view->xAxis->range();
        QWheelEvent wheel(QPointF(at(1.0, 0).x(), view->axisRect()->bottom() + 10), QPointF(),
                          QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view, &wheel);
        QVERIFY(view->xAxis->range().size() < times.size());
        QCOMPARE(view->yAxis->range(), values);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->xAxis->range(), times);

        // A press near a cursor drags it, and the data stays.
        const int before = view->cursor(0);
        QTest::mousePress(view, Qt::LeftButton, {}, at(0.4, 100) + QPoint(3, 0));
        QTest::mouseMove(view, at(0.6, 100));
        QTest::mouseRelease(view, Qt::LeftButton, {}, at(0.6, 100));
        QVERIFY(std::abs(view->cursor(0) - 150) <= 2);
        QVERIFY(view->cursor(0) != before);
        QCOMPARE(view->xAxis->range(), times);
        // A left drag elsewhere pans: the same span, shifted.
        Drag(view, Qt::NoModifier, at(1.5, 50), at(1.7, 50));
        QVERIFY(std::abs(view->xAxis->range().size() - times.size()) < 1e-9);
        QVERIFY(view->xAxis->range().lower < times.lower - 0.1);
        view->WholeData();
        // A Ctrl+left drag zooms into the box.
        Drag(view, Qt::ControlModifier, at(0.5, 200), at(0.9, 50));
        QVERIFY2(std::abs(view->xAxis->range().lower - 0.5) < 0.02 &&
                     std::abs(view->xAxis->range().upper - 0.9) < 0.02,
                 qPrintable(QStringLiteral("%1 .. %2")
                                .arg(view->xAxis->range().lower)
                                .arg(view->xAxis->range().upper)));
        QVERIFY(std::abs(view->yAxis->range().lower - 50) < 3);
    }

    // "XY" draws x against y at equal scales; the bit modes as eight lanes.
    void layouts() {
        history_->Add(Pass(PlotMode::XY, 513, 1, "VDD",
                           [](int i, int trace) {
                               const double a = i * 2 * M_PI / 512;
                               return int(128 + 100 * (trace == 0 ? std::cos(a) : std::sin(a)));
                           }),
                      1);
        window_->SelectPass(0);
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        app::AnalysisView* view = window_->view();
        view->WholeData();
        QCOMPARE(view->xAxis->label(), QStringLiteral("x (counts)"));
        const double pxPerX = view->axisRect()->width() / view->xAxis->range().size();
        const double pxPerY = view->axisRect()->height() / view->yAxis->range().size();
        QVERIFY2(std::abs(pxPerX / pxPerY - 1) < 0.01,
                 qPrintable(QString::number(pxPerX / pxPerY)));

        history_->Add(Ramp(PlotMode::Bits), 2);
        window_->SelectPass(0);
        auto ticker = view->yAxis->ticker().dynamicCast<QCPAxisTickerText>();
        QVERIFY(ticker);
        QCOMPARE(ticker->ticks().size(), 8);
        QCOMPARE(ticker->ticks().first(), QStringLiteral("Bit 0"));
        QCOMPARE(view->graphCount(), 8);
    }

    // Pictures at 1x and 2x, SVG and PDF, the ticked runs as CSV and as a spreadsheet; a
    // name without an extension gets the type's.
    void exports() {
        QTemporaryDir dir;
        history_->Add(Charging(100), 1);
        history_->Add(Ramp(), 2);
        window_->SelectPass(0);
        list_->item(0)->setCheckState(Qt::Checked);
        list_->item(1)->setCheckState(Qt::Checked);
        const auto read = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        dialogs_.fileName = dir.filePath("plot");
        QVERIFY(window_->SavePicture(1));
        const QImage one = QImage::fromData(read(dir.filePath("plot.png")));
        dialogs_.fileName = dir.filePath("plot2.png");
        QVERIFY(window_->SavePicture(2));
        const QImage two = QImage::fromData(read(dir.filePath("plot2.png")));
        QCOMPARE(one.size(), window_->view()->size());
        QCOMPARE(two.size(), window_->view()->size() * 2);
        dialogs_.fileName = dir.filePath("plot");
        QVERIFY(window_->SaveVector(false));
        QVERIFY(read(dir.filePath("plot.svg")).contains("<svg"));
        QVERIFY(window_->SaveVector(true));
        QVERIFY(read(dir.filePath("plot.pdf")).startsWith("%PDF"));
        dialogs_.fileName = dir.filePath("runs");
        QVERIFY(window_->ExportCsv());
        const QList<QByteArray> rows = read(dir.filePath("runs.csv")).split('\n');
        QCOMPARE(rows.size(), 1 + 2 * 500 + 1);
        QVERIFY(rows[0].startsWith("run,index,time_s,AD1"));
        QVERIFY(window_->ExportSpreadsheet());
        QVERIFY(read(dir.filePath("runs.xlsx")).startsWith("PK"));
        // A folder that is not there: the error box, and nothing claimed.
        dialogs_.fileName = dir.filePath("none/plot.png");
        QVERIFY(!window_->SavePicture(1));
        QCOMPARE(dialogs_.errors.size(), 1);
    }

    // No pass yet, then a pass of one sample: nothing to fit or export says so, and
    // nothing breaks.
    void emptyAndTinyRuns() {
        window_->SelectPass(0);
        QCOMPARE(list_->count(), 0);
        QCOMPARE(window_->selectedRun(), nullptr);
        window_->FitSelected(analysis::Model::Sine);
        QCOMPARE(Find<QLabel>(window_.get(), "AnalysisStatus")->text(),
                 QStringLiteral("No run to fit."));
        QVERIFY(window_->MeasuresText().isEmpty());
        QVERIFY(!window_->ExportCsv());
        window_->DeleteSelected();
        history_->Add(Pass(PlotMode::AD1, 1, 4, "3,3 V", [](int, int) { return 9; }), 1);
        window_->SelectPass(0);
        window_->view()->SetCursor(0, 0);
        window_->view()->SetCursor(1, 0);
        // No 1/Δt for Δt = 0, no slope from one point.
        QCOMPARE(window_->MeasuresText(),
                 QStringLiteral("cursor 1: 0.000 ms\ncursor 2: 0.000 ms\nΔt = 0.000 ms\n"
                                "AD1: Δ = 0.000 V, mean 0.116 V, area 0.000 V·s"));
        window_->FitSelected(analysis::Model::Linear);
        QVERIFY(window_->selectedRun()->fits.empty());
        QVERIFY(!Find<QLabel>(window_.get(), "AnalysisStatus")->text().isEmpty());
    }

    // Selected rows copy as tab-separated text under a header with units.
    void tableRowsAsText() {
        history_->Add(Ramp(PlotMode::AD01, "3,3 V"), 1);
        window_->SelectPass(0);
        app::RunTableModel model;
        model.SetRun(window_->selectedRun());
        QCOMPARE(model.RowsText({0, 255}),
                 QStringLiteral("index\tt (s)\tAD0 (counts)\tAD0 (V)\tAD1 (counts)\tAD1 (V)\n"
                                "0\t0.000000\t0\t0.0000\t0\t0.0000\n"
                                "255\t1.020000\t255\t3.3000\t255\t3.3000\n"));
    }

  private:
    static void Drag(QWidget* view, Qt::KeyboardModifiers keys, QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, keys, from);
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(view, from + (to - from) * step / 4);
        QTest::mouseRelease(view, Qt::LeftButton, keys, to);
    }

    std::unique_ptr<bench::PlotHistory> history_;
    std::unique_ptr<app::AnalysisWindow> window_;
    QListWidget* list_ = nullptr;
    FakeDialogs dialogs_;
};

// The window against the simulated board: the charging curve's time constant, and the
// bench's area unchanged by anything the analysis window does.
class TestAnalysisOnTheBoard : public QObject {
    Q_OBJECT
  private slots:
    void chargingCurveAndAnUntouchedBench() {
        QVERIFY(win_.startSim());
        QVERIFY(win_.open(&dialogs_, "Pico"));  // its reference reads "3,3 V"
        app::TForm1& form = *win_.form;
        form.MenuItem2Click();
        Find<QTimer>(&form, "Timer2")->stop();
        QTRY_VERIFY(!form.client().Busy());
        testsupport::Settle(&form);
        Find<QLineEdit>(&form, "Edit21")->setText(QStringLiteral("0"));
        QCOMPARE(win_.sim->control("get ad1"), QByteArray("ok 0"));
        // PWM1 = 255, then at once one pass of AD1 (500 samples, 4 ms apart): the set command
        // reaches the board before the pass's purge.
        Find<QLineEdit>(&form, "Edit19")->setText(QStringLiteral("255"));
        Find<QPushButton>(&form, "Button90")->click();
        form.plot().RunPlot(PlotMode::AD1);
        QTRY_VERIFY_WITH_TIMEOUT(!form.client().Busy(), 10000);
        QCOMPARE(win_.sim->control("get pwm1"), QByteArray("ok 255"));
        testsupport::Settle(&form);
        const QImage bench = bench::PlotAreaPicture(form.surface());
        const QImage panel = Find<QWidget>(&form, "Panel1")->grab().toImage();

        form.plot().ShowAnalysis();
        app::AnalysisWindow* analysis = form.analysisWindow();
        QVERIFY(analysis != nullptr);
        QCOMPARE(analysis->windowTitle(), QStringLiteral("Morvane analysis"));
        QCOMPARE(analysis->selectedRun()->record.reference(), QStringLiteral("3,3 V"));
        analysis->FitSelected(analysis::Model::ExpApproach);
        const QString results = analysis->ResultsText();
        const double tau = ResultValue(results, "τ", "ms");
        QVERIFY2(std::abs(tau - 100) < 3,
                 qPrintable(results + Find<QLabel>(analysis, "AnalysisStatus")->text()));
        analysis->view()->xAxis->setRange(0.1, 0.3);
        analysis->view()->replot();
        form.plot().ShowAnalysis();  // asked again: the same window, raised
        QCOMPARE(form.analysisWindow(), analysis);
        testsupport::Settle(&form);
        QCOMPARE(bench::PlotAreaPicture(form.surface()), bench);
        QCOMPARE(Find<QWidget>(&form, "Panel1")->grab().toImage(), panel);
        win_.closeWindow();
    }

  private:
    testsupport::SimWindow win_;
    FakeDialogs dialogs_;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int status = 0;
    {
        TestAnalysis t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestAnalysisOnTheBoard t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "test_analysis.moc"
