#pragma once

#include <QStringList>

#include "editor/fileactions.h"

// Stands in for the file dialogs and the message boxes: answers with what the test set up
// and records every error, warning and question shown.
class FakeDialogs final : public editor::UserDialogs {
  public:
    bool accept = true;
    QString fileName;
    int filterIndex = 1;
    QStringList errors;
    QStringList openedFilters;
    QStringList offeredNames;  // the file name each dialog opened with
    QStringList warnings;
    QStringList questions;
    bool answerYes = true;

    bool RunOpenDialog(editor::FileDialogState& state) override { return Answer(state); }
    bool RunSaveDialog(editor::FileDialogState& state) override { return Answer(state); }
    void ShowError(const QString& message) override { errors << message; }
    void ShowWarning(const QString& message) override { warnings << message; }
    bool Ask(const QString& question) override {
        questions << question;
        return answerYes;
    }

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
