#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <optional>

#include "bench/plot.h"

class QComboBox;
class QLabel;
class QTimer;
class QWidget;

namespace app {

class SelectorHint;

// The whole text of a port selector and, when the system knows the device behind it, its
// description: the port selector's tooltip.
QString PortToolTip(const QString& portText, const QString& deviceFolder);

// The note Help shows over the plot area when the board selector names no board.
QString NoBoardNote(const QString& boardText);

// What makes the window explain itself to a newcomer, added to the design by object name:
// every control's tooltip, the port selector's full text, a hint at the selectors until a
// port has opened, Help's note when no board is chosen, and the bench's plot status and
// board hint. Its widgets are in the design (form1.ui), found by object name; it moves none.
class Guide final : public QObject {
    Q_OBJECT
  public:
    // deviceFolder: where "COMn" looks for the USB serial devices.
    Guide(QWidget* window, QString deviceFolder);

    // After every attempt to open the port: the hint at the selectors goes for good once one
    // has opened.
    void PortState(bool open);
    // The system's words of the port's last announced state (a lost plot's tooltip cites
    // them).
    void SetPortReason(const QString& reason) { portReason_ = reason; }
    // Help's note over the plot area: shown when Help found no picture for boardText.
    void ShowHelpNote(bool show, const QString& boardText = {});
    // The status in words, briefer where the long form would not fit the label. A running
    // plot's next pass is shown at most every 50 ms (the newest then): a stream's passes come
    // faster than anyone reads their numbers.
    void ShowPlotStatus(const bench::PlotStatus& status);
    // A sentence in the plot status in place of a plot's (the board may have restarted, a
    // plot that did not start), with tip as its tooltip (empty: the sentence). The label
    // takes the strip's width while the sentence needs it; the next plot status replaces it.
    // An empty text clears the status.
    void ShowPlotNote(const QString& text, const QString& tip = {});
    // What a recording says of itself ("recording 00:49, 12,345 samples"), after the plot
    // status; empty while nothing records, and then the status is as it was.
    void ShowRecording(const QString& text);
    // Notes on the last pass (the undersampling note), in the plot status's tooltip after
    // its own words; empty: none.
    void ShowPassNote(const QString& note);
    // The board's program sends while the bench asks for values. A hint shown goes by
    // itself after forMs unless shown again meanwhile (0: it stays until put away).
    void ShowBoardHint(bool show, qint64 forMs = 0);

  private:
    // The plot status and the board hint in the bench's strip (placed by form1.ui).
    void FindBenchStrip(QWidget* window);
    void PresentPlotStatus(const bench::PlotStatus& status);
    void UpdatePortToolTip();
    // The port list as wide as its widest row.
    void FitPortList();

    QString deviceFolder_;
    QString portReason_;
    QComboBox* port_ = nullptr;
    SelectorHint* selectorHint_ = nullptr;
    QLabel* helpNote_ = nullptr;
    QLabel* plotStatus_ = nullptr;
    int plotStatusWidth_ = 0;  // as the design gives it
    std::optional<bench::PlotStatus> statusShown_;
    QElapsedTimer statusShownAt_;
    bench::PlotStatus statusDue_;
    QTimer* statusLater_ = nullptr;
    QLabel* boardHint_ = nullptr;
    QTimer* boardHintEnd_ = nullptr;
    bool started_ = false;  // start-up's opening has been reported
    QString recording_;
    QString passNote_;
};

}  // namespace app
