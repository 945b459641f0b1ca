// The PWM sliders in the window: the label shows the new position before its set command is
// handed to the link, and the command then goes out as its letter and number, and CR.
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/form1.h"
#include "tests/app/fakedevices.h"
#include "tests/app/fakedialogs.h"
#include "tests/link/fakebackend.h"
#include "tests/support/findcontrol.h"
#include "tests/support/tuning.h"

using testsupport::Find;

namespace {

// What the board was sent, and a gate that holds every write until it opens: a request
// handed to the link stays running (the client busy) until the test lets it go.
struct Wire {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    QByteArray written;
    void Hold() {
        const std::lock_guard lock(mutex);
        open = false;
    }
    void Release() {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    QByteArray Written() {
        const std::lock_guard lock(mutex);
        return written;
    }
};

// The fake device, with its writes going through the wire.
class WiredBackend final : public devlink::PortBackend {
  public:
    WiredBackend(FakeDevice* device, Wire* wire) : fake_(device), wire_(wire) {}
    bool Open(const QString& device, const devlink::LineSettings& s) override {
        return fake_.Open(device, s);
    }
    void Close() override { fake_.Close(); }
    bool IsOpen() const override { return fake_.IsOpen(); }
    int Descriptor() const override { return fake_.Descriptor(); }
    bool Write(const QByteArray& bytes, int) override {
        std::unique_lock lock(wire_->mutex);
        wire_->opened.wait(lock, [this] { return wire_->open; });
        wire_->written += bytes;
        return true;
    }
    qint64 Read(char* data, qint64 max) override { return fake_.Read(data, max); }
    quint32 Pending() override { return 0; }
    void Purge() override {}
    bool SetDtr(bool) override { return true; }
    bool SetRts(bool) override { return true; }
    devlink::PortError LastError() const override { return fake_.LastError(); }
    QString ErrorText() const override { return fake_.ErrorText(); }

  private:
    FakeBackend fake_;
    Wire* wire_;
};

// Notes the label's text and whether the link was busy at the moment its size changes, as
// the window's ShowText resizes it right after setting the text.
class LabelWatch final : public QObject {
  public:
    LabelWatch(QLabel* label, app::TForm1* form) : label_(label), form_(form) {
        label->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Resize && !seen) {
            seen = true;
            text = label_->text();
            busy = form_->client().Busy();
        }
        return false;
    }
    bool seen = false;
    QString text;
    bool busy = false;

  private:
    QLabel* label_;
    app::TForm1* form_;
};

}  // namespace

class TestSliders : public QObject {
    Q_OBJECT
  private slots:
    void labelBeforeCommand_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("PWM1 128") << 1 << 128 << "PWM1 = 128" << QByteArray("O128\r");
        QTest::newRow("PWM2 255") << 2 << 255 << "PWM2 = 255" << QByteArray("P255\r");
    }
    void labelBeforeCommand() {
        QFETCH(int, which);
        QFETCH(int, pos);
        QFETCH(QString, label);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        QFile ini(dir.filePath("Morvane.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("/dev/fake0:\r\nNano\r\n");
        ini.close();
        FakeDevice device;
        Wire wire;
        FakeDialogs dialogs;
        app::TForm1 form(
            &dialogs, dir.path(),
            [&device, &wire] { return std::make_unique<WiredBackend>(&device, &wire); },
            std::make_unique<FakeDeviceSource>(), testsupport::QuickClose());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.client().state().open);
        form.MenuItem2Click();
        // Nothing but the slider's command goes to the link.
        for (const char* timer : {"Timer1", "Timer2", "Timer3"}) Find<QTimer>(&form, timer)->stop();
        QTRY_VERIFY(!form.client().Busy());
        const QByteArray before = wire.Written();

        auto* slider = Find<QScrollBar>(&form, which == 1 ? "ScrollBar1" : "ScrollBar2");
        auto* shown = Find<QLabel>(&form, which == 1 ? "Label9" : "Label10");
        LabelWatch watch(shown, &form);
        wire.Hold();
        const auto open = qScopeGuard([&wire] { wire.Release(); });  // the closing writes
        const QSignalBlocker quiet(slider);
        slider->setValue(pos);
        if (which == 1)
            form.bench().ScrollBar1Change();
        else
            form.bench().ScrollBar2Change();
        // The label had its text before the command was handed over; the command waits at
        // the wire.
        QVERIFY(watch.seen);
        QCOMPARE(watch.text, label);
        QVERIFY(!watch.busy);
        QCOMPARE(shown->text(), label);
        QVERIFY(form.client().Busy());
        QCOMPARE(wire.Written(), before);
        wire.Release();
        QTRY_COMPARE(wire.Written(), before + bytes);
        QTRY_VERIFY(!form.client().Busy());
    }
};

QTEST_MAIN(TestSliders)
#include "test_sliders.moc"
