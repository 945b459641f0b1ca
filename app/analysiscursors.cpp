/*
 * Holds the cursors as indices into the selected run's sample times and turns them into lines on
 * the plot. Set, Clear and SetLevel end in Place, which moves the lines; TakeTimes and Select do
 * not, so after new times Place has to be called before the lines match. Mouse positions go the
 * other way, from pixel through the axis to a time and its nearest sample.
 */
#include "app/analysiscursors.h"

#include <algorithm>
#include <cmath>

#include "app/analysistraces.h"

namespace app {

namespace {

constexpr int kCursorGrabPx = 5;

}  // namespace

AnalysisCursors::AnalysisCursors(QCustomPlot& plot, const AnalysisTraces& traces)
    : plot_(plot), traces_(traces) {
    for (auto*& line : lines_) {
        // The plot owns an item from its construction on, so nothing here deletes the lines.
        line = new QCPItemStraightLine(&plot_);
        line->setPen(QPen(QColor(0, 0, 255), 1, Qt::DashLine));
        line->setVisible(false);
        line->setSelectable(false);
    }
    levelLine_ = new QCPItemStraightLine(&plot_);
    levelLine_->setPen(QPen(QColor(200, 0, 200), 1, Qt::DashDotLine));
    levelLine_->setVisible(false);
}

void AnalysisCursors::TakeTimes(std::vector<double> times, bool keepCursors) {
    std::array<std::optional<double>, 2> cursorTimes;
    // Read the times out before times_ is replaced: the same index can mean another moment in the
    // new rows.
    for (std::size_t n = 0; n < 2; ++n)
        if (keepCursors && at_[n] >= 0) cursorTimes[n] = times_[std::size_t(at_[n])];
    at_ = {-1, -1};
    times_ = std::move(times);
    for (std::size_t n = 0; n < 2; ++n) {
        // A cursor at 2 s goes when the new rows end at 1.5 s; SampleAt alone would move it to the
        // last row.
        if (cursorTimes[n] && !times_.empty() && *cursorTimes[n] >= times_.front() &&
            *cursorTimes[n] <= times_.back())
            at_[n] = SampleAt(*cursorTimes[n]);
    }
}

void AnalysisCursors::Set(int n, int sample) {
    if (sample >= static_cast<int>(times_.size())) sample = -1;
    at_[static_cast<std::size_t>(n)] = sample;
    selected_ = n;
    Place();
}

void AnalysisCursors::Clear() {
    at_ = {-1, -1};
    Place();
}

// The distances are taken only once both cursors are placed, so neither index is -1 there. On a
// tie cursor 0 moves.
int AnalysisCursors::ChooseFor(int sample) const {
    if (at_[0] < 0) return 0;
    if (at_[1] < 0) return 1;
    const double t = times_[std::size_t(sample)];
    const auto distance = [&](int c) {
        return std::abs(times_[std::size_t(at_[std::size_t(c)])] - t);
    };
    return distance(1) < distance(0) ? 1 : 0;
}

void AnalysisCursors::SetLevel(std::optional<double> level) {
    level_ = level;
    Place();
}

void AnalysisCursors::Place() {
    for (std::size_t n = 0; n < 2; ++n) {
        const int at = at_[n];
        lines_[n]->setVisible(at >= 0);
        if (at < 0) continue;
        const double x = traces_.Key(times_[static_cast<std::size_t>(at)]);
        // The line runs on past both points, so 0 and 1 only make it vertical.
        lines_[n]->point1->setCoords(x, 0);
        lines_[n]->point2->setCoords(x, 1);
    }
    levelLine_->setVisible(level_.has_value());
    if (level_) {
        levelLine_->point1->setCoords(0, *level_);
        levelLine_->point2->setCoords(1, *level_);
    }
}

int AnalysisCursors::SampleAt(double t) const {
    if (times_.empty()) return -1;
    // Needs the times in ascending order. Between samples at 1 s and 2 s, 1.6 s gives the later
    // one, and 1.5 s, a tie, the earlier.
    const auto it = std::lower_bound(times_.begin(), times_.end(), t);
    if (it == times_.begin()) return 0;
    if (it == times_.end()) return int(times_.size()) - 1;
    const auto before = it - 1;
    return int((t - *before <= *it - t ? before : it) - times_.begin());
}

int AnalysisCursors::SampleNear(double pixelX) const {
    return SampleAt(plot_.xAxis->pixelToCoord(pixelX) / traces_.timeScale());
}

int AnalysisCursors::Near(double pixelX) const {
    int best = -1;
    // Half a pixel over the range, compared with less-than: 5 px grabs, 5.5 px does not. The
    // second cursor wins only when strictly nearer.
    double bestDistance = kCursorGrabPx + 0.5;
    for (int n = 0; n < 2; ++n) {
        const int at = at_[static_cast<std::size_t>(n)];
        if (at < 0) continue;
        const double d =
            std::abs(plot_.xAxis->coordToPixel(traces_.Key(times_[std::size_t(at)])) - pixelX);
        if (d < bestDistance) {
            bestDistance = d;
            best = n;
        }
    }
    return best;
}

bool AnalysisCursors::NearLevel(double pixelY) const {
    return level_ && std::abs(plot_.yAxis->coordToPixel(*level_) - pixelY) <= kCursorGrabPx;
}

}  // namespace app
