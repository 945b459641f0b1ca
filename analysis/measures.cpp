#include "analysis/measures.h"

#include <gsl/gsl_fit.h>

#include <algorithm>
#include <cmath>

namespace analysis {

Between MeasureBetween(std::span<const double> t, std::span<const double> y, double from,
                       double to) {
    Between b;
    const std::size_t n = std::min(t.size(), y.size());
    const double lo = std::min(from, to);
    const double hi = std::max(from, to);
    if (!(lo <= hi)) return b;  // a cursor that is not a number selects nothing
    const auto begin = t.begin();
    const auto end = t.begin() + static_cast<std::ptrdiff_t>(n);
    const std::size_t first = static_cast<std::size_t>(std::lower_bound(begin, end, lo) - begin);
    const std::size_t past = static_cast<std::size_t>(std::upper_bound(begin, end, hi) - begin);
    b.first = static_cast<int>(first);
    b.last = static_cast<int>(past) - 1;
    if (past <= first) {
        b.last = b.first - 1;
        return b;
    }
    const std::size_t count = past - first;
    b.points = static_cast<int>(count);

    double sum = 0;
    for (std::size_t i = first; i < past; ++i) sum += y[i];
    b.mean = sum / static_cast<double>(count);

    for (std::size_t i = first + 1; i < past; ++i)
        b.area += (t[i] - t[i - 1]) * (y[i] + y[i - 1]) / 2;

    // The times rise, so they are all one time exactly when the range's ends are: no line
    // through a single instant has a slope.
    if (count >= 2 && t[first] != t[past - 1]) {
        double c0 = 0, c1 = 0, cov00 = 0, cov01 = 0, cov11 = 0, sumsq = 0;
        if (gsl_fit_linear(t.data() + first, 1, y.data() + first, 1, count, &c0, &c1, &cov00,
                           &cov01, &cov11, &sumsq) == 0 &&
            std::isfinite(c1))
            b.slope = c1;
    }
    return b;
}

std::vector<Crossing> LevelCrossings(std::span<const double> t, std::span<const double> y,
                                     double level) {
    std::vector<Crossing> out;
    const std::size_t n = std::min(t.size(), y.size());
    for (std::size_t i = 1; i < n; ++i) {
        const double y0 = y[i - 1];
        const double y1 = y[i];
        const bool rising = y0 < level && level <= y1;
        const bool falling = y0 >= level && level > y1;
        if (!rising && !falling) continue;
        // y0 != y1 here, so the division is safe; equal times give that time.
        const double share = (level - y0) / (y1 - y0);
        out.push_back({t[i - 1] + share * (t[i] - t[i - 1]), rising});
    }
    return out;
}

}  // namespace analysis
