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
    // Where the bytes nobody on the link reads go as they come, and the word that the
    // handed-out bytes before the upTo-th (counting every byte handed out from the first)
    // were dropped or read here after all. Both are called on the driving thread under the
    // queue's lock, so they come in the queue's order.
    struct HandOut {
        std::function<void(QByteArrayView bytes)> bytes;
        std::function<void(quint64 upTo)> dropped;
    };
    // Set from any thread. The bytes handed out stay here, unread as before (the receive
    // limit, PendingBytes, a purge, an action's reads), until the taker says it took them.
    void SetHandOut(HandOut handOut);
    // The taker took every handed-out byte before the upTo-th; bytes dropped or read here
    // meanwhile are not counted twice (any thread).
    void Took(quint64 upTo);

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
    // The handed-out bytes go back to the queue's front for an action's reads: they are
    // the oldest unread ones, and the taker drops its copy.
    void ReclaimLocked();
    qsizetype Handed() const { return static_cast<qsizetype>(handed_.size()); }

    HandOut handOut_;
    std::string handed_;      // handed out, not taken yet
    quint64 handedFrom_ = 0;  // the number of handed_'s first byte

    mutable std::mutex mutex_;
    std::string queue_;
    qsizetype pos_ = 0;
    bool actionOwns_ = false;
    PortBackend* counted_ = nullptr;
};

}  // namespace devlink
