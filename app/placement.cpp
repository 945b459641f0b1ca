#include "app/placement.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <utility>

namespace app {

namespace {

// The design's client area, as form1.ui sizes it, wanted before the window exists (the scale
// tests compare the two); the menu bar comes on top of it.
constexpr int kClientWidth = 721;
constexpr int kClientHeight = 514;

QSize Outer(const WindowFit& fit, double scale) {
    return {static_cast<int>(std::ceil(fit.size.width() * scale - 1e-9)) + fit.frame.left() +
                fit.frame.right(),
            static_cast<int>(std::ceil(fit.size.height() * scale - 1e-9)) + fit.frame.top() +
                fit.frame.bottom()};
}

// A logical coordinate in screen pixels, rounded as Qt rounds it.
int OnScreen(int logical, double scale) {
    return static_cast<int>(std::lround(logical * scale));
}

// One axis: the logical coordinates at which a span of screen pixels lies within
// [low, high); first > last when there is none.
std::pair<int, int> Room(int span, int low, int high, double scale) {
    int first = static_cast<int>(std::ceil(low / scale));
    while (OnScreen(first - 1, scale) >= low) --first;
    while (OnScreen(first, scale) < low) ++first;
    int last = static_cast<int>(std::floor((high - span) / scale));
    while (OnScreen(last + 1, scale) + span <= high) ++last;
    while (last >= first && OnScreen(last, scale) + span > high) --last;
    return {first, last};
}

std::pair<int, int> RoomX(const WindowFit& fit, double scale) {
    return Room(Outer(fit, scale).width(), fit.available.left(), fit.available.right() + 1, scale);
}

std::pair<int, int> RoomY(const WindowFit& fit, double scale) {
    return Room(Outer(fit, scale).height(), fit.available.top(), fit.available.bottom() + 1, scale);
}

bool Fits(const WindowFit& fit, double scale) {
    const auto [left, right] = RoomX(fit, scale);
    const auto [top, bottom] = RoomY(fit, scale);
    return left <= right && top <= bottom;
}

// One axis: the coordinate nearest the design's within the room; its low end when there is
// no room (the window's top-left corner stays on the screen).
int Place(int design, std::pair<int, int> room, double scale) {
    const auto [first, last] = room;
    if (last < first) return first;
    return std::clamp(static_cast<int>(std::lround(design / scale)), first, last);
}

}  // namespace

Placement PlaceWindow(const WindowFit& fit) {
    Placement out;
    out.scale = fit.scale;
    if (!Fits(fit, out.scale) && fit.size.width() > 0 && fit.size.height() > 0) {
        const double room =
            std::min((fit.available.width() - fit.frame.left() - fit.frame.right()) /
                         static_cast<double>(fit.size.width()),
                     (fit.available.height() - fit.frame.top() - fit.frame.bottom()) /
                         static_cast<double>(fit.size.height()));
        // Whole steps, so that the scale reads as a plain number (1.8, not 1.8127).
        int steps = static_cast<int>(std::floor(room / kScaleStep + 1e-9));
        const auto at = [](int n) { return std::round(n * kScaleStep * 100) / 100; };
        while (steps > 0 && !Fits(fit, at(steps))) --steps;
        out.scale = std::clamp(at(steps), std::min(fit.minScale, fit.scale), fit.scale);
        out.lowered = out.scale < fit.scale;
    }
    out.position = {Place(fit.design.x(), RoomX(fit, out.scale), out.scale),
                    Place(fit.design.y(), RoomY(fit, out.scale), out.scale)};
    out.frameRect =
        QRect(QPoint(OnScreen(out.position.x(), out.scale), OnScreen(out.position.y(), out.scale)),
              Outer(fit, out.scale));
    return out;
}

std::optional<double> ScaleInEnvironment() {
    bool ok = false;
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (!ok || !(scale > 0)) return std::nullopt;
    return scale;
}

WindowFit MeasureScreen(const QSize& designSize, double scale, double minScale) {
    WindowFit fit;
    fit.scale = scale;
    fit.minScale = minScale;
    fit.size = designSize;
    fit.frame = kAssumedFrame;
    // Qt's logical pixels are screen pixels divided by the scale.
    const QPoint at(static_cast<int>(kDesignPosition.x() / scale),
                    static_cast<int>(kDesignPosition.y() / scale));
    QScreen* screen = QGuiApplication::screenAt(at);
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect logical = screen->availableGeometry();
        // Inward to whole screen pixels: a logical edge may fall inside one.
        const int left = static_cast<int>(std::ceil(logical.left() * scale - 1e-9));
        const int top = static_cast<int>(std::ceil(logical.top() * scale - 1e-9));
        const int right = static_cast<int>(std::floor((logical.right() + 1) * scale + 1e-9));
        const int bottom = static_cast<int>(std::floor((logical.bottom() + 1) * scale + 1e-9));
        fit.available = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    }
    return fit;
}

QSize DesignWindowSize() {
    // The window's menu bar as the window makes it (its font is the window's).
    QMenuBar bar;
    QFont small = bar.font();
    small.setPixelSize(11);
    bar.setFont(small);
    for (const char* caption : {"Quillrune", "Morvane", "Help"})
        bar.addAction(QString::fromLatin1(caption));
    return {kClientWidth, kClientHeight + bar.sizeHint().height()};
}

QString LoweredScaleNote(double asked, const Placement& placement) {
    return QStringLiteral("scale %1: at %2 the window does not fit the screen")
        .arg(placement.scale)
        .arg(asked);
}

}  // namespace app
