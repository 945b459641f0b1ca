#pragma once

#include <QDialog>
#include <QString>

#include <optional>

#include "bench/plotmode.h"
#include "bench/trigger.h"

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace app {

// "Trigger...": the trigger of a polled mode. The level is in volts where the reference
// label is a voltage ("3,3 V": 0 to 3.30 V, a step of the arrows is one count; a comma
// or a dot may be typed), in counts otherwise; "Port 0...7" picks a bit instead, whose level
// is 1. Every control has an object name, for the tests.
class TriggerDialog : public QDialog {
    Q_OBJECT
  public:
    // The menu entry that opens it.
    static constexpr const char* kMenuText = "Trigger...";

    TriggerDialog(const bench::TriggerSettings& current, bench::PlotMode mode,
                  const QString& reference, QWidget* parent = nullptr);

    // The settings as the controls show them, for the mode.
    bench::TriggerSettings settings() const;

  private:
    void Build();
    void Show(const bench::TriggerSettings& s);
    void FollowChoice();

    bench::PlotMode mode_;
    std::optional<double> volts_;  // the reference, where it is a voltage
    int keptLevel_;                // a port bit ignores the level: it is handed back as it came
    QComboBox* choice_ = nullptr;
    QComboBox* trace_ = nullptr;
    QDoubleSpinBox* level_ = nullptr;
    QComboBox* edge_ = nullptr;
    QSpinBox* pre_ = nullptr;
};

}  // namespace app
