#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

#include "editor/listinghistory.h"

class QLockFile;

namespace editor {

// A recovery file's bytes: the whole state, so that a restored listing is the one that was
// kept (its label table too: a jump to a deleted label keeps the address it had).
QByteArray EncodeRecovery(const ListingState& state);
// nullopt for anything that is not such a file, or whose listing lacks its markers.
std::optional<ListingState> DecodeRecovery(const QByteArray& bytes);

struct RecoveryOffer {
    ListingState state;
    QDateTime written;
};

// The recovery files of one window in a folder shared by every window of the user: its own
// file, written atomically, and the file a window that is gone left behind, offered back.
// Each window's file has a lock (QLockFile) held while the window runs, so a running
// window's file is never offered or touched by another; a window killed outright leaves a
// stale lock, which the next start takes over. Nothing is made in the folder until the
// first Keep.
class RecoveryStore {
  public:
    // The folder need not exist; empty means no recovery at all.
    explicit RecoveryStore(QString folder);
    // Lets go of the locks; this window's file and an offer not answered stay for a later
    // start.
    ~RecoveryStore();
    RecoveryStore(const RecoveryStore&) = delete;
    RecoveryStore& operator=(const RecoveryStore&) = delete;

    // The newest file no running window holds, locked for this store until RemoveOffer (or
    // until it goes). Files that do not read as one are passed over; a file whose listing
    // its named program file holds line for line is removed, as the listing is not lost.
    std::optional<RecoveryOffer> TakeOffer();
    bool hasOffer() const { return offerLock_ != nullptr; }
    // The offered file goes (accepted: the caller has kept its state under its own name;
    // dismissed: the user said so).
    void RemoveOffer();

    // Writes this window's file; on failure the previous one stays and the error says why.
    bool Keep(const ListingState& state, QString* error = nullptr);
    // This window's file goes (the listing was saved or emptied).
    void Drop();

    QString folder() const { return folder_; }
    // This window's file (it may not exist).
    QString ownPath() const;

  private:
    QString folder_;
    QString id_;
    std::unique_ptr<QLockFile> ownLock_;
    std::unique_ptr<QLockFile> offerLock_;
    QString offerPath_;
};

}  // namespace editor
