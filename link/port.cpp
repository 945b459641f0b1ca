#include "link/port.h"

#include <errno.h>

#include <cmath>
#include <cstring>

#include "link/link.h"
#include "link/serialport.h"

namespace devlink {

namespace {
// Bytes taken from the driver per read.
constexpr qint64 kChunk = 4096;
}  // namespace

void MonitorTap::Set(Tap tap) {
    const std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

bool MonitorTap::WatchesPurge() const {
    if (!purgesWatched_) return false;
    const std::lock_guard lock(mutex_);
    return static_cast<bool>(tap_);
}

void MonitorTap::Show(const char* bytes, qint64 n) {
    const std::lock_guard lock(mutex_);
    if (tap_) tap_(QByteArrayView(bytes, n));
}

Port::Port(const LinkTuning& tuning, std::function<void()> onLoss, BackendFactory factory)
    : tuning_(tuning), onLoss_(std::move(onLoss)), factory_(std::move(factory)) {}

Port::~Port() {
    status_.SetObserver({});
    queue_.Count(nullptr);
    if (backend_) backend_->Close();
}

PortBackend* Port::UsableDevice() const {
    if (!backend_ || lost_ || !backend_->IsOpen()) return nullptr;
    return backend_.get();
}

int Port::Descriptor() const {
    const PortBackend* b = UsableDevice();
    return b != nullptr ? b->Descriptor() : -1;
}

void Port::Announce(PortState::Cause cause) {
    std::function<void(const PortState&)> observer;
    const PortState copy = status_.Stamp(cause, observer);
    if (observer) observer(copy);
}

void Port::Forget() {
    // What came and was not read goes with the port, as the driver's buffer does: nothing
    // reads from a port that is not open.
    queue_.Count(nullptr);
    queue_.Clear();
    ++marks_.cuts;
}

void Port::OnLost(const QString& why) {
    if (lost_) return;
    lost_ = true;
    status_.SetOpen(false);
    const QString reason = !why.isEmpty() ? why : backend_ ? backend_->ErrorText() : QString();
    status_.Update([&reason](PortState& s) {
        s.error = PortError::Lost;
        s.reason = reason;
    });
    Forget();
    if (backend_) backend_->Close();
    marks_.owed = false;
    if (onLoss_) onLoss_();
    Announce(PortState::Cause::Lost);
}

qint32 Port::Open(const QByteArray& settingsText) {
    marks_.owed = false;
    status_.SetOpen(false);
    Forget();
    // The held port goes first, so a failed open leaves none open.
    if (backend_) backend_->Close();
    backend_.reset();
    lost_ = false;
    driverEmpty_ = false;
    writeStalled_ = false;
    status_.ResetWritten();
    backend_ = factory_ ? factory_() : MakeSerialPortBackend();

    const SplitSettings split = SplitSettingsText(settingsText);
    const QString device = ResolveDevice(split.device, tuning_.deviceFolder);
    const std::optional<LineSettings> line = ParseLineSettings(split.line);
    PortState next;
    next.portName = settingsText.endsWith(kLineSettings)
                        ? settingsText.left(settingsText.size() - qstrlen(kLineSettings))
                        : settingsText;
    bool ok = false;
    if (device.isEmpty()) {
        next.error = PortError::NotFound;
        next.reason = QStringLiteral("no such port");
    } else if (!line) {
        next.error = PortError::Refused;
        next.reason = QStringLiteral("line settings not understood");
    } else {
        ok = backend_->Open(device, *line);
        next.device = device;
        next.error = ok ? PortError::None : backend_->LastError();
        next.reason = ok ? QString() : backend_->ErrorText();
        if (!ok) next.detail = backend_->Detail();
        if (ok) {
            next.lowLatency = backend_->lowLatency();
            next.lowLatencyText = backend_->lowLatencyText();
        }
    }
    readTimeoutMs_ = 300;
    queue_.Count(ok ? backend_.get() : nullptr);
    status_.Update([&next](PortState& s) { s = next; });
    status_.SetOpen(ok);
    return ok ? 1 : 0;
}

bool Port::Reopen(const PortChoice& choice, PortState::Cause cause) {
    Open(choice.SettingsText());
    SetDtrLine(AssertsDtr(choice.board) ? 1 : 0);
    Announce(cause);
    return status_.PortOpen();
}

void Port::Close() {
    marks_.owed = false;
    const bool was = backend_ && backend_->IsOpen();
    status_.SetOpen(false);
    Forget();
    if (backend_) backend_->Close();
    if (was) {
        status_.Update([](PortState& s) {
            s.error = PortError::None;
            s.reason.clear();
        });
        Announce(PortState::Cause::Closed);
    }
}

void Port::SetReadTimeout(qint32 ms) {
    if (status_.PortOpen()) readTimeoutMs_ = ms;
}

void Port::WriteByte(qint32 value) {
    const char byte = static_cast<char>(value & 0xFF);
    WriteRaw(QByteArray::fromRawData(&byte, 1));
}

void Port::WriteText(const QByteArray& text) {
    const qsizetype end = text.indexOf('\0');
    WriteRaw(end < 0 ? text : text.left(end));
}

void Port::WriteRaw(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    if (PortBackend* b = UsableDevice()) {
        const double stallMs = tuning_.writeStallMs;
        const int timeout = stallMs > 0 ? static_cast<int>(std::ceil(stallMs))
                                        : static_cast<int>(10 * bytes.size()) + readTimeoutMs_;
        if (b->Write(bytes, timeout)) {
            status_.AddWritten(static_cast<quint64>(bytes.size()));
            writeStalled_ = false;
        } else if (b->LastError() == PortError::Lost) {
            OnLost();
        } else if (stallMs > 0) {
            writeStalled_ = true;
        }
    }
}

qint64 Port::Drain(int stallMs) {
    PortBackend* b = UsableDevice();
    if (b == nullptr) return -1;
    const qint64 left = b->Drain(stallMs);
    if (left < 0) {
        if (b->LastError() == PortError::Lost) OnLost();
        return -1;
    }
    return left;
}

void Port::DiscardOutput() {
    if (PortBackend* b = UsableDevice()) b->DiscardOutput();
}

void Port::SetDtrLine(qint32 on) {
    if (PortBackend* b = UsableDevice()) b->SetDtr(on != 0);
}

void Port::SetRtsLine(qint32 on) {
    if (PortBackend* b = UsableDevice()) b->SetRts(on != 0);
}

qint64 Port::Fill(bool unlessDrained) {
    PortBackend* b = UsableDevice();
    if (b == nullptr) return -1;
    // Only a device whose descriptor the wait watches can be left unread until then.
    if (unlessDrained && driverEmpty_ && b->Descriptor() >= 0) return 0;
    qint64 total = 0;
    char chunk[kChunk];
    // A device that delivers faster than this reads would keep one call here for ever: the
    // call takes what a full queue holds at most and leaves the rest for the next.
    bool emptied = false;
    while (total < kUnreadLimit) {
        const qint64 n = b->Read(chunk, kChunk);
        if (n < 0) {
            OnLost();
            return total > 0 ? total : -1;
        }
        if (n == 0) {
            emptied = true;
            break;
        }
        if (queue_.Append(chunk, n)) {
            monitor_.Show(chunk, n);
            // Read outside an action, an owed reply goes to the terminal with the rest: it has
            // come, and the next action must not wait for it.
            if (marks_.owed && std::memchr(chunk, '\n', static_cast<std::size_t>(n)) != nullptr)
                marks_.owed = false;
        }
        total += n;
        if (n < kChunk) {
            emptied = true;
            break;
        }
    }
    // A read that took less than it could left the driver empty: until a wait says more has
    // come, reading again would only cost a system call.
    driverEmpty_ = emptied;
    return total;
}

qint64 Port::Arrived(bool hangup) {
    driverEmpty_ = false;
    const qint64 got = Fill();
    // A hung-up device polls as such and reads nothing: it has gone.
    if (hangup && got == 0) OnLost(qt_error_string(EIO));
    return got;
}

void Port::Purge() {
    lastPurgeDropped_ = 0;
    if (PortBackend* b = UsableDevice()) {
        lastPurgeDropped_ = status_.PendingBytes();
        const bool tap = monitor_.WatchesPurge();
        // A watched purge reads what the driver holds instead of discarding it, so nothing
        // that arrives meanwhile falls between the last read and a discard. An owed reply
        // that has come is read too: it goes with what the purge drops, and the next action
        // must not wait the reply's whole bound for it (a view switch purges right after
        // ending a plot that was waiting for one).
        bool lineEnd = marks_.owed && queue_.HoldsLineEnd();
        if (!((tap || marks_.owed) && ReadDriverOut(b, tap, lineEnd))) b->Purge();
        if (lineEnd) marks_.owed = false;
        driverEmpty_ = true;
        // What the purge took ends any line the reader was skipping.
        ++marks_.cuts;
        queue_.Clear();
    }
}

bool Port::PurgeBetweenLines() {
    // What the driver holds joins the queue first, so that the last byte dropped is seen.
    bool between = true;
    if (Usable() && Fill() >= 0) {
        const std::optional<char> last = queue_.LastByte();
        if (last) between = *last == '\n';
    }
    Purge();
    return between;
}

bool Port::ReadDriverOut(PortBackend* b, bool tap, bool& lineEnd) {
    // A board that goes on printing meanwhile is not followed further than one queue's worth.
    char chunk[kChunk];
    qint64 total = 0;
    while (total < kUnreadLimit) {
        const qint64 n = b->Read(chunk, kChunk);
        if (n < 0) return false;  // a device gone is noticed by the next wait
        if (tap) monitor_.Show(chunk, n);
        if (!lineEnd) lineEnd = std::memchr(chunk, '\n', static_cast<std::size_t>(n)) != nullptr;
        total += n;
        if (n < kChunk) return true;
    }
    return false;  // a board that keeps the driver full: the rest is discarded
}

}  // namespace devlink
