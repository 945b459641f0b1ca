#include "link/boardlink.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "link/numbertext.h"

namespace devlink {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();
// Bytes taken from the driver per read.
constexpr qint64 kChunk = 4096;
}  // namespace

BoardLink::BoardLink(BackendFactory factory) : factory_(std::move(factory)) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

BoardLink::~BoardLink() {
    stateObserver_ = {};
    {
        const std::lock_guard lock(queueMutex_);
        countBackend_ = nullptr;
    }
    if (backend_) backend_->Close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (timerFd_ >= 0) ::close(timerFd_);
}

// ---------------------------------------------------------------------------------------
// Port

PortBackend* BoardLink::Usable() const {
    if (!backend_ || lost_ || !backend_->IsOpen()) return nullptr;
    return backend_.get();
}

PortState BoardLink::State() const {
    const std::lock_guard lock(stateMutex_);
    return state_;
}

void BoardLink::SetStateObserver(std::function<void(const PortState&)> observer) {
    const std::lock_guard lock(stateMutex_);
    stateObserver_ = std::move(observer);
}

void BoardLink::Announce(PortState::Cause cause) {
    std::function<void(const PortState&)> observer;
    PortState copy;
    {
        const std::lock_guard lock(stateMutex_);
        state_.cause = cause;
        state_.open = PortOpen();
        copy = state_;
        observer = stateObserver_;
    }
    if (observer) observer(copy);
}

void BoardLink::OnLost(const QString& why) {
    if (lost_) return;
    lost_ = true;
    SetOpen(false);
    {
        const std::lock_guard lock(stateMutex_);
        state_.error = PortError::Lost;
        state_.reason = !why.isEmpty() ? why : backend_ ? backend_->ErrorText() : QString();
    }
    {
        // What came before the loss and was not read goes with the port, as the driver's
        // buffer does: nothing reads from a port that is not open.
        const std::lock_guard lock(queueMutex_);
        countBackend_ = nullptr;
        queue_.clear();
        queuePos_ = 0;
    }
    skipLine_ = false;
    if (backend_) backend_->Close();
    replyOwed_ = false;
    EndAction();
    Announce(PortState::Cause::Lost);
}

qint32 BoardLink::OpenPort(const QByteArray& settingsText) {
    replyOwed_ = false;
    SetOpen(false);
    {
        const std::lock_guard lock(queueMutex_);
        countBackend_ = nullptr;
        queue_.clear();
        queuePos_ = 0;
    }
    // The held port goes first, so a failed open leaves none open.
    if (backend_) backend_->Close();
    backend_.reset();
    lost_ = false;
    driverEmpty_ = false;
    skipLine_ = false;
    writeStalled_ = false;
    bytesWritten_.store(0, std::memory_order_release);
    backend_ = factory_ ? factory_() : MakeSerialPortBackend();

    const SplitSettings split = SplitSettingsText(settingsText);
    const QString device = ResolveDevice(split.device, deviceFolder);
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
    {
        const std::lock_guard lock(queueMutex_);
        countBackend_ = ok ? backend_.get() : nullptr;
    }
    {
        const std::lock_guard lock(stateMutex_);
        state_ = next;
    }
    SetOpen(ok);
    return ok ? 1 : 0;
}

bool BoardLink::ReopenPort(PortState::Cause cause) {
    OpenPort(choice_.SettingsText());
    SetDtrLine(AssertsDtr(choice_.board) ? 1 : 0);
    Announce(cause);
    return PortOpen();
}

void BoardLink::ClosePort() {
    replyOwed_ = false;
    skipLine_ = false;
    const bool was = backend_ && backend_->IsOpen();
    SetOpen(false);
    {
        const std::lock_guard lock(queueMutex_);
        countBackend_ = nullptr;
        queue_.clear();
        queuePos_ = 0;
    }
    if (backend_) backend_->Close();
    if (was) {
        {
            const std::lock_guard lock(stateMutex_);
            state_.error = PortError::None;
            state_.reason.clear();
        }
        Announce(PortState::Cause::Closed);
    }
}

void BoardLink::ClosingBurst() {
    SetReadTimeout(1);
    for (int i = 0; i < kBurstCount && !writeStalled_; ++i) {
        SendQuery(kBurstQuery);
        WaitMs(burstPauseMs);
    }
    // The port is released now rather than when the process ends, so a program started
    // next finds it free.
    ClosePort();
}

bool BoardLink::DiscardBacklog(bool pollRunning) {
    if (pollRunning || !PlotStop() || PendingBytes() <= kBacklogBytes) return false;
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
    const char byte = static_cast<char>(value & 0xFF);
    WriteRaw(QByteArray::fromRawData(&byte, 1));
}

