#pragma once

#include <QAbstractItemView>
#include <QBrush>
#include <QModelIndex>
#include <QString>

namespace testsupport {

// One row of a list view, read through its model as a user sees it.
struct ListRow {
    QModelIndex index;
    QString text() const { return index.data().toString(); }
    QString toolTip() const { return index.data(Qt::ToolTipRole).toString(); }
    QBrush background() const { return qvariant_cast<QBrush>(index.data(Qt::BackgroundRole)); }
};

inline ListRow Row(const QAbstractItemView* view, int row) {
    return {view->model()->index(row, 0)};
}
inline int RowCount(const QAbstractItemView* view) {
    return view->model()->rowCount();
}
inline int CurrentRow(const QAbstractItemView* view) {
    return view->currentIndex().row();
}

}  // namespace testsupport
