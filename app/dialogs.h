#pragma once

#include <QWidget>

#include "editor/fileactions.h"

namespace app {

// The real file dialogs and error box. Tests put their own UserDialogs in its place.
class WidgetDialogs final : public editor::UserDialogs {
  public:
    explicit WidgetDialogs(QWidget* parent) : parent_(parent) {}
    bool RunOpenDialog(editor::FileDialogState& state) override;
    bool RunSaveDialog(editor::FileDialogState& state) override;
    void ShowError(const QString& message) override;
    void ShowErrorWithReason(const QString& message, const QString& reason) override;
    void ShowWarning(const QString& message) override;
    bool Ask(const QString& question) override;

  private:
    bool Run(editor::FileDialogState& state, bool save, const char* objectName);
    QWidget* parent_;
};

// "*.qrun|*.qrun|*.dat|*.dat|All files (*)|*" -> the name filters a file dialog shows.
QStringList NameFilters(const QString& filterText);

}  // namespace app
