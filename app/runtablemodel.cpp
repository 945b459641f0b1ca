/*
 * Presents one run to Qt's item views by computing each cell on request, so no sample is copied.
 * columnCount and ColumnAt walk the traces by the same rule, and ColumnAt's descriptor then
 * selects the title in Header and the number in Text. The views and the clipboard text share that
 * path and so agree. Everything reads through the borrowed run_, which is why null is tested
 * first.
 */
#include "app/runtablemodel.h"

#include <QColor>

#include <algorithm>

#include "analysis/run.h"

namespace app {

namespace {

// The count that stands for the full reference voltage: with a 5 V reference, 128 counts give 128
// * 5 / 255 = 2.5098.
constexpr double kFullScale = 255.0;

}  // namespace

// Rows and columns can both change with the run, hence a full reset; the marks go too, as they
// number rows of the previous run.
void RunTableModel::SetRun(const analysis::Run* run) {
    beginResetModel();
    run_ = run;
    marked_ = {-1, -1};
    endResetModel();
}

void RunTableModel::SetMarked(int first, int second) {
    // Sorted, so (7, 3) and (3, 7) compare equal below; one negative end clears both.
    const auto marked = first < 0 || second < 0
                            ? std::pair{-1, -1}
                            : std::pair{std::min(first, second), std::max(first, second)};
    if (marked == marked_) return;
    const auto old = marked_;
    marked_ = marked;
    // Covers old and new marks together: from 3-7 to 5-9, rows 3 to 9 repaint. Where one side is
    // unmarked, its -1 gives way to the other's start.
    const int from = std::max(0, std::min(old.first < 0 ? marked.first : old.first,
                                          marked.first < 0 ? old.first : marked.first));
    const int to = std::max(old.second, marked.second);
    if (rowCount() > 0 && to >= 0)
        emit dataChanged(index(from, 0), index(std::min(to, rowCount() - 1), columnCount() - 1),
                         {Qt::BackgroundRole});
}

int RunTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || run_ == nullptr ? 0 : static_cast<int>(run_->size());
}

int RunTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || run_ == nullptr) return 0;
    int columns = 2;
    for (int t = 0; t < run_->traceCount(); ++t)
        columns += analysis::TraceInVolts(*run_, t) ? 2 : 1;
    return columns;
}

// Must stay in step with columnCount. With trace 0 in volts and trace 1 not, columns 2 and 3 are
// trace 0 in counts and volts, and 4 is trace 1.
RunTableModel::Column RunTableModel::ColumnAt(int column) const {
    if (column == 0) return {};
    if (column == 1) return {-1, false, true};
    int at = 2;
    for (int t = 0; t < run_->traceCount(); ++t) {
        if (column == at++) return {t, false, false};
        if (analysis::TraceInVolts(*run_, t) && column == at++) return {t, true, false};
    }
    return {};
}

QString RunTableModel::Text(int row, const Column& column) const {
    const auto& sample = run_->record.samples()[static_cast<std::size_t>(row)];
    if (column.time) return QString::number(sample.ms / 1000.0, 'f', 6);
    if (column.trace < 0) return QString::number(row);
    const int raw = sample.values[static_cast<std::size_t>(column.trace)];
    if (!column.volts) return QString::number(raw);
    // Dereferenced unchecked: ColumnAt sets volts only where TraceInVolts holds.
    return QString::number(raw * *analysis::RunReferenceVolts(*run_) / kFullScale, 'f', 4);
}

QString RunTableModel::Header(const Column& column) const {
    if (column.time) return QStringLiteral("t (s)");
    if (column.trace < 0) return QStringLiteral("index");
    const QString name = analysis::TraceName(*run_, column.trace);
    return column.volts ? name + QStringLiteral(" (V)") : name + QStringLiteral(" (counts)");
}

QVariant RunTableModel::data(const QModelIndex& index, int role) const {
    if (run_ == nullptr || !index.isValid()) return {};
    if (role == Qt::DisplayRole) return Text(index.row(), ColumnAt(index.column()));
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    // Unmarked is {-1, -1}, which matches no valid row.
    if (role == Qt::BackgroundRole && index.row() >= marked_.first && index.row() <= marked_.second)
        return QColor(220, 230, 255);
    return {};
}

QVariant RunTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (run_ == nullptr || role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return {};
    return Header(ColumnAt(section));
}

// Keeps the order of rows, which must all lie within the run; an empty list gives the header
// alone.
QString RunTableModel::RowsText(const QList<int>& rows) const {
    if (run_ == nullptr) return {};
    QStringList lines;
    QStringList header;
    for (int c = 0; c < columnCount(); ++c) header << Header(ColumnAt(c));
    lines << header.join(QLatin1Char('\t'));
    for (int row : rows) {
        QStringList cells;
        for (int c = 0; c < columnCount(); ++c) cells << Text(row, ColumnAt(c));
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace app
