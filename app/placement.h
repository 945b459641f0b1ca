#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace app {

// Where the design puts the window's top-left corner, in screen pixels.
inline constexpr QPoint kDesignPosition{572, 237};
// What the window manager is assumed to add around the window (a title bar and thin
// borders) until it has said, in screen pixels: the frame is known only once the window is
// shown, and the scale must be chosen before that.
inline constexpr QMargins kAssumedFrame{4, 32, 4, 4};
// A scale that has to be lowered goes down in steps of this much.
inline constexpr double kScaleStep = 0.05;

// The window and the screen it opens on.
struct WindowFit {
    double scale = 1;     // asked for (--scale, QT_SCALE_FACTOR; 1 without)
    double minScale = 1;  // the lowest it may be lowered to
    QSize size;           // the window (client area and menu bar) in the design's pixels
    QMargins frame;       // the window manager's frame, in screen pixels
    QRect available;      // the screen without its panels, in screen pixels
    QPoint design = kDesignPosition;
};

struct Placement {
    double scale = 1;  // the scale asked for, or the largest below it at which the window fits
    bool lowered = false;
    QPoint position;  // the frame's top-left for QWidget::move at that scale
    QRect frameRect;  // where the framed window lies, in screen pixels
};

// The window wholly inside the available area: at the design position whenever it fits
// there, else moved by as little as that takes. When the window does not fit at the scale
// asked for, the scale is lowered to the largest, in steps of kScaleStep, at which it does
// (not below minScale; a window that does not fit even then keeps its top-left corner on
// the screen).
Placement PlaceWindow(const WindowFit& fit);

// The scale Qt draws at: QT_SCALE_FACTOR, which --scale sets; nullopt when none is set.
std::optional<double> ScaleInEnvironment();

// With a QGuiApplication: the fit of a window of design size on the screen at the design
// position (or the primary screen), with the scale in effect and the assumed frame.
WindowFit MeasureScreen(const QSize& designSize, double scale, double minScale);

// The design's window size at scale 1, before the window exists: client area and menu bar.
QSize DesignWindowSize();

// The note the window title and standard error carry when the scale was lowered.
QString LoweredScaleNote(double asked, const Placement& placement);

}  // namespace app
