#pragma once

#include <QString>

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QWidget;

namespace app {

class AnalysisWindow;

// The analysis window's side of runs: their list (names edited in place, ticked to
// overlay, in the order they came), "Delete" and the experiment's note.
class AnalysisRunList {
  public:
    explicit AnalysisRunList(AnalysisWindow& window) : w_(window) {}

    QWidget* Build();
    // The list follows the window's runs and its selected one.
    void Sync();
    // Empties the list; Sync fills it anew.
    void Clear();
    QListWidget* list() const { return list_; }
    QString note() const;
    void SetNote(const QString& note);

  private:
    void ItemChanged(QListWidgetItem* item);
    void SelectionChanged();

    AnalysisWindow& w_;
    QListWidget* list_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    bool syncing_ = false;
};

}  // namespace app
