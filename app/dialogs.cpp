#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace app {

QStringList NameFilters(const QString& filterText) {
    const QStringList parts = filterText.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt shows "description (pattern)"; a description that already is the pattern stays short.
        const QString& description = parts[i];
        const QString& pattern = parts[i + 1];
        filters << (description.contains(pattern) ? description
                                                  : description + " (" + pattern + ")");
    }
    return filters;
}

bool WidgetDialogs::Run(editor::FileDialogState& state, bool save, const char* objectName) {
    QFileDialog dialog(parent_);
    dialog.setObjectName(QString::fromLatin1(objectName));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The dialog takes any name as typed ("Save" gives a name without an extension its
    // kind's), asks no overwrite question, and the open dialog accepts a name that does not
    // exist.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const QStringList filters = NameFilters(state.filter);
    dialog.setNameFilters(filters);
    if (state.filterIndex >= 1 && state.filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[state.filterIndex - 1]);
    }
    if (!state.fileName.isEmpty()) dialog.selectFile(state.fileName);
    // The dialogs' own loops are the window's: no wait for the board sits under them (those
    // all run on the link's thread), so a plot goes on while one is open.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    state.fileName = dialog.selectedFiles().constFirst();
    state.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (state.filterIndex < 1) state.filterIndex = 1;
    return true;
}

bool WidgetDialogs::RunOpenDialog(editor::FileDialogState& state) {
    return Run(state, false, "OpenDialog1");
}

bool WidgetDialogs::RunSaveDialog(editor::FileDialogState& state) {
    return Run(state, true, "SaveDialog1");
}

void WidgetDialogs::ShowError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Morvane"), message, QMessageBox::Ok,
                    parent_);
    box.exec();
}

void WidgetDialogs::ShowErrorWithReason(const QString& message, const QString& reason) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Morvane"), message, QMessageBox::Ok,
                    parent_);
    // The fixed words stay what users know; the system's reason is a click away.
    if (!reason.isEmpty()) box.setDetailedText(reason);
    box.exec();
}

void WidgetDialogs::ShowWarning(const QString& message) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Morvane"), message, QMessageBox::Ok,
                    parent_);
    box.exec();
}

bool WidgetDialogs::Ask(const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Morvane"), question,
                    QMessageBox::Yes | QMessageBox::No, parent_);
    // A stray Enter must not send what the question warns about.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace app
