#pragma once

#include <QAbstractTableModel>

#include <utility>

namespace analysis {
struct Run;
}

namespace app {

// The selected run's samples as a table over the run itself (no copy per row): index, time
// in s, then each trace in counts and, where the run has a voltage reference, in volts. The
// rows between the cursors are marked.
class RunTableModel final : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    // The run must outlive the next call (nullptr: none).
    void SetRun(const analysis::Run* run);
    // The rows between the cursors (inclusive, either order; -1: none).
    void SetMarked(int first, int second);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The rows as tab-separated text, a header line first (for the clipboard).
    QString RowsText(const QList<int>& rows) const;

  private:
    struct Column {
        int trace = -1;  // -1: index (time when volts is set)
        bool volts = false;
        bool time = false;
    };
    Column ColumnAt(int column) const;
    QString Text(int row, const Column& column) const;
    QString Header(const Column& column) const;

    const analysis::Run* run_ = nullptr;
    std::pair<int, int> marked_{-1, -1};
};

}  // namespace app
