#include "app/listingkeeper.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>

#include <cstdio>

#include "app/designgrid.h"
#include "app/tooltips.h"

namespace app {

namespace {

const QColor kNoticeFill(255, 247, 200);

// A note with two buttons, drawn as the first-run hint is.
class RecoveryNotice final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // The half-pixel inset puts the one-pixel outline on whole pixels: a notice 200 wide is
    // outlined from 0.5 to 199.5, so the line is neither blurred nor cut off at the edge.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
        p.setBrush(kNoticeFill);
        p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0), 6, 6);
    }
};

}  // namespace

// The location contains the application name, so that has to be set before this is called. Without
// a location the result is empty; a bare "recovery" would be a path relative to the working
// directory.
QString DefaultRecoveryFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("recovery"));
}

ListingKeeper::ListingKeeper(Hooks hooks, const QString& recoveryFolder, QWidget* editorArea,
                             QWidget* cover)
    : hooks_(std::move(hooks)), store_(recoveryFolder), editorArea_(editorArea), cover_(cover) {
    writeTimer_.setSingleShot(true);
    writeTimer_.setInterval(kWriteDelayMs);
    connect(&writeTimer_, &QTimer::timeout, this, [this] { Flush(); });
    // The listing at construction counts as saved, so the capture hook must already work here.
    savedLines_ = hooks_.capture().lines;
}

ListingKeeper::~ListingKeeper() {
    // Flush() writes from pending_ and calls no hook, so the window's state is not read during
    // teardown.
    Flush();
}

void ListingKeeper::Changed(const editor::ListingState& before) {
    const editor::ListingState now = hooks_.capture();
    history_.Record(before, now);
    Settle(now);
}

void ListingKeeper::Settle(const editor::ListingState& now) {
    // Two lines or fewer count as an empty listing; OfferRecovery() leaves the same two out of its
    // count. Because the lines are compared with the saved ones, undoing back to the saved text
    // also removes the recovery file.
    if (now.lines.size() <= 2 || now.lines == savedLines_) {
        // Emptied, or as its file holds it: nothing to recover.
        writeTimer_.stop();
        // Cleared along with the timer, or a later Flush() would write back the file that is
        // dropped here.
        pending_.reset();
        store_.Drop();
        return;
    }
    pending_ = now;
    // Not restarted by later changes, so a burst of them is written within the delay.
    if (!writeTimer_.isActive()) writeTimer_.start();
}

void ListingKeeper::Flush() {
    writeTimer_.stop();
    if (!pending_) return;
    QString error;
    if (!store_.Keep(*pending_, &error) && !writeFailed_) {
        // Nothing the user can act on in the window; the listing itself is unharmed. Said
        // once: a folder that refuses one write refuses them all.
        std::fprintf(stderr, "morvane: the recovery file was not written: %s\n",
                     qUtf8Printable(error));
        writeFailed_ = true;
    }
    // Cleared after a failed write too: the next attempt comes with the next change, not from a
    // retry.
    pending_.reset();
}

void ListingKeeper::Undo() {
    const auto state = history_.Undo(hooks_.capture().lines);
    if (!state) return;
    hooks_.apply(*state);
    // Captured afresh, so that the recovery file gets what the window holds after apply.
    Settle(hooks_.capture());
}

void ListingKeeper::Redo() {
    const auto state = history_.Redo(hooks_.capture().lines);
    if (!state) return;
    hooks_.apply(*state);
    Settle(hooks_.capture());
}

void ListingKeeper::MarkSaved() {
    // From here on Settle() measures changes against these lines.
    savedLines_ = hooks_.capture().lines;
    writeTimer_.stop();
    pending_.reset();
    store_.Drop();
}

void ListingKeeper::WatchUndoKeys(QWidget* w) {
    w->installEventFilter(this);
}

bool ListingKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out, then the modifiers must match exactly: Ctrl+Alt+Z is
        // neither undo nor redo and goes on to the widget.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool ctrl = mods == Qt::ControlModifier;
        const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
        if (key->key() == Qt::Key_Z && ctrl) {
            Undo();
            // Returning true keeps the key from the widget, whose own undo could otherwise act on
            // it as well.
            return true;
        }
        if ((key->key() == Qt::Key_Z && ctrlShift) || (key->key() == Qt::Key_Y && ctrl)) {
            Redo();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ListingKeeper::OfferRecovery() {
    if (offer_ || editorArea_ == nullptr) return;
    offer_ = store_.TakeOffer();
    if (!offer_) return;

    notice_ = new RecoveryNotice(editorArea_);
    notice_->setObjectName(QStringLiteral("RecoveryNotice"));
    notice_->setGeometry(kRecoveryNoticeDesign.notice);
    auto* text = new QLabel(notice_);
    text->setObjectName(QStringLiteral("LabelRecovery"));
    text->setGeometry(kRecoveryNoticeDesign.text);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The two lines of an empty listing are not counted: a state of 5 lines is announced as "3
    // lines".
    const qsizetype lines = offer_->state.lines.size() - 2;
    text->setText(QStringLiteral("A listing that was not saved (%1 %2, %3) can be restored.")
                      .arg(lines)
                      .arg(lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                      .arg(offer_->written.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    auto* restore = new QPushButton(QStringLiteral("Restore"), notice_);
    restore->setObjectName(QStringLiteral("ButtonRestore"));
    restore->setGeometry(kRecoveryNoticeDesign.restore);
    SetExplanation(restore, QStringLiteral("Put this listing in the editor (Ctrl+Z takes it "
                                           "back out)"));
    auto* discard = new QPushButton(QStringLiteral("Discard"), notice_);
    discard->setObjectName(QStringLiteral("ButtonDiscard"));
    discard->setGeometry(kRecoveryNoticeDesign.discard);
    SetExplanation(discard, QStringLiteral("Delete the kept listing for good"));
    connect(restore, &QPushButton::clicked, this, [this] { AcceptOffer(); });
    connect(discard, &QPushButton::clicked, this, [this] { DismissOffer(); });
    // stackUnder() orders siblings, so cover_ has to be a child of editorArea_, as the notice is.
    if (cover_ != nullptr) notice_->stackUnder(cover_);
    notice_->show();
}

void ListingKeeper::AcceptOffer() {
    if (!offer_) return;
    const editor::ListingState state = std::move(offer_->state);
    // With offer_ empty, a further click on either button does nothing.
    offer_.reset();
    {
        // The inner block ends the change before Flush(): only when the guard runs is the undo
        // step recorded and pending_ filled. In one scope with Flush(), there would be nothing to
        // write yet.
        const auto step = Change();
        hooks_.apply(state);
    }
    // The kept copy goes only once this window's own file holds the listing.
    Flush();
    // If the write failed and left no file of this window's own, the old copy stays on disk.
    if (QFileInfo::exists(store_.ownPath())) store_.RemoveOffer();
    CloseNotice();
}

void ListingKeeper::DismissOffer() {
    if (!offer_) return;
    offer_.reset();
    store_.RemoveOffer();
    CloseNotice();
}

void ListingKeeper::CloseNotice() {
    if (notice_ == nullptr) return;
    notice_->hide();
    // This runs inside the clicked signal of a button that the notice owns, so deletion waits for
    // the event loop; deleting at once would destroy the sender during its own signal.
    notice_->deleteLater();
    notice_ = nullptr;
}

}  // namespace app
