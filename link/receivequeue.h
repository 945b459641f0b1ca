#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "link/linescan.h"

namespace devlink {

class PortBackend;

// The bytes taken from the driver and not read yet, behind one lock: the driving thread
// appends and reads them; the terminal takes them while no action owns the queue, from
// any thread (TakeUnread), or as they are handed out to it (SetHandOut).
class ReceiveQueue {
  public:
    // Where the bytes nobody on the link reads go as they come, and the word that every
    // unread byte was dropped (with its number, which the taker's Took names). Both are
    // called on the driving thread under the queue's lock, so they come in the queue's order.
    struct HandOut {
        std::function<void(QByteArrayView bytes)> bytes;
        std::function<void(quint64 purge)> purged;
    };
    // Set from any thread. The bytes handed out stay counted as unread
    // (the receive limit, PendingBytes) until the taker says it took them.
    void SetHandOut(HandOut handOut);
    // The taker of handed-out bytes took n of them since the purge it last heard of; a
    // word about bytes a later purge dropped is too late and counts nothing (any thread).
    void Took(qsizetype n, quint64 purge);

    // Appends what room is left (kUnreadLimit unread bytes at most; more is dropped as a
    // full driver would). Returns whether no action owns the queue: the bytes are then the
    // monitor's and the terminal's (handed out at once when there is a taker).
    bool Append(const char* bytes, qint64 n);
    // Drops every unread byte, the handed-out ones with them.
    void Clear();
    // The open device whose held bytes PendingBytes adds (nullptr: none).
    void Count(PortBackend* device);
    // Received bytes not read yet: the queue's and the counted device's (any thread).
    quint32 PendingBytes() const;
    // Outside an action, at most max unread bytes (any thread).
    QByteArray TakeUnread(int max);
    // When an action ends, what it left unread is handed out.
    void SetActionOwns(bool owns);

    // Takes bytes for a line read up to its end or bound.
    LineScan::Taken Scan(LineScan& line);
    // The next unread byte, or nothing.
    std::optional<unsigned char> TakeByte();
    // Whether an unread byte is a line end.
    bool HoldsLineEnd() const;
    // The last unread byte, or nothing.
    std::optional<char> LastByte() const;
    // Drops unread bytes up to and with the first line end. Returns whether it dropped any
    // and whether a line end was among them.
    struct Dropped {
        bool any = false;
        bool lineEnd = false;
    };
    Dropped DropLine();

  private:
    qsizetype Queued() const { return static_cast<qsizetype>(queue_.size()); }
    void ClearLocked();
    void HandOutLocked(const char* bytes, qsizetype n);

    HandOut handOut_;
    qsizetype handed_ = 0;  // handed out, not taken yet
    char lastHanded_ = 0;
    quint64 purges_ = 0;

    mutable std::mutex mutex_;
    std::string queue_;
    qsizetype pos_ = 0;
    bool actionOwns_ = false;
    PortBackend* counted_ = nullptr;
};

}  // namespace devlink
