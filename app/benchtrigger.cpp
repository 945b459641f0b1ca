/*
 * Keeps the trigger settings and two field texts in step with what is remembered: the constructor
 * reads the trigger back, and later changes are written out. PlotAsked notes the mode, which
 * decides whether MenuOpening enables the entry that AddTo made beforehand.
 */
#include "app/benchtrigger.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include <cstdio>
#include <utility>

#include "app/triggerdialog.h"

namespace app {

namespace {

// A file that cannot be written costs the memory, not the bench: a line on stderr says so.
void Unwritten(bool written, const QString& problem) {
    if (!written) std::fprintf(stderr, "morvane: %s\n", qPrintable(problem));
}

}  // namespace

BenchTrigger::BenchTrigger(QWidget* window, const QString& memoryPath,
                           std::function<QString()> reference)
    : QObject(window), window_(window), memory_(memoryPath), reference_(std::move(reference)) {
    if (const auto remembered = memory_.trigger()) settings_ = *remembered;
}

void BenchTrigger::AddTo(QMenu* menu) {
    menu->addSeparator();
    action_ = menu->addAction(QString::fromLatin1(TriggerDialog::kMenuText));
    action_->setObjectName(QStringLiteral("ActionTrigger"));
    connect(action_, &QAction::triggered, this, &BenchTrigger::Open);
}

void BenchTrigger::MenuOpening() {
    action_->setEnabled(!streamedLast_);
}

void BenchTrigger::RestoreFields(QLineEdit* repeat, QLineEdit* timeScale) const {
    if (const auto text = memory_.repeatText()) repeat->setText(*text);
    if (const auto text = memory_.timeScaleText()) timeScale->setText(*text);
}

void BenchTrigger::PlotAsked(bench::PlotMode mode, const QString& repeat,
                             const QString& timeScale) {
    streamedLast_ = !bench::TriggerApplies(mode);
    // A streamed mode leaves this alone: after AD0 and then a streamed plot it is still AD0.
    if (!streamedLast_) polledMode_ = mode;
    // An absent optional equals no text, not even an empty one, so a first call still writes.
    if (memory_.repeatText() == repeat && memory_.timeScaleText() == timeScale) return;
    QString problem;
    // Unwritten takes problem by reference, so it sees the text whichever argument is evaluated
    // first.
    Unwritten(memory_.RememberTimes(repeat, timeScale, &problem), problem);
}

void BenchTrigger::Open() {
    // Window-modal and without an event loop of its own: the plot goes on under it.
    auto* dialog = new TriggerDialog(settings_, polledMode_, reference_(), window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // Set before the write and the signal: a failed write still leaves the new settings in
        // force, and slots can read them.
        settings_ = dialog->settings();
        QString problem;
        Unwritten(memory_.RememberTrigger(settings_, &problem), problem);
        emit applied(polledMode_);
    });
    dialog->open();
}

}  // namespace app
