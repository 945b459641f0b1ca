/*
 * Lets the user edit the trigger settings of one plot mode. The constructor builds the controls
 * and then fills them; settings() reads them back, and both directions pass through
 * bench::TriggerSettingsFor with the mode. Outside the dialog the level is a count; LevelBox alone
 * converts it to and from volts, when a reference voltage is known. For a mode that triggers on a
 * port bit the box shows a fixed 1, while the level that came in is kept aside for settings().
 */
#include "app/triggerdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLocale>
#include <QSpinBox>

#include <algorithm>

#include "bench/measure.h"
#include "bench/modefacts.h"

namespace app {

namespace {

constexpr int kFullScale = 255;

// The level in volts: shown with a dot as the bench's readouts, typed with a comma or a dot;
// an arrow steps one count, not one hundredth (a count is 0.0129 V at 3.3 V).
class LevelBox : public QDoubleSpinBox {
  public:
    LevelBox(std::optional<double> volts, QWidget* parent) : QDoubleSpinBox(parent), volts_(volts) {
        setLocale(QLocale::c());
        if (volts_) {
            // Decimals come before the range because the spin box rounds its limits to the
            // decimals in force, which are 2 by default.
            setDecimals(bench::LevelDecimals(*volts_));
            setRange(0, bench::LevelVolts(kFullScale, *volts_));
            setSuffix(QStringLiteral(" V"));
        } else {
            setDecimals(0);
            setRange(0, kFullScale);
        }
    }

    int counts() const {
        return volts_ ? bench::LevelCounts(value(), *volts_) : static_cast<int>(value());
    }
    void setCounts(int level) {
        level = std::clamp(level, 0, kFullScale);
        setValue(volts_ ? bench::LevelVolts(level, *volts_) : level);
    }

    // Steps in counts: the shown value is turned back into its count, moved and set again, and
    // setCounts stops it at 0 and 255. This path bypasses the base class's step, so it selects the
    // text itself.
    void stepBy(int steps) override {
        if (!volts_) return QDoubleSpinBox::stepBy(steps);
        setCounts(counts() + steps);
        selectAll();
    }
    // Checks a dotted copy, so the typed text keeps its comma; one character replaces one, so pos
    // stays right. valueFromText makes the same replacement, so that both read the text alike.
    QValidator::State validate(QString& input, int& pos) const override {
        QString dotted = Dotted(input);
        return QDoubleSpinBox::validate(dotted, pos);
    }
    double valueFromText(const QString& text) const override {
        return QDoubleSpinBox::valueFromText(Dotted(text));
    }

  private:
    static QString Dotted(QString text) { return text.replace(QLatin1Char(','), QLatin1Char('.')); }

    std::optional<double> volts_;
};

QComboBox* Combo(const char* name, const QStringList& items, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    return box;
}

}  // namespace

TriggerDialog::TriggerDialog(const bench::TriggerSettings& current, bench::PlotMode mode,
                             const QString& reference, QWidget* parent)
    : QDialog(parent),
      mode_(mode),
      volts_(bench::ReferenceVolts(reference)),
      keptLevel_(current.level) {
    setObjectName(QStringLiteral("TriggerDialog"));
    setWindowTitle(QStringLiteral("Trigger"));
    Build();
    Show(bench::TriggerSettingsFor(mode_, current));
}

void TriggerDialog::Build() {
    const bool bit = bench::TriggersOnBit(mode_);
    QStringList traces;
    if (bit) {
        // The position in this list is the bit number, which Show and settings use as the trace.
        for (int b = 0; b < 8; ++b) traces << QStringLiteral("Bit %1").arg(b);
    } else {
        traces = bench::TraceNames(bench::FactsOf(mode_));
    }
    // The order must match the values of bench::TriggerChoice, since Show, FollowChoice and
    // settings cast between index and enum.
    choice_ = Combo("TriggerChoice", {"Off", "Normal", "Single"}, this);
    trace_ = Combo("TriggerTrace", traces, this);
    edge_ = Combo("TriggerEdge", {"Rising", "Falling"}, this);
    // A port bit's level is 1: the box shows it and cannot be changed.
    level_ = new LevelBox(bit ? std::nullopt : volts_, this);
    level_->setObjectName(QStringLiteral("TriggerLevel"));
    pre_ = new QSpinBox(this);
    pre_->setObjectName(QStringLiteral("TriggerPre"));
    pre_->setRange(0, bench::kTriggerMaxPrePercent);
    pre_->setSuffix(QStringLiteral(" %"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("TriggerButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(choice_, &QComboBox::currentIndexChanged, this, &TriggerDialog::FollowChoice);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Trigger"), choice_);
    form->addRow(bit ? QStringLiteral("Bit") : QStringLiteral("Trace"), trace_);
    form->addRow(QStringLiteral("Level"), level_);
    form->addRow(QStringLiteral("Edge"), edge_);
    form->addRow(QStringLiteral("Before the crossing"), pre_);
    form->addRow(buttons);
}

void TriggerDialog::Show(const bench::TriggerSettings& s) {
    choice_->setCurrentIndex(static_cast<int>(s.choice));
    trace_->setCurrentIndex(s.trace);
    // The cast holds because Build makes level_ a LevelBox, a type the header does not know.
    static_cast<LevelBox*>(level_)->setCounts(bench::TriggersOnBit(mode_) ? 1 : s.level);
    edge_->setCurrentIndex(s.edge == bench::TriggerEdge::Rising ? 0 : 1);
    pre_->setValue(s.prePercent);
    // Called directly because setting an index the combo already has emits no signal: Off on a new
    // dialog would otherwise leave the other controls enabled.
    FollowChoice();
}

// With the trigger off nothing else applies; the values stay for when it is turned on.
void TriggerDialog::FollowChoice() {
    const bool on = choice_->currentIndex() != static_cast<int>(bench::TriggerChoice::Off);
    for (QWidget* w :
         {static_cast<QWidget*>(trace_), static_cast<QWidget*>(edge_), static_cast<QWidget*>(pre_)})
        w->setEnabled(on);
    level_->setEnabled(on && !bench::TriggersOnBit(mode_));
}

bench::TriggerSettings TriggerDialog::settings() const {
    bench::TriggerSettings s;
    s.choice = static_cast<bench::TriggerChoice>(choice_->currentIndex());
    s.trace = trace_->currentIndex();
    // For a port bit the box shows 1, which is not the level that came in, so keptLevel_ goes back
    // instead.
    s.level = bench::TriggersOnBit(mode_) ? keptLevel_ : static_cast<LevelBox*>(level_)->counts();
    s.edge = edge_->currentIndex() == 0 ? bench::TriggerEdge::Rising : bench::TriggerEdge::Falling;
    s.prePercent = pre_->value();
    return bench::TriggerSettingsFor(mode_, s);
}

}  // namespace app
