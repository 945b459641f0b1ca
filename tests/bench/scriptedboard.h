#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "link/clock.h"

// A board on the master side of a pseudo-terminal, run by a thread of its own so it can
// answer while the code under test waits, stream more than a pty buffer holds, and stamp
// every byte it receives with the link's clock at the moment it read it.
class ScriptedBoard {
  public:
    // reply(letter) gives the answer to a received byte (empty: none), sent delayMs later.
    using Reply = std::function<QByteArray(char)>;

    explicit ScriptedBoard(const devlink::Clock& clock);
    ~ScriptedBoard();
    bool ok() const { return master_ >= 0; }
    QByteArray portText() const { return link_.toUtf8() + ":"; }

    void setReply(Reply reply, double delayMs = 0);
    // As above, with the delay of the n-th answer (n = 0, 1, ...) given by delayFor(n).
    void setReply(Reply reply, std::function<double(int)> delayFor);
    // Writes bytes afterMs from now, in one blocking write from the board's thread.
    void sendLater(const QByteArray& bytes, double afterMs);
    // Writes one value line every periodMs, values from next(k) for k = 0, 1, ...
    // until next gives a negative number.
    void stream(std::function<int(int)> next, double periodMs, double afterMs = 0);

    struct Byte {
        char value;
        double atMs;
    };
    // Closes the board's end, as an unplugged board: the port reports the device gone.
    void vanish();

    QList<Byte> received() const;
    QByteArray receivedBytes() const;
    // Everything received, once at least count bytes have come (the link's BytesWritten():
    // what it handed to the driver may still be on its way through the kernel), at most
    // timeoutMs later, or at once when the board has vanished.
    QByteArray receivedAtLeast(quint64 count, int timeoutMs = 5000) const;
    int streamed() const;                         // values of the stream written so far
    qint64 sent() const { return sent_.load(); }  // bytes written to the link so far

  private:
    void Loop();
    void ReadAvailable();
    void Wake();

    const devlink::Clock& clock_;
    QTemporaryDir dir_;
    QString link_;
    int master_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    bool quit_ = false;
    bool vanish_ = false;
    Reply reply_;
    std::function<double(int)> delayFor_;
    int answers_ = 0;
    struct Pending {
        double atMs;
        QByteArray bytes;
    };
    QList<Pending> pending_;
    std::function<int(int)> next_;
    double periodMs_ = 0;
    double nextStreamMs_ = 0;
    int streamed_ = 0;
    std::atomic<qint64> sent_{0};
    QList<Byte> received_;
    std::thread thread_;
};
