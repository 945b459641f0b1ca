/*
 * Builds the side panel and keeps its list and the window's runs in step both ways. Sync carries
 * added and removed runs and the selection into the list; ItemChanged and SelectionChanged carry
 * the user's edits back to the window. syncing_ is raised while code alters the widgets, so that
 * the handlers do not take this for the user's work. Build has to come first, as the other methods
 * use the widgets it makes.
 */
#include "app/analysisrunlist.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/analysisfits.h"
#include "app/analysiswindow.h"

namespace app {

namespace {

// Each item carries its run's id here, so nothing depends on row numbers matching.
constexpr int kRunId = Qt::UserRole;

}  // namespace

// The panel is returned without a parent, so the caller has to place it; the widgets inside belong
// to it.
QWidget* AnalysisRunList::Build() {
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("AnalysisRuns"));
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list_->installEventFilter(&w_);
    auto* remove = new QPushButton(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("AnalysisDelete"));
    auto* side = new QWidget;
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Runs (tick to overlay)")));
    layout->addWidget(list_, 1);
    layout->addWidget(remove);
    note_ = new QPlainTextEdit;
    note_->setObjectName(QStringLiteral("AnalysisNote"));
    note_->setPlaceholderText(QStringLiteral("What was done, and why (saved in the experiment)"));
    note_->setMaximumHeight(120);
    layout->addWidget(new QLabel(QStringLiteral("Note")));
    layout->addWidget(note_);
    QObject::connect(note_, &QPlainTextEdit::textChanged, &w_, [this] {
        if (!syncing_) w_.Changed();
    });
    QObject::connect(remove, &QPushButton::clicked, &w_, &AnalysisWindow::DeleteSelected);
    QObject::connect(list_, &QListWidget::itemChanged, &w_,
                     [this](QListWidgetItem* item) { ItemChanged(item); });
    QObject::connect(list_, &QListWidget::currentItemChanged, &w_, [this] { SelectionChanged(); });
    return side;
}

void AnalysisRunList::Sync() {
    syncing_ = true;
    // Items of runs that went, then the new ones at the end (the runs keep their order).
    for (int i = list_->count() - 1; i >= 0; --i) {
        const auto id = list_->item(i)->data(kRunId).toULongLong();
        // Rows are visited from the last down, so a removal shifts only those already seen.
        // takeItem gives up ownership, hence the delete.
        if (w_.runs_.Find(id) == nullptr) delete list_->takeItem(i);
    }
    // Ids must rise along the list and start above 0. With 3 and 5 listed and runs 3, 5 and 8,
    // only 8 is added; an empty list gives 0 and takes every run.
    const std::uint64_t last =
        list_->count() > 0 ? list_->item(list_->count() - 1)->data(kRunId).toULongLong() : 0;
    for (const analysis::Run& run : w_.runs_.runs()) {
        if (run.id <= last) continue;
        auto* item = new QListWidgetItem(run.name);
        item->setData(kRunId, QVariant::fromValue<qulonglong>(run.id));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        item->setCheckState(run.ticked ? Qt::Checked : Qt::Unchecked);
        list_->addItem(item);
    }
    for (int i = 0; i < list_->count(); ++i) {
        // This signals a new current item, which SelectionChanged ignores while syncing_ is set.
        if (list_->item(i)->data(kRunId).toULongLong() == w_.selectedId_) list_->setCurrentRow(i);
    }
    syncing_ = false;
}

void AnalysisRunList::ItemChanged(QListWidgetItem* item) {
    if (syncing_) return;
    const auto id = item->data(kRunId).toULongLong();
    const analysis::Run* run = w_.runs_.Find(id);
    if (run == nullptr) return;
    w_.Changed();
    if (item->text() != run->name) w_.runs_.Rename(id, item->text());
    // The signal does not tell a rename from a tick, so text and tick are each compared with the
    // run. Only a tick needs the plot drawn anew.
    const bool ticked = item->checkState() == Qt::Checked;
    if (ticked != run->ticked) {
        w_.runs_.Tick(id, ticked);
        w_.Redraw();
    } else {
        w_.fits_->Refresh();  // a new name shows in the results
    }
}

void AnalysisRunList::SelectionChanged() {
    // There is no current item once the list is empty; the window's selection then stays as it is.
    if (syncing_ || list_->currentItem() == nullptr) return;
    const auto id = list_->currentItem()->data(kRunId).toULongLong();
    if (id == w_.selectedId_) return;
    w_.selectedId_ = id;
    w_.Redraw();
}

void AnalysisRunList::Clear() {
    list_->clear();
}

QString AnalysisRunList::note() const {
    return note_->toPlainText();
}

void AnalysisRunList::SetNote(const QString& note) {
    // Without the flag, setting the text from code would report a change through textChanged.
    syncing_ = true;
    note_->setPlainText(note);
    syncing_ = false;
}

}  // namespace app
