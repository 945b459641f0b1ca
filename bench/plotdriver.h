#pragma once

#include <QRect>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QTimer;

namespace bench {

class PlotSurface;

// The stop request for plot loops, shared by the program (false at start). A plot sets it
// false when it starts and true when it ends; view switches and shutdown set it true.
bool& PlotStop();

enum class PlotMode { Plotter, Plotter2, XY, Bits, AD0, AD1, AD01, AD012, Port };

// The button caption of a mode ("Plotter", ..., "Port 0...7").
QString ModeCaption(PlotMode mode);
// Polled modes request each sample; the others listen to the board's stream.
bool IsPolled(PlotMode mode);

// What the driver needs from the window. All are called on the GUI thread.
struct PlotHooks {
    std::function<void()> disableTimers;        // Timer1 and Timer2 off, at every pass
    std::function<QString()> repeatText;        // Edit21's text, read at the end of every pass
    std::function<QString()> measText;          // Edit10's text, read at every polled pass
    std::function<void(const QRect&)> repaint;  // show this part of the surface
};

// Runs plot modes, one at a time. Run returns when the plot has ended, with PlotStop true.
// While it waits it lets the window work (devlink::Pump), so Run may be entered again from
// inside: the new plot ends the running one at once (the old one draws nothing further,
// not even the sample in hand, and returns when the new one has ended).
// Painting is throttled: repaint gets the dirty rectangle at most about every 15 ms while
// samples arrive (a timer shows the last ones when the data pauses), before the wait for a
// stream's first data and at the end of every pass.
// devlink::ConvertError from ReadNumber propagates (PlotStop is left true); callers must
// catch it in the handler that called Run.
class PlotDriver {
  public:
    PlotDriver();
    ~PlotDriver();
    PlotDriver(const PlotDriver&) = delete;
    PlotDriver& operator=(const PlotDriver&) = delete;

    void Run(PlotMode mode, PlotSurface& surface, const PlotHooks& hooks);
    bool running() const { return running_; }

  private:
    class Session;
    friend class Session;

    quint64 generation_ = 0;
    bool running_ = false;
    Session* current_ = nullptr;
    std::unique_ptr<QTimer> paintTimer_;
};

}  // namespace bench
