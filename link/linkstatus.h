#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <mutex>

#include "link/portbackend.h"

namespace devlink {

class ReceiveQueue;

// What the link announces after every opening, loss and closing of the port.
struct PortState {
    // Opened: a selector, the start or a reconnect opened it (the status line says so);
    // OpenedForTransfer: "Run" or "EEPROM" did (the status line shows the transfer).
    enum class Cause { Opened, OpenedForTransfer, Lost, Closed };
    Cause cause = Cause::Closed;
    bool open = false;
    PortError error = PortError::None;
    QString reason;       // the system's words when it failed or was lost
    QByteArray portName;  // the port text it concerns ("COM4:", "/dev/ttyACM0:")
    QString device;       // the device path it led to, when there was one
    OpenDetail detail;    // after a refused opening: who holds the device, which group may
    LowLatency lowLatency = LowLatency::NotApplicable;
    QString lowLatencyText;  // the system's words when the driver refused
};

// What another thread may read of the link while the driving thread works it: every member
// is safe from any thread. The port changes it; everyone else only reads.
class LinkStatus {
  public:
    explicit LinkStatus(const ReceiveQueue& queue) : queue_(queue) {}
    LinkStatus(const LinkStatus&) = delete;
    LinkStatus& operator=(const LinkStatus&) = delete;

    // True while a port is open and the system has not reported the device gone.
    bool PortOpen() const { return open_.load(std::memory_order_acquire); }
    // Bytes handed to the driver since the port was opened.
    quint64 BytesWritten() const { return bytesWritten_.load(std::memory_order_acquire); }
    // Received bytes not read yet: the link's queue and the driver's.
    quint32 PendingBytes() const;
    // The state of the last opening, loss or closing.
    PortState State() const;

  private:
    friend class Port;
    void SetOpen(bool open) { open_.store(open, std::memory_order_release); }
    void AddWritten(quint64 n) { bytesWritten_.fetch_add(n, std::memory_order_acq_rel); }
    void ResetWritten() { bytesWritten_.store(0, std::memory_order_release); }
    // Changes the state under its lock.
    void Update(const std::function<void(PortState&)>& change);
    // Stamps cause and open, and returns the state with the observer to tell.
    PortState Stamp(PortState::Cause cause, std::function<void(const PortState&)>& observer);
    void SetObserver(std::function<void(const PortState&)> observer);

    const ReceiveQueue& queue_;
    std::atomic<bool> open_{false};
    std::atomic<quint64> bytesWritten_{0};
    mutable std::mutex mutex_;
    PortState state_;
    std::function<void(const PortState&)> observer_;
};

}  // namespace devlink
