#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <mutex>
#include <optional>
#include <string>

#include "link/linescan.h"

namespace devlink {

class PortBackend;

// The bytes taken from the driver and not read yet, behind one lock: the driving thread
// appends and reads them, the terminal takes them from any thread while no action owns
// the queue.
class ReceiveQueue {
  public:
    // Appends what room is left (kUnreadLimit unread bytes at most; more is dropped as a
    // full driver would). Returns whether no action owns the queue: the bytes are then the
    // monitor's and the terminal's.
    bool Append(const char* bytes, qint64 n);
    // Drops every unread byte.
    void Clear();
    // The open device whose held bytes PendingBytes adds (nullptr: none).
    void Count(PortBackend* device);
    // Received bytes not read yet: the queue's and the counted device's (any thread).
    quint32 PendingBytes() const;
    // Outside an action, at most max unread bytes (any thread).
    QByteArray TakeUnread(int max);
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

    mutable std::mutex mutex_;
    std::string queue_;
    qsizetype pos_ = 0;
    bool actionOwns_ = false;
    PortBackend* counted_ = nullptr;
};

}  // namespace devlink
