#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "app/benchmemory.h"
#include "bench/plotmode.h"
#include "bench/trigger.h"

class QAction;
class QLineEdit;
class QMenu;
class QWidget;

namespace app {

// The bench's trigger and what the bench remembers across restarts: "Trigger..." in the
// plot's menu, the settings every polled plot is asked with, and the fields "s" and "s/div".
// The dialog is for the polled mode last asked for ("AD0" before any); while the last plot
// asked for is a streamed mode, to which no trigger applies, the entry is disabled.
class BenchTrigger final : public QObject {
    Q_OBJECT
  public:
    // memoryPath: the bench's bench.ini. reference: the reference label's text now.
    BenchTrigger(QWidget* window, const QString& memoryPath, std::function<QString()> reference);

    // Adds the entry at the menu's end; MenuOpening before the menu shows.
    void AddTo(QMenu* menu);
    void MenuOpening();

    // The remembered fields, where there are any; the texts written at start-up stand
    // otherwise.
    void RestoreFields(QLineEdit* repeat, QLineEdit* timeScale) const;
    // A plot was asked for in this mode, with these field texts (which are remembered).
    void PlotAsked(bench::PlotMode mode, const QString& repeat, const QString& timeScale);

    const bench::TriggerSettings& settings() const { return settings_; }
    bench::PlotMode dialogMode() const { return polledMode_; }

  signals:
    // OK in the dialog: the settings changed for the next plot of the mode.
    void applied(bench::PlotMode mode);

  private:
    void Open();

    QWidget* window_;
    BenchMemory memory_;
    std::function<QString()> reference_;
    bench::TriggerSettings settings_;
    bench::PlotMode polledMode_ = bench::PlotMode::AD0;
    bool streamedLast_ = false;
    QAction* action_ = nullptr;
};

}  // namespace app
