#pragma once

#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "link/portbackend.h"

// Records what the port layer asks of the device, for what a pseudo-terminal cannot show.
struct FakeDevice {
    QStringList calls;
    QByteArray written;
    bool openSucceeds = true;
    // A board that stops reading: the device takes this many bytes in all, then nothing
    // (-1: everything).
    qsizetype takes = -1;
    // What Drain reports as still waiting to leave.
    qint64 unsent = 0;
};

// Its descriptor is a pipe, so the link's waits see it; lost() reports the device gone as
// a vanished board would (from any thread).
class FakeBackend final : public devlink::PortBackend {
  public:
    explicit FakeBackend(FakeDevice* device) : d_(device) {}
    ~FakeBackend() override { ClosePipe(); }
    bool Open(const QString& device, const devlink::LineSettings& s) override {
        d_->calls << QStringLiteral("open %1 %2").arg(device).arg(s.baud);
        open_ = d_->openSucceeds;
        if (open_) {
            d_->calls << QStringLiteral("dtr 0") << QStringLiteral("rts 0");
            if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
        }
        return open_;
    }
    void Close() override {
        if (open_) d_->calls << QStringLiteral("close");
        open_ = false;
        ClosePipe();
    }
    bool IsOpen() const override { return open_; }
    int Descriptor() const override { return open_ ? pipe_[0] : -1; }
    void lost() {
        gone_ = true;
        const char byte = 1;
        if (pipe_[1] >= 0) [[maybe_unused]]
            const ssize_t n = write(pipe_[1], &byte, 1);
    }
    qint64 Read(char*, qint64) override {
        char drain[16];
        while (pipe_[0] >= 0 && read(pipe_[0], drain, sizeof drain) > 0) {
        }
        return gone_ ? -1 : 0;
    }
    bool Write(const QByteArray& bytes, int timeoutMs) override {
        d_->calls << QStringLiteral("write %1 timeout %2").arg(bytes.size()).arg(timeoutMs);
        if (d_->takes >= 0 && d_->written.size() + bytes.size() > d_->takes) {
            d_->written += bytes.left(d_->takes - d_->written.size());
            return false;
        }
        d_->written += bytes;
        return true;
    }
    qint64 Drain(int stallMs) override {
        d_->calls << QStringLiteral("drain %1").arg(stallMs);
        return d_->unsent;
    }
    quint32 Pending() override { return 0; }
    void Purge() override { d_->calls << QStringLiteral("purge"); }
    void DiscardOutput() override { d_->calls << QStringLiteral("discard output"); }
    bool SetDtr(bool on) override {
        d_->calls << QStringLiteral("dtr %1").arg(on ? 1 : 0);
        return true;
    }
    bool SetRts(bool on) override {
        d_->calls << QStringLiteral("rts %1").arg(on ? 1 : 0);
        return true;
    }
    devlink::PortError LastError() const override {
        return gone_ ? devlink::PortError::Lost : devlink::PortError::NotFound;
    }
    QString ErrorText() const override { return QStringLiteral("fake"); }

  private:
    void ClosePipe() {
        for (int& fd : pipe_) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    FakeDevice* d_;
    bool open_ = false;
    std::atomic<bool> gone_{false};
    int pipe_[2] = {-1, -1};
};
