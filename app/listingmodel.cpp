/*
 * Keeps its own copy of the editor's lines and of the listing check's findings in two parallel
 * lists, and answers the view from that copy. Refresh alone changes the lists, so between calls
 * the view sees the last copy even when the editor has moved on.
 */
#include "app/listingmodel.h"

#include <QColor>

#include <algorithm>

#include "editor/listingcheck.h"
#include "editor/listingeditor.h"

namespace app {

QColor MarkTint() {
    return QColor(255, 214, 214);
}

ListingModel::ListingModel(const editor::ListingEditor& editor, QObject* parent)
    : QAbstractListModel(parent), editor_(editor) {}

int ListingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(texts_.size());
}

QVariant ListingModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= texts_.size()) return {};
    // An empty tip stands for a line without a finding, so tooltip and tint come and go together.
    const QString& tip = tips_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return texts_[index.row()];
        case Qt::ToolTipRole:
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        case Qt::BackgroundRole:
            return tip.isEmpty() ? QVariant() : QVariant(MarkTint());
        default:
            return {};
    }
}

Qt::ItemFlags ListingModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

void ListingModel::Refresh() {
    const QList<QByteArray>& lines = editor_.lines();
    const int want = static_cast<int>(lines.size());
    QList<QString> tips(want);
    // A line with two findings gets both texts, one below the other.
    for (const editor::LineMark& mark : editor::ListingProblems(lines)) {
        QString& tip = tips[mark.line];
        if (!tip.isEmpty()) tip += QLatin1Char('\n');
        tip += mark.text;
    }
    const int have = static_cast<int>(texts_.size());
    // Rows are matched by position, so they go only from the end: from 5 lines to 3, rows 3 and 4
    // go, and a line deleted at the top shows as changed rows below.
    if (want < have) {
        beginRemoveRows({}, want, have - 1);
        texts_.resize(want);
        tips_.resize(want);
        endRemoveRows();
    }
    for (int row = 0; row < std::min(have, want); ++row) {
        QString text = QString::fromUtf8(lines[row]);
        if (text == texts_[row] && tips[row] == tips_[row]) continue;
        texts_[row] = std::move(text);
        tips_[row] = tips[row];
        emit dataChanged(index(row), index(row));
    }
    // The last row announced is inclusive: growing from 3 to 5 inserts rows 3 to 4.
    if (want > have) {
        beginInsertRows({}, have, want - 1);
        for (int row = have; row < want; ++row) {
            texts_.append(QString::fromUtf8(lines[row]));
            tips_.append(tips[row]);
        }
        endInsertRows();
    }
}

}  // namespace app
