/*
 * Turns the plot's cursors and level into lines of text for the selected run and marks the
 * cursors' rows in the table. Refresh asks MeasuresText, which writes the cursor times and adds
 * what BetweenLines and LevelLine return. Where the run is drawn as its overview, those two
 * measure on exact rows got from AnalysisRecordings, not on the drawn ones. Nothing is kept
 * between calls, so Refresh has to run again after a cursor, the level or the run changes.
 */
#include "app/analysisreadout.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

#include "analysis/measures.h"
#include "app/analysisrecordings.h"
#include "app/analysisview.h"
#include "app/analysiswindow.h"
#include "app/runtablemodel.h"
#include "bench/measure.h"
#include "bench/recording.h"

namespace app {

namespace {

// A value in its unit: volts to the millivolt, counts to a tenth.
QString ValueText(double v, const QString& unit) {
    // 1.23456 with "V" reads "1.235 V", and 512.34 with "counts" reads "512.3 counts".
    const int decimals = unit == QLatin1String("V") ? 3 : 1;
    return QString::number(v, 'f', decimals) + QLatin1Char(' ') + unit;
}

// DurationText takes milliseconds, while times here are in seconds: 2.5 is passed on as 2500.
QString SecondsText(double s) {
    return bench::DurationText(s * 1000.0);
}

}  // namespace

QString AnalysisReadout::UndersamplingText() const {
    const analysis::Run* run = w_.selectedRun();
    // An overview's minima and maxima reverse at every step: only real rows tell.
    if (run == nullptr || run->facts().layout != bench::PlotLayout::Time || w_.ShowsOverview(*run))
        return {};
    QStringList notes;
    for (int t = 0; t < run->traceCount(); ++t) {
        const QString note = bench::UndersamplingNote(run->record, t);
        if (!note.isEmpty()) notes << note;
    }
    return notes.join(QLatin1Char('\n'));
}

// An empty result means there is nothing to measure or nothing placed, and Refresh then shows its
// hint instead.
QString AnalysisReadout::MeasuresText() const {
    const analysis::Run* run = w_.selectedRun();
    if (run == nullptr || run->size() == 0) return {};
    // Only this layout is turned away. A run drawn as lanes still has a time axis and gets its
    // measures.
    if (run->facts().layout == bench::PlotLayout::Pairs)
        return QStringLiteral("XY: cursors measure time traces only");
    const std::vector<double> t = analysis::TimesS(*run);
    QStringList lines;
    const int c1 = w_.view_->cursor(0);
    const int c2 = w_.view_->cursor(1);
    // The cursor is used directly as a row index, so it must belong to the run drawn now; a
    // negative one is not placed.
    if (c1 >= 0) lines << QStringLiteral("cursor 1: %1").arg(SecondsText(t[std::size_t(c1)]));
    if (c2 >= 0) lines << QStringLiteral("cursor 2: %1").arg(SecondsText(t[std::size_t(c2)]));
    if (c1 >= 0 && c2 >= 0) lines << BetweenLines(*run, c1, c2);
    if (const auto level = w_.view_->level()) lines << LevelLine(*run, *level);
    return lines.join(QLatin1Char('\n'));
}

QStringList AnalysisReadout::BetweenLines(const analysis::Run& drawn, int c1, int c2) const {
    // The drawn rows, or a recording's exact rows between the cursors where it shows its
    // overview; i1 and i2 are the cursors' rows in them.
    const analysis::Run* run = &drawn;
    std::size_t i1 = std::size_t(c1);
    std::size_t i2 = std::size_t(c2);
    // Row numbers of the overview mean nothing in the exact rows, so the cursors are carried over
    // as times.
    if (w_.ShowsOverview(drawn)) {
        const std::vector<double> shown = analysis::TimesS(drawn);
        const double a = shown[i1];
        const double b = shown[i2];
        run = w_.recordings_->ExactRows(drawn, std::min(a, b), std::max(a, b));
        if (run == nullptr || run->size() == 0) return {};
        // The slice's first row stands for the earlier cursor and its last for the later one. With
        // cursor 1 at 5 s and cursor 2 at 2 s, i1 is the last row and i2 is 0, which keeps the
        // sign of the differences.
        i1 = a <= b ? 0 : run->size() - 1;
        i2 = a <= b ? run->size() - 1 : 0;
    }
    const std::vector<double> t = analysis::TimesS(*run);
    const QString unit = w_.view_->valueUnit();
    // Signed from cursor 1 to cursor 2: 5 s and 2 s give -3 s. The frequency below takes the
    // absolute value, about 0.333 Hz.
    const double dt = t[i2] - t[i1];
    QStringList lines;
    QString line = QStringLiteral("Δt = %1").arg(SecondsText(dt));
    // With both cursors at one time there is no frequency, and the division is left out.
    if (dt != 0) line += QStringLiteral(", 1/Δt = %1").arg(bench::HertzText(1.0 / std::abs(dt)));
    lines << line;
    for (int tr = 0; tr < run->traceCount(); ++tr) {
        // The values come in the unit the plot shows, the same one the text names.
        const std::vector<double> y = w_.view_->ShownValues(*run, tr);
        const analysis::Between b = analysis::MeasureBetween(t, y, t[i1], t[i2]);
        QString text = QStringLiteral("%1: Δ = %2, mean %3")
                           .arg(analysis::TraceName(*run, tr), ValueText(y[i2] - y[i1], unit),
                                ValueText(b.mean, unit));
        // The slope is optional and is left out when there is none.
        if (b.slope) text += QStringLiteral(", slope %1/s").arg(ValueText(*b.slope, unit));
        text += QStringLiteral(", area %1·s").arg(ValueText(b.area, unit));
        lines << text;
    }
    return lines;
}

// Reports where the window's chosen trace crosses the level. A run drawn with its own rows is
// searched over its whole length; one drawn as its overview only over the stretch read from its
// file.
QString AnalysisReadout::LevelLine(const analysis::Run& drawn, double level) const {
    const analysis::Run* run = &drawn;
    if (w_.ShowsOverview(drawn)) {
        // Between the cursors, or with them not both placed the range shown.
        auto [from, to] = w_.view_->shownTime();
        if (w_.view_->cursor(0) >= 0 && w_.view_->cursor(1) >= 0) {
            const std::vector<double> shown = analysis::TimesS(drawn);
            from = shown[std::size_t(w_.view_->cursor(0))];
            to = shown[std::size_t(w_.view_->cursor(1))];
        }
        // The cursors may stand in either order, but the slice is asked for from the earlier time
        // to the later.
        run = w_.recordings_->ExactRows(drawn, std::min(from, to), std::max(from, to));
        if (run == nullptr) return {};
    }
    const std::vector<double> t = analysis::TimesS(*run);
    const std::vector<double> y = w_.view_->ShownValues(*run, w_.trace_);
    QStringList rising, falling;
    // Each list keeps the order in which the crossings come.
    for (const analysis::Crossing& c : analysis::LevelCrossings(t, y, level))
        (c.rising ? rising : falling) << SecondsText(c.t);
    return QStringLiteral("level %1 on %2: rising at %3; falling at %4")
        .arg(ValueText(level, w_.view_->valueUnit()), analysis::TraceName(*run, w_.trace_),
             rising.isEmpty() ? QStringLiteral("none") : rising.join(QStringLiteral(", ")),
             falling.isEmpty() ? QStringLiteral("none") : falling.join(QStringLiteral(", ")));
}

void AnalysisReadout::Refresh() {
    const QString text = MeasuresText();
    w_.measures_->setText(text.isEmpty() ? QStringLiteral("Click the plot to place a cursor.")
                                         : text);
    // The rows are passed on as they are, negative ones for cursors not placed included.
    w_.table_->SetMarked(w_.view_->cursor(0), w_.view_->cursor(1));
}

}  // namespace app
