#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {

// A read that waits in a FIFO's open holds its thread until something opens the other end.
// This opens that end after a delay (and again until it goes), so that such a read ends
// with nothing read instead of hanging the test; released() says whether it had to.
class FifoRelease {
  public:
    explicit FifoRelease(const QString& fifo,
                         std::chrono::milliseconds after = std::chrono::seconds(5))
        : path_(QFile::encodeName(fifo)), thread_([this, after] { Run(after); }) {}
    ~FifoRelease() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

    bool released() const { return released_; }

  private:
    void Run(std::chrono::milliseconds after) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, after, [this] { return stop_; })) return;
        // Without a reader the open fails (ENXIO): try until the reader is in its open.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; })) {
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released_ = true;
                ::close(fd);
            }
        }
    }

    QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

}  // namespace testsupport