void BoardLink::WriteText(const QByteArray& text) {
    // The text goes out up to its first zero byte, as one write.
    const qsizetype end = text.indexOf('\0');
    WriteRaw(end < 0 ? text : text.left(end));
}

void BoardLink::WriteRaw(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    if (PortBackend* b = Usable()) {
        const int timeout = writeStallMs > 0 ? static_cast<int>(std::ceil(writeStallMs))
                                             : static_cast<int>(10 * bytes.size()) + readTimeoutMs_;
        if (b->Write(bytes, timeout)) {
            bytesWritten_.fetch_add(static_cast<quint64>(bytes.size()), std::memory_order_acq_rel);
            writeStalled_ = false;
        } else if (b->LastError() == PortError::Lost) {
            OnLost();
        } else if (writeStallMs > 0) {
            writeStalled_ = true;
        }
    }
}

qint64 BoardLink::Drain(int stallMs) {
    PortBackend* b = Usable();
    if (b == nullptr) return -1;
    const qint64 left = b->Drain(stallMs);
    if (left < 0) {
        if (b->LastError() == PortError::Lost) OnLost();
        return -1;
    }
    return left;
}

void BoardLink::DiscardOutput() {
    if (PortBackend* b = Usable()) b->DiscardOutput();
}

qint64 BoardLink::Fill() {
    PortBackend* b = Usable();
    if (b == nullptr) return -1;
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
        bool watched = false;
        {
            const std::lock_guard lock(queueMutex_);
            watched = !actionOwnsQueue_;
            if (queuePos_ > 0 && queuePos_ == Queued()) {
                queue_.clear();
                queuePos_ = 0;
            } else if (queuePos_ > kChunk * 4 && queuePos_ * 2 > Queued()) {
                queue_.erase(0, static_cast<std::size_t>(queuePos_));
                queuePos_ = 0;
            }
            const qint64 room = kUnreadLimit - (Queued() - queuePos_);
            if (room > 0) queue_.append(chunk, static_cast<std::size_t>(std::min(n, room)));
        }
        if (watched) {
            Tapped(chunk, n);
            // Read outside an action, an owed reply goes to the terminal with the rest: it has
            // come, and the next action must not wait for it.
            if (replyOwed_ && std::memchr(chunk, '\n', static_cast<std::size_t>(n)) != nullptr)
                replyOwed_ = false;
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

qint32 BoardLink::ReadByteTimed() {
    if (Usable() == nullptr) return -1;
    const double deadline = ClockMs() + readTimeoutMs_ + 1;
    for (;;) {
        {
            const std::lock_guard lock(queueMutex_);
            if (queuePos_ < Queued())
                return static_cast<unsigned char>(queue_[static_cast<std::size_t>(queuePos_++)]);
        }
        const qint64 got = Fill();
        if (got < 0) return -1;
        if (got > 0) continue;
        if (ClockMs() >= deadline) return -1;
        if (Took(Wait(deadline, true, false)) < 0 || !PortOpen()) return -1;
    }
}

void BoardLink::PurgePort() {
    lastPurgeDropped_ = 0;
    if (PortBackend* b = Usable()) {
        lastPurgeDropped_ = PendingBytes();
        bool tap = false;
        if (purgesWatched_) {
            const std::lock_guard lock(tapMutex_);
            tap = static_cast<bool>(tap_);
        }
        // A watched purge reads what the driver holds instead of discarding it, so nothing
        // that arrives meanwhile falls between the last read and a discard. An owed reply
        // that has come is read too: it goes with what the purge drops, and the next action
        // must not wait the reply's whole bound for it (a view switch purges right after
        // ending a plot that was waiting for one).
        bool lineEnd = false;
        if (replyOwed_) {
            const std::lock_guard lock(queueMutex_);
            lineEnd = queue_.find('\n', static_cast<std::size_t>(queuePos_)) != std::string::npos;
        }
        if (!((tap || replyOwed_) && ReadDriverOut(b, tap, lineEnd))) b->Purge();
        if (lineEnd) replyOwed_ = false;
        driverEmpty_ = true;
        // What the purge took ends any line the reader was skipping.
        skipLine_ = false;
        const std::lock_guard lock(queueMutex_);
        queue_.clear();
        queuePos_ = 0;
    }
}

bool BoardLink::PurgeBetweenLines() {
    // What the driver holds joins the queue first, so that the last byte dropped is seen.
    bool between = true;
    if (Usable() != nullptr && Fill() >= 0) {
        const std::lock_guard lock(queueMutex_);
        if (queuePos_ < Queued()) between = queue_.back() == '\n';
    }
    PurgePort();
    return between;
}

void BoardLink::SetMonitorTap(Tap tap) {
    const std::lock_guard lock(tapMutex_);
    tap_ = std::move(tap);
}

void BoardLink::Tapped(const char* bytes, qint64 n) {
    const std::lock_guard lock(tapMutex_);
    if (tap_) tap_(QByteArrayView(bytes, n));
}

bool BoardLink::ReadDriverOut(PortBackend* b, bool tap, bool& lineEnd) {
    // A board that goes on printing meanwhile is not followed further than one queue's worth.
    char chunk[kChunk];
    qint64 total = 0;
    while (total < kUnreadLimit) {
        const qint64 n = b->Read(chunk, kChunk);
        if (n < 0) return false;  // a device gone is noticed by the next wait
        if (tap) Tapped(chunk, n);
        if (!lineEnd) lineEnd = std::memchr(chunk, '\n', static_cast<std::size_t>(n)) != nullptr;
        total += n;
        if (n < kChunk) return true;
    }
    return false;  // a board that keeps the driver full: the rest is discarded
}

quint32 BoardLink::PendingBytes() const {
    const std::lock_guard lock(queueMutex_);
    quint32 n = static_cast<quint32>(Queued() - queuePos_);
    if (countBackend_ != nullptr) n += countBackend_->Pending();
    return n;
}

void BoardLink::SetActionOwnsQueue(bool owns) {
    const std::lock_guard lock(queueMutex_);
    actionOwnsQueue_ = owns;
}

QByteArray BoardLink::TakeUnread(int max) {
    const std::lock_guard lock(queueMutex_);
    if (actionOwnsQueue_) return {};
    const qsizetype n = std::min<qsizetype>(max, Queued() - queuePos_);
    if (n <= 0) return {};
    const QByteArray out(queue_.data() + queuePos_, n);
    queuePos_ += n;
    return out;
}

bool BoardLink::IdleWait(double untilMs, bool watchPort) {
    // Outside an action nothing may be interjected: the session takes its requests itself.
    const bool was = std::exchange(interjecting_, true);
    const Woke woke = Wait(untilMs, watchPort && PortOpen(), false);
    interjecting_ = was;
    return Took(woke) > 0;
}

qint64 BoardLink::Took(Woke woke) {
    if (woke != Woke::Data && woke != Woke::Hangup) return 0;
    driverEmpty_ = false;
    const qint64 got = Fill();
    // A hung-up device polls as such and reads nothing: it has gone.
    if (woke == Woke::Hangup && got == 0) OnLost(qt_error_string(EIO));
    return got;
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
    WriteText(QByteArray::fromRawData(&letter, 1));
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
    lastReadEmpty_ = true;
    if (Ended()) {
        if (reply) OweReply(ClockMs() + firstByteBoundMs);
        throw WaitEnded{};
    }
    LineScan line;
    if (PortOpen()) {
        ReadLine(line, reply);
        // The port lost in the middle of a line ends the action that waited for it.
        if (Ended()) throw WaitEnded{};
    }
    return line.Value();
}

// The digits so far as a value modulo 256; no digit at all reads as 0.
qint32 LineScan::Value() const {
    if (kept == 0) return 0;
    if (kept <= 9) {
        // Nine digits cannot exceed the signed 32-bit range: no conversion error to raise.
        qint32 value = 0;
        for (int i = 0; i < kept; ++i) value = value * 10 + (digits[i] - '0');
        return value & 0xFF;
    }
    return TextToInt(QByteArray(digits.data(), kept)) & 0xFF;
}

LineScan::Taken LineScan::Scan(const char* p, qint64 avail) {
    Taken t;
    while (t.took < avail) {
        const char c = p[t.took];
        if (skip) {
            ++t.took;
            if (c == '\n' || (skipLeft > 0 && --skipLeft == 0)) skip = false;
            continue;
        }
        if (c == '\n') {
            ++t.took;
            ++t.own;
            lineEnd = true;
            break;
        }
        // A line end right after the bound still ends this line.
        if (total >= kMaxReplyBytes) {
            bounded = true;
            break;
        }
        ++t.took;
        ++t.own;
        ++total;
        // Longer than 255 characters can never convert; keep what the message shows and
        // skip the rest of the line.
        if (c >= '0' && c <= '9' && kept <= kKeptDigits - 1) digits[kept++] = c;
    }
    if (t.own > 0) any = true;
    return t;
}

LineScan::Taken BoardLink::TakeQueued(LineScan& line) {
    const std::lock_guard lock(queueMutex_);
    const LineScan::Taken t = line.Scan(queue_.data() + queuePos_, Queued() - queuePos_);
    queuePos_ += t.took;
    if (queuePos_ == Queued()) {
        queue_.clear();
        queuePos_ = 0;
    }
    return t;
}

void BoardLink::ReadLine(LineScan& line, bool reply) {
    // The first byte's bound; bytes that only finish an over-long earlier line do not count
    // as this read's reply.
    const double firstDeadline = reply ? ClockMs() + firstByteBoundMs : kForever;
    double deadline = firstDeadline;
    line.skip = skipLine_;
    line.skipLeft = skipLine_ ? skipLeft_ : 0;
    const auto ended = [&] {
        skipLine_ = line.skip;
        skipLeft_ = line.skipLeft;
        if (reply) OweReply(line.any ? ClockMs() + readTimeoutMs_ + 1 : firstDeadline);
        throw WaitEnded{};
    };
    for (;;) {
        const LineScan::Taken t = TakeQueued(line);
        if (line.lineEnd || line.bounded) break;
        if (t.own > 0)
            deadline = ClockMs() + readTimeoutMs_ + 1;
        else if (t.took > 0)
            // Still the earlier line: it too ends at the read time-out.
            deadline = std::min(firstDeadline, ClockMs() + readTimeoutMs_ + 1);
        // Only a device whose descriptor the wait watches can be left unread until then.
        const PortBackend* b = Usable();
        const bool watched = b != nullptr && b->Descriptor() >= 0;
        const qint64 got = driverEmpty_ && watched ? 0 : Fill();
        if (got > 0) {
            // A board that never pauses must not keep a stop, nor a reply's bound while the
            // earlier line goes on, from being seen.
            if (Ended()) ended();
            if (line.skip && ClockMs() >= firstDeadline) break;
            continue;
        }
        if (got < 0) break;  // the port has gone
        if (ClockMs() >= deadline) {
            // The earlier line fell silent: it has ended; this read's own line may come.
            if (line.skip && ClockMs() < firstDeadline) {
                line.skip = false;
                deadline = firstDeadline;
                continue;
            }
            break;
        }
        if (!reply && gatherMs > 0) Gather(deadline);
        Took(Wait(deadline, true, false));
        if (Ended()) ended();
    }
    skipLine_ = line.skip || line.bounded;
    skipLeft_ = line.skip ? line.skipLeft : 0;
    lastReadEmpty_ = !line.any;
}

// ---------------------------------------------------------------------------------------
// Plot state

std::array<quint8, 256> BoardLink::Samples() const {
    const std::lock_guard lock(samplesMutex_);
    return samples_;
}

void BoardLink::SetSamples(const std::array<quint8, 256>& samples) {
    const std::lock_guard lock(samplesMutex_);
    samples_ = samples;
}

void BoardLink::SetSample(int index, quint8 value) {
    if (index < 0 || index > 255) return;
    const std::lock_guard lock(samplesMutex_);
    samples_[static_cast<size_t>(index)] = value;
}

// ---------------------------------------------------------------------------------------
// Actions and waits

void BoardLink::BeginAction() {
    actionGen_.fetch_add(1, std::memory_order_acq_rel);
}

void BoardLink::EndAction() {
    endedGen_.store(actionGen_.load(std::memory_order_acquire), std::memory_order_release);
    Wake();
}

bool BoardLink::Ended() const {
    return endedGen_.load(std::memory_order_acquire) == actionGen_.load(std::memory_order_acquire);
}

void BoardLink::RequestStop() {
    SetPlotStop(true);
    EndAction();
}

void BoardLink::ThrowIfEnded() const {
    if (Ended()) throw WaitEnded{};
}

void BoardLink::AtSafePoint() {
    Interject();
    ThrowIfEnded();
}

void BoardLink::Interject() {
    if (interject_ && !interjecting_) {
        interjecting_ = true;
        interject_();
        interjecting_ = false;
    }
}

void BoardLink::Wake() {
    // Only async-signal-safe work: a signal handler ends the command line's action here.
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]]
        const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void BoardLink::SetDue(double dueMs, std::function<void()> fn) {
    dueMs_ = dueMs;
    due_ = std::move(fn);
}

void BoardLink::ClearDue() {
    dueMs_ = -1;
    due_ = {};
}

void BoardLink::ArmTimer(double untilMs) {
    // A timerfd at the absolute deadline: woken within a fraction of a millisecond.
    itimerspec expiry{};
    const std::int64_t ns = clock_.MonotonicNs(untilMs);
    expiry.it_value.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    expiry.it_value.tv_nsec = static_cast<long>(ns % 1000000000LL);
    if (expiry.it_value.tv_sec == 0 && expiry.it_value.tv_nsec == 0) expiry.it_value.tv_nsec = 1;
    ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &expiry, nullptr);
}

