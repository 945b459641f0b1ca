#include "link/boardlink.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "link/numbertext.h"
#include "link/serialport.h"

namespace devlink {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();
// One step of the wait for a stream's first data; serial data and window events end it
// earlier, so this only bounds how long the port's state goes unchecked.
constexpr double kDataWaitStepMs = 250.0;
// Bytes looked at per read of a line; a reply is a few bytes.
constexpr qint64 kChunk = 256;
// Digits beyond this can never convert; the count still makes the value invalid.
constexpr int kKeptDigits = 256;

// Runs its function when the scope is left, by return or by exception.
class ScopeExit {
  public:
    explicit ScopeExit(std::function<void()> fn) : fn_(std::move(fn)) {}
    ~ScopeExit() { fn_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    std::function<void()> fn_;
};

}  // namespace

BoardLink::BoardLink(BackendFactory factory)
    : ownPump_(MakeQtEventPump(clock_)), factory_(std::move(factory)) {}

BoardLink::~BoardLink() {
    lostHandler_ = {};
    if (backend_) backend_->Close();
}

void BoardLink::SetEventPump(EventPump* pump) {
    pump_ = pump;
}

// ---------------------------------------------------------------------------------------
// Port

PortBackend* BoardLink::Usable() const {
    if (!backend_ || lost_ || !backend_->IsOpen()) return nullptr;
    return backend_.get();
}

bool BoardLink::PortOpen() const {
    return Usable() != nullptr;
}

void BoardLink::OnLost() {
    if (lost_) return;
    lost_ = true;
    lastError_ = PortError::Lost;
    if (backend_) {
        lastErrorText_ = backend_->ErrorText();
        backend_->Close();
    }
    staleReplies_ = 0;
    EndAction();
    if (lostHandler_) lostHandler_();
}

qint32 BoardLink::OpenPort(const QByteArray& settingsText) {
    // A wait on the port held so far cannot go on with another one.
    EndAction();
    staleReplies_ = 0;
    // The held port goes first, so a failed open leaves none open.
    if (backend_) backend_->Close();
    backend_.reset();
    lost_ = false;
    backend_ = factory_ ? factory_() : MakeSerialPortBackend();
    backend_->SetLostHandler([this] { OnLost(); });
    dataWake_ = false;

    const SplitSettings split = SplitSettingsText(settingsText);
    const QString device = ResolveDevice(split.device, deviceFolder);
    const std::optional<LineSettings> line = ParseLineSettings(split.line);
    bool ok = false;
    if (device.isEmpty()) {
        lastError_ = PortError::NotFound;
        lastErrorText_ = QStringLiteral("no such port");
    } else if (!line) {
        lastError_ = PortError::Refused;
        lastErrorText_ = QStringLiteral("line settings not understood");
    } else {
        ok = backend_->Open(device, *line);
        lastError_ = ok ? PortError::None : backend_->LastError();
        lastErrorText_ = ok ? QString() : backend_->ErrorText();
    }
    readTimeoutMs_ = 300;
    return ok ? 1 : 0;
}

bool BoardLink::ReopenPort() {
    OpenPort(portSettings);
    SetDtrLine(AssertsDtr(boardName) ? 1 : 0);
    return PortOpen();
}

void BoardLink::ClosePort() {
    EndAction();
    staleReplies_ = 0;
    if (backend_) backend_->Close();
}

void BoardLink::ClosingBurst() {
    SetReadTimeout(1);
    for (int i = 0; i < kBurstCount; ++i) {
        SendQuery(kBurstQuery);
        WaitMs(burstPauseMs);
    }
    // The port is released now rather than when the process ends, so a program started
    // next finds it free.
    ClosePort();
}

bool BoardLink::DiscardBacklog(bool pollRunning) {
    if (pollRunning || !PlotStop || PendingBytes() <= kBacklogBytes) return false;
    PurgePort();
    return true;
}

void BoardLink::SetReadTimeout(qint32 ms) {
    if (PortOpen()) readTimeoutMs_ = ms;
}

void BoardLink::SetQueueSizes(qint32 bytes) {
    Q_UNUSED(bytes);
}

void BoardLink::WriteByte(qint32 value) {
    if (PortBackend* b = Usable()) {
        const char byte = static_cast<char>(value & 0xFF);
        b->Write(QByteArray(1, byte), 10 + readTimeoutMs_);
    }
}

void BoardLink::WriteText(const QByteArray& text) {
    // The text goes out up to its first zero byte, as one write.
    const qsizetype end = text.indexOf('\0');
    const QByteArray bytes = end < 0 ? text : text.left(end);
    if (bytes.isEmpty()) return;
    if (PortBackend* b = Usable()) {
        b->Write(bytes, static_cast<int>(10 * bytes.size()) + readTimeoutMs_);
    }
}

qint32 BoardLink::ReadByteTimed() {
    if (PortBackend* b = Usable()) return b->ReadByte(readTimeoutMs_ + 1);
    return -1;
}

void BoardLink::PurgePort() {
    lastPurgeDropped_ = 0;
    if (PortBackend* b = Usable()) {
        lastPurgeDropped_ = b->Pending();
        b->Purge();
    }
}

quint32 BoardLink::PendingBytes() {
    if (PortBackend* b = Usable()) return b->Pending();
    return 0;
}

void BoardLink::SetDtrLine(qint32 on) {
    if (PortBackend* b = Usable()) b->SetDtr(on != 0);
}

void BoardLink::SetRtsLine(qint32 on) {
    if (PortBackend* b = Usable()) b->SetRts(on != 0);
}

// ---------------------------------------------------------------------------------------
// Protocol

void BoardLink::SendQuery(char letter) {
    WriteText(QByteArray(1, letter));
}

void BoardLink::SendControl(char letter) {
    WriteText(QByteArray(1, letter));
}

void BoardLink::SendSet(char letter, qint32 value) {
    WriteText(QByteArray(1, letter) + QByteArray::number(value));
    WriteByte(13);
}

qint32 BoardLink::ReadNumber(FirstByte first) {
    const bool reply = first == FirstByte::Bounded;
    const ScopeExit quiet([this] { QuietIfIdle(); });
    KeepWindowAlive();
    if (ended_) {
        if (reply) OweReply(ClockMs() + firstByteBoundMs);
        throw WaitEnded{};
    }
    char digits[kKeptDigits + 1];
    int kept = 0;
    if (PortOpen()) {
        // The buffered bytes are taken a line at a time; the window gets its turn whenever
        // the reader would wait, and every kEventSliceMs while data keeps coming.
        double deadline = reply ? ClockMs() + firstByteBoundMs : kForever;
        qint64 total = 0;
        char chunk[kChunk + 1];
        for (;;) {
            PortBackend* b = Usable();
            if (b == nullptr) break;
            const qint64 n = b->ReadLine(chunk, std::min<qint64>(kChunk, kMaxReplyBytes - total));
            if (n > 0) {
                bool lineEnd = false;
                for (qint64 i = 0; i < n; ++i) {
                    const char c = chunk[i];
                    if (c == '\n') {
                        lineEnd = true;
                        break;
                    }
                    // Longer than 255 characters can never convert; keep what the message
                    // shows.
                    if (c >= '0' && c <= '9' && kept <= kKeptDigits - 1) digits[kept++] = c;
                }
                total += n;
                if (lineEnd || total >= kMaxReplyBytes) break;
                deadline = ClockMs() + readTimeoutMs_ + 1;
                continue;
            }
            if (ClockMs() >= deadline) break;
            WakeOnData();
            Pump().WaitUntil(deadline);
            lastEventsMs_ = ClockMs();
            if (ended_) {
                if (reply) OweReply(total > 0 ? ClockMs() + readTimeoutMs_ + 1 : deadline);
                throw WaitEnded{};
            }
        }
        // The port lost in the middle of a line ends the action that waited for it.
        if (ended_) throw WaitEnded{};
    }
    if (kept == 0) return 0;
    return TextToInt(QByteArray(digits, kept)) & 0xFF;
}

// ---------------------------------------------------------------------------------------
// Actions

bool BoardLink::RunAction(IfBusy ifBusy, const std::function<void()>& action) {
    if (shutDown_) return false;
    if (busy_) {
        if (ifBusy == IfBusy::Replace) {
            pending_ = action;
            EndAction();
        }
        return false;
    }
    // Each action runs here, at the level of the first call: a replacement waits for the
    // running action to unwind, so the stack never grows with the user's clicks.
    std::function<void()> next = action;
    while (next && !shutDown_) {
        busy_ = true;
        ended_ = false;
        try {
            next();
        } catch (const WaitEnded&) {
        } catch (...) {
            busy_ = false;
            ended_ = false;
            pending_ = {};
            QuietIfIdle();
            throw;
        }
        busy_ = false;
        ended_ = false;
        next = std::exchange(pending_, {});
    }
    QuietIfIdle();
    return true;
}

void BoardLink::EndAction() {
    if (busy_) ended_ = true;
}

void BoardLink::RequestStop() {
    PlotStop = true;
    EndAction();
}

void BoardLink::Shutdown() {
    shutDown_ = true;
    pending_ = {};
    EndAction();
}

void BoardLink::ThrowIfEnded() const {
    if (ended_) throw WaitEnded{};
}

void BoardLink::WaitUntil(double deadlineMs) {
    ThrowIfEnded();
    while (ClockMs() < deadlineMs) {
        Pump().WaitUntil(deadlineMs);
        lastEventsMs_ = ClockMs();
        ThrowIfEnded();
    }
}

void BoardLink::WaitForData() {
    const ScopeExit quiet([this] { QuietIfIdle(); });
    ThrowIfEnded();
    while (PortOpen() && PendingBytes() == 0) {
        WakeOnData();
        Pump().WaitUntil(ClockMs() + kDataWaitStepMs);
        lastEventsMs_ = ClockMs();
        ThrowIfEnded();
    }
}

void BoardLink::KeepWindowAlive() {
    const double now = ClockMs();
    if (now - lastEventsMs_ < kEventSliceMs) return;
    lastEventsMs_ = now;
    Pump().ProcessPending();
}

void BoardLink::WakeOnData() {
    if (dataWake_) return;
    if (PortBackend* b = Usable()) {
        b->SetDataWake(true);
        dataWake_ = true;
    }
}

void BoardLink::QuietIfIdle() {
    if (!dataWake_ || busy_) return;
    dataWake_ = false;
    if (PortBackend* b = Usable()) b->SetDataWake(false);
}

void BoardLink::OweReply(double untilMs) {
    staleReplies_ = 1;
    staleUntilMs_ = untilMs;
}

void BoardLink::SettleStaleReplies() {
    const ScopeExit quiet([this] { QuietIfIdle(); });
    char chunk[kChunk + 1];
    while (staleReplies_ > 0) {
        PortBackend* b = Usable();
        if (b == nullptr || ClockMs() >= staleUntilMs_) break;
        const qint64 n = b->ReadLine(chunk, kChunk);
        if (n > 0) {
            if (chunk[n - 1] == '\n')
                --staleReplies_;
            else
                staleUntilMs_ = std::max(staleUntilMs_, ClockMs() + readTimeoutMs_ + 1);
            continue;
        }
        // Ending the waiting action leaves the reply owed for the next one.
        WakeOnData();
        Pump().WaitUntil(staleUntilMs_);
        lastEventsMs_ = ClockMs();
        ThrowIfEnded();
    }
    staleReplies_ = 0;
}

}  // namespace devlink
