#pragma once

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/fit.h"
#include "analysis/run.h"
#include "editor/fileactions.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QTableView;
class QTimer;

namespace bench {
class PlotHistory;
}

namespace app {

class AnalysisView;
class RunTableModel;

// "Morvane analysis": the kept passes as runs, drawn in real units on numbered axes, with
// cursors and what lies between them, a table of the selected run's samples, curve fits
// with their uncertainties, and pictures and data for worksheets. It reads the bench's
// history and never changes the bench.
class AnalysisWindow final : public QMainWindow {
    Q_OBJECT
  public:
    // The formula and its parameters' start values (filled with the names it uses, each at
    // 1); false when the user cancels. Tests answer it; by default a dialog asks.
    using FormulaAsk =
        std::function<bool(QString& formula, std::vector<std::pair<QString, double>>& starts)>;

    AnalysisWindow(const bench::PlotHistory& history, editor::UserDialogs* dialogs,
                   QWidget* parent);
    ~AnalysisWindow() override;

    // The bench kept a pass: the list follows at most five times a second.
    void HistoryChanged();
    // Takes in the history now and selects the run of the kept pass with this serial (0: the
    // newest run).
    void SelectPass(std::uint64_t serial);

    // What the user does, public so tests can do it as the menus and the mouse would.
    void FitSelected(analysis::Model model);
    void SetFormulaAsk(FormulaAsk ask) { formulaAsk_ = std::move(ask); }
    QString ResultsText() const;
    QString MeasuresText() const;
    void SelectTrace(int trace);
    void DeleteSelected();
    bool SavePicture(int scale);
    bool SaveVector(bool pdf);
    bool ExportCsv();
    bool ExportSpreadsheet();

    const analysis::RunSet& runs() const { return runs_; }
    const analysis::Run* selectedRun() const;
    AnalysisView* view() const { return view_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildLayout();
    QWidget* BuildRunsSide();
    QWidget* BuildPlotSide();
    void BuildMenus();
    QAction* MenuEntry(QMenu* menu, const char* name, const QString& text,
                       const QKeySequence& key = {});
    void Sync();
    void SyncList();
    void Redraw();
    void RefreshFits();
    void RefreshMeasures();
    void ItemChanged(QListWidgetItem* item);
    void SelectionChanged();
    void ShowRow(int sample);
    std::vector<const analysis::Run*> DrawnOthers(const analysis::Run& selected) const;
    std::vector<const analysis::Run*> ExportedRuns() const;
    bool AskFormula(QString& formula, std::vector<std::pair<QString, double>>& starts);
    bool SaveBytes(editor::FileDialogState& state, const char* suffix,
                   const std::function<QByteArray()>& bytes);
    void Say(const QString& text);

    const bench::PlotHistory& history_;
    editor::UserDialogs* dialogs_;
    std::unique_ptr<editor::UserDialogs> ownDialogs_;
    analysis::RunSet runs_;
    std::uint64_t selectedId_ = 0;
    int trace_ = 0;
    bool syncing_ = false;
    FormulaAsk formulaAsk_;
    QString lastFormula_;

    AnalysisView* view_ = nullptr;
    RunTableModel* table_ = nullptr;
    QTableView* tableView_ = nullptr;
    QListWidget* list_ = nullptr;
    QComboBox* traceBox_ = nullptr;
    QLabel* measures_ = nullptr;
    QLabel* status_ = nullptr;
    QPlainTextEdit* results_ = nullptr;
    QAction* residuals_ = nullptr;
    QAction* levelCursor_ = nullptr;
    QTimer* syncTimer_ = nullptr;
    editor::FileDialogState pictureDialog_, svgDialog_, pdfDialog_, csvDialog_, xlsxDialog_;
};

}  // namespace app