BoardLink::Woke BoardLink::Wait(double deadlineMs, bool watchPort, bool precise) {
    const bool dueFirst = due_ && dueMs_ < deadlineMs;
    const double until = dueFirst ? dueMs_ : deadlineMs;
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = pollfd{wakeFd_, POLLIN, 0};
    int portIndex = -1;
    // The port's hang-up wakes every wait, also one that does not read (a plot's pause
    // between passes): an unplugged board ends the action at once.
    if (PortBackend* b = Usable(); b != nullptr && b->Descriptor() >= 0) {
        portIndex = static_cast<int>(n);
        fds[n++] = pollfd{b->Descriptor(), static_cast<short>(watchPort ? POLLIN : 0), 0};
    }
    int timerIndex = -1;
    timespec relative{};
    timespec* timeout = nullptr;
    if (std::isfinite(until)) {
        if (precise && !dueFirst) {
            ArmTimer(until);
            timerIndex = static_cast<int>(n);
            fds[n++] = pollfd{timerFd_, POLLIN, 0};
        } else {
            const double rest = std::max(0.0, until - ClockMs());
            const auto ns = static_cast<std::int64_t>(std::ceil(rest * 1e6));
            relative.tv_sec = static_cast<time_t>(ns / 1000000000LL);
            relative.tv_nsec = static_cast<long>(ns % 1000000000LL);
            timeout = &relative;
        }
    }
    ++blockingWaits_;
    const int r = ::ppoll(fds, n, timeout, nullptr);
    Woke woke = Woke::Timeout;
    if (r > 0) {
        if (portIndex >= 0 && fds[portIndex].revents != 0)
            woke = (fds[portIndex].revents & (POLLHUP | POLLERR | POLLNVAL)) ? Woke::Hangup
                                                                             : Woke::Data;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
            if (woke == Woke::Timeout) woke = Woke::Wake;
            Interject();
        }
        if (timerIndex >= 0 && (fds[timerIndex].revents & POLLIN)) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t got = ::read(timerFd_, &expirations, sizeof expirations);
        }
    }
    if (due_ && ClockMs() >= dueMs_) {
        const std::function<void()> fn = std::exchange(due_, {});
        dueMs_ = -1;
        fn();
    }
    return woke;
}

