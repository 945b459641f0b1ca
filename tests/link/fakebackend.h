#pragma once

#include <QStringList>

#include "link/portbackend.h"

// Records what the port layer asks of the device, for what a pseudo-terminal cannot show.
struct FakeDevice {
    QStringList calls;
    QByteArray written;
    bool openSucceeds = true;
};

class FakeBackend final : public devlink::PortBackend {
  public:
    explicit FakeBackend(FakeDevice* device) : d_(device) {}
    bool Open(const QString& device, const devlink::LineSettings& s) override {
        d_->calls << QStringLiteral("open %1 %2").arg(device).arg(s.baud);
        open_ = d_->openSucceeds;
        if (open_) d_->calls << QStringLiteral("dtr 0") << QStringLiteral("rts 0");
        return open_;
    }
    void Close() override {
        if (open_) d_->calls << QStringLiteral("close");
        open_ = false;
    }
    bool IsOpen() const override { return open_; }
    bool Write(const QByteArray& bytes, int timeoutMs) override {
        d_->calls << QStringLiteral("write %1 timeout %2").arg(bytes.size()).arg(timeoutMs);
        d_->written += bytes;
        return true;
    }
    int ReadByte(int timeoutMs) override {
        d_->calls << QStringLiteral("read timeout %1").arg(timeoutMs);
        return -1;
    }
    qint64 ReadLine(char*, qint64) override { return 0; }
    quint32 Pending() override { return 0; }
    void Purge() override { d_->calls << QStringLiteral("purge"); }
    bool SetDtr(bool on) override {
        d_->calls << QStringLiteral("dtr %1").arg(on ? 1 : 0);
        return true;
    }
    bool SetRts(bool on) override {
        d_->calls << QStringLiteral("rts %1").arg(on ? 1 : 0);
        return true;
    }
    devlink::PortError LastError() const override { return devlink::PortError::NotFound; }
    QString ErrorText() const override { return QStringLiteral("fake"); }
    void SetLostHandler(std::function<void()> handler) override { lost = std::move(handler); }
    std::function<void()> lost;

  private:
    FakeDevice* d_;
    bool open_ = false;
};
