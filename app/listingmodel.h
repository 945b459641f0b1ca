#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>

namespace editor {
class ListingEditor;
}

namespace app {

// The tint of whatever the listing check finds fault with: a listing line, an entry field.
QColor MarkTint();

// The listing's lines as the list view shows them: each line's text, and for the lines the
// listing check finds fault with a tint and the reason as the tooltip. The editor changes
// without telling anyone, so Refresh() after each change reports to the view just the rows
// that differ: the view keeps its selection and scroll position and repaints only those rows.
class ListingModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit ListingModel(const editor::ListingEditor& editor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Brings the rows up to the editor's lines.
    void Refresh();

  private:
    const editor::ListingEditor& editor_;
    QList<QString> texts_;
    QList<QString> tips_;
};

}  // namespace app
