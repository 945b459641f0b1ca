#pragma once

#include <QList>
#include <QObject>
#include <QScopeGuard>
#include <QTimer>

#include <functional>
#include <optional>

#include "editor/listinghistory.h"
#include "editor/recovery.h"

class QWidget;

namespace app {

// Where a window keeps the listing it has not saved: the user's data folder.
QString DefaultRecoveryFolder();

// Keeps the user's listing from being lost: undo and redo of every change, a recovery file
// while the listing has changes that are not saved, and, at start, the offer of a listing a
// window that is gone left behind. It knows the window only through two hooks that take and
// put back the whole state.
class ListingKeeper final : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<editor::ListingState()> capture;
        std::function<void(const editor::ListingState&)> apply;
    };
    // How soon after a change its recovery file is written.
    static constexpr int kWriteDelayMs = 500;

    // The notice offering a recovered listing lies over the listing in editorArea, under
    // cover (the bench panel), so it shows with the editor view only.
    ListingKeeper(Hooks hooks, const QString& recoveryFolder, QWidget* editorArea, QWidget* cover);
    // A change not yet written is written now.
    ~ListingKeeper() override;

    // One change of the listing, from its making to the end of its scope: an undo step
    // (none when the lines stay as they were), recorded also when the change ends in an
    // error, since what it did stays done.
    [[nodiscard]] auto Change() {
        return qScopeGuard([this, before = hooks_.capture()] { Changed(before); });
    }
    void Undo();
    void Redo();
    // The listing as it stands is in its file: it needs no recovery file.
    void MarkSaved();
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo while w has the focus.
    void WatchUndoKeys(QWidget* w);
    // At start: the notice, when a window that is gone left a listing behind.
    void OfferRecovery();
    // The notice's two buttons. Restoring is one step, which can be undone.
    void AcceptOffer();
    void DismissOffer();
    // Writes a change that waits for its turn now.
    void Flush();

    const editor::ListingHistory& history() const { return history_; }
    const editor::RecoveryStore& store() const { return store_; }
    QWidget* notice() const { return notice_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Changed(const editor::ListingState& before);
    // After every change: the recovery file is written soon, or goes.
    void Settle(const editor::ListingState& now);
    void CloseNotice();

    Hooks hooks_;
    editor::ListingHistory history_;
    editor::RecoveryStore store_;
    QTimer writeTimer_;
    std::optional<editor::ListingState> pending_;
    bool writeFailed_ = false;
    QList<QByteArray> savedLines_;
    std::optional<editor::RecoveryOffer> offer_;
    QWidget* editorArea_;
    QWidget* cover_;
    QWidget* notice_ = nullptr;
};

}  // namespace app
