#pragma once

#include <QStringList>

#include "editor/fileactions.h"

// Stands in for the file dialogs and the error box: answers with what the test set up and
// records every error shown.
class FakeDialogs final : public editor::UserDialogs {
  public:
    bool accept = true;
    QString fileName;
    int filterIndex = 1;
    QStringList errors;
    QStringList openedFilters;
    QStringList offeredNames;  // the file name each dialog opened with

    bool RunOpenDialog(editor::FileDialogState& state) override { return Answer(state); }
    bool RunSaveDialog(editor::FileDialogState& state) override { return Answer(state); }
    void ShowError(const QString& message) override { errors << message; }

  private:
    bool Answer(editor::FileDialogState& state) {
        openedFilters << state.filter;
        offeredNames << state.fileName;
        if (!accept) return false;
        state.fileName = fileName;
        state.filterIndex = filterIndex;
        return true;
    }
};