void BoardLink::Gather(double deadlineMs) {
    const double pause = std::min(gatherMs, deadlineMs - ClockMs());
    if (pause <= 0) return;
    // Only the wake-up may cut it short, so an ending is seen at once.
    pollfd fd{wakeFd_, POLLIN, 0};
    const auto ns = static_cast<std::int64_t>(pause * 1e6);
    const timespec ts{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    ::ppoll(&fd, 1, &ts, nullptr);
}

void BoardLink::WaitUntil(double deadlineMs) {
    ThrowIfEnded();
    while (ClockMs() < deadlineMs) {
        Took(Wait(deadlineMs, false, true));
        ThrowIfEnded();
    }
}

bool BoardLink::WaitForData(double untilMs) {
    ThrowIfEnded();
    while (PortOpen() && PendingBytes() == 0) {
        if (ClockMs() >= untilMs) return false;
        Took(Wait(untilMs, true, false));
        ThrowIfEnded();
    }
    return true;
}

void BoardLink::OweReply(double untilMs) {
    replyOwed_ = true;
    staleUntilMs_ = untilMs;
}

void BoardLink::SettleStaleReplies() {
    while (replyOwed_) {
        if (Usable() == nullptr || ClockMs() >= staleUntilMs_) break;
        bool lineEnd = false;
        bool took = false;
        {
            const std::lock_guard lock(queueMutex_);
            while (queuePos_ < Queued()) {
                took = true;
                if (queue_[static_cast<std::size_t>(queuePos_++)] == '\n') {
                    lineEnd = true;
                    break;
                }
            }
        }
        if (lineEnd) {
            replyOwed_ = false;
            continue;
        }
        if (took) staleUntilMs_ = std::max(staleUntilMs_, ClockMs() + readTimeoutMs_ + 1);
        const qint64 got = Fill();
        if (got > 0) continue;
        if (got < 0) break;
        // Ending the waiting action leaves the reply owed for the next one.
        Took(Wait(staleUntilMs_, true, false));
        ThrowIfEnded();
    }
    replyOwed_ = false;
}

}  // namespace devlink
