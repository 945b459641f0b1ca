#pragma once

#include <QString>

#include <optional>

#include "app/formparts.h"
#include "bench/waveform.h"
#include "link/linkclient.h"

class QLabel;
class QLineEdit;

namespace app {

class PortPresenter;

// The bench's controls: the set fields and their buttons, Stop and Go, the waveforms, the
// bars and their labels, and the live poll (Timer2, "On" and "Off") with its readings.
class BenchControls final {
  public:
    BenchControls(const FormParts& parts, PortPresenter& port);

    void Connect();
    void ScrollBar1Change();
    void ScrollBar2Change();
    void ScrollBar3Change();
    void ScrollBar4Change();
    void Timer2Timer();
    // Starts or stops the live poll (Timer2) and shows which in the bench.
    void SetPollOn(bool on);
    void ShowPollReading(int labelNumber, const QString& text);

  private:
    void SetFromEntry(devlink::SetTarget target, QLineEdit* entry);
    // A waveform table (none: the samples as they are when its turn comes on the link).
    void SendWaveform(const std::optional<bench::Table>& table);
    // A bar's label at once, its command on the link.
    void SendBarAction(const bench::BarAction& action, QLabel* label);

    FormParts parts_;
    Ui::Form1Design& ui_;
    PortPresenter& port_;
};

}  // namespace app
