#include "editor/recovery.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUuid>

#include <algorithm>

#include "editor/files.h"
#include "editor/lines.h"
#include "editor/listingeditor.h"

namespace editor {

namespace {

const QByteArray kMagic = QByteArrayLiteral("Morvane recovery");
constexpr quint32 kVersion = 1;
// A fixed stream version keeps the byte layout the same whichever Qt version writes or reads the
// file.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;
// Far beyond any listing a user makes; what is larger is no file of ours.
constexpr qint64 kMaxRecoveryBytes = 64 * 1024 * 1024;
const QString kSuffix = QStringLiteral(".recovery");

QString LockPathFor(const QString& filePath) {
    // The path must end in kSuffix, as its length is cut off unchecked: "listing-x.recovery" gives
    // "listing-x.lock".
    return filePath.chopped(kSuffix.size()) + QStringLiteral(".lock");
}

std::unique_ptr<QLockFile> TryLock(const QString& path) {
    auto lock = std::make_unique<QLockFile>(path);
    // A lock is stale only when its process is gone: a window may run for days.
    lock->setStaleLockTime(0);
    // Does not wait: a lock held elsewhere gives nullptr at once. The returned object is the lock,
    // and destroying it unlocks.
    if (!lock->tryLock(0)) return nullptr;
    return lock;
}

// A listing that its named file holds as it stands is not lost: "Open" of that file brings it
// back. The file is read as "Open" reads it (a FIFO there cannot hold the start).
bool HeldByItsFile(const ListingState& state) {
    if (state.programFileName.isEmpty()) return false;
    const ReadResult read = ReadFileBytes(state.programFileName, kMaxListingFileBytes);
    if (!read.opened || !read.error.isEmpty() || read.tooLarge) return false;
    ListingEditor saved;
    saved.LoadListing(SplitFileLines(read.bytes), false);
    return saved.lines() == state.lines;
}

}  // namespace

QByteArray EncodeRecovery(const ListingState& state) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kMagic << kVersion << static_cast<quint32>(state.lines.size());
    for (const QByteArray& line : state.lines) out << line;
    out << static_cast<qint32>(state.selected);
    // Written raw, without a length in front, so the reader has to know the table's size.
    out.writeRawData(reinterpret_cast<const char*>(state.labelAddress.data()),
                     static_cast<int>(state.labelAddress.size()));
    out << state.instructionCount << state.labelCounter << state.edit5 << state.edit6
        << state.programFileName;
    return bytes;
}

std::optional<ListingState> DecodeRecovery(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    QByteArray magic;
    quint32 version = 0;
    quint32 count = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion) return {};
    // Each line takes at least its 4-byte length: a count beyond that is no count of ours.
    if (count < 2 || count > static_cast<quint32>(bytes.size() / 4)) return {};
    ListingState state;
    state.lines.reserve(count);
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QByteArray line;
        in >> line;
        state.lines.append(line);
    }
    qint32 selected = -1;
    in >> selected;
    const int table = static_cast<int>(state.labelAddress.size());
    // A file that ends inside the table gives fewer bytes than asked for.
    if (in.readRawData(reinterpret_cast<char*>(state.labelAddress.data()), table) != table)
        return {};
    in >> state.instructionCount >> state.labelCounter >> state.edit5 >> state.edit6 >>
        state.programFileName;
    // Bytes left over are refused as well as missing ones, since either means the fields were not
    // read as they were written.
    if (in.status() != QDataStream::Ok || !in.atEnd()) return {};
    if (state.lines.first() != kStartMarker || state.lines.last() != kEndMarker) return {};
    state.selected = selected >= 0 && selected < state.lines.size() ? selected : -1;
    return state;
}

// A new id per store gives windows that share the folder separate files and locks.
RecoveryStore::RecoveryStore(QString folder)
    : folder_(std::move(folder)), id_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

// The held locks are released here but recovery files stay, so one that was not dropped or removed
// can be offered by a later start.
RecoveryStore::~RecoveryStore() = default;

QString RecoveryStore::ownPath() const {
    return QDir(folder_).filePath(QStringLiteral("listing-") + id_ + kSuffix);
}

std::optional<RecoveryOffer> RecoveryStore::TakeOffer() {
    if (folder_.isEmpty() || offerLock_) return std::nullopt;
    const QDir dir(folder_);
    // Locks a window killed after its file went: taking one and letting go removes it.
    for (const QFileInfo& lock : dir.entryInfoList({QStringLiteral("*.lock")}, QDir::Files)) {
        const QString base = lock.absoluteFilePath().chopped(5);
        if (!QFileInfo::exists(base + kSuffix)) TryLock(lock.absoluteFilePath());
    }
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Time);
    for (const QFileInfo& file : files) {
        const QString path = file.absoluteFilePath();
        if (path == QFileInfo(ownPath()).absoluteFilePath()) continue;
        // Held: its window still runs (or another start is offering it).
        auto lock = TryLock(LockPathFor(path));
        if (!lock) continue;
        const ReadResult read = ReadFileBytes(path, kMaxRecoveryBytes);
        std::optional<ListingState> state;
        if (read.opened && read.error.isEmpty() && !read.tooLarge)
            state = DecodeRecovery(read.bytes);
        if (!state) continue;  // the lock goes with it
        if (HeldByItsFile(*state)) {
            // Saved after all (its window went before the file did, or an undo brought back
            // what was saved): nothing to offer, and nothing to keep.
            QFile::remove(path);
            continue;
        }
        offerLock_ = std::move(lock);
        offerPath_ = path;
        return RecoveryOffer{std::move(*state), file.lastModified()};
    }
    return std::nullopt;
}

void RecoveryStore::RemoveOffer() {
    if (!offerLock_) return;
    // The file goes while the lock is still held; the other way round, another start could lock
    // and offer it in between. If the window dies between the two steps, the loop over stray locks
    // in TakeOffer clears up.
    QFile::remove(offerPath_);
    offerLock_.reset();  // unlocking removes the lock file
    offerPath_.clear();
}

bool RecoveryStore::Keep(const ListingState& state, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    if (folder_.isEmpty()) return fail(QStringLiteral("No folder for recovery files"));
    if (!ownLock_) {
        if (!QDir().mkpath(folder_))
            return fail(QStringLiteral("Cannot make the folder \"%1\"").arg(folder_));
        // Taken on the first call and held from then on. A file written before its lock existed
        // could look abandoned to another start.
        ownLock_ = TryLock(LockPathFor(ownPath()));
        if (!ownLock_) return fail(QStringLiteral("Cannot lock \"%1\"").arg(ownPath()));
    }
    const SaveResult result = SaveFileSafely(ownPath(), EncodeRecovery(state));
    if (!result.ok) return fail(result.error);
    return true;
}

void RecoveryStore::Drop() {
    // Without the lock this store has written nothing. The lock is kept, so a later Keep can write
    // again at once.
    if (ownLock_) QFile::remove(ownPath());
}

}  // namespace editor
