/*
 * Forwards calls made on one link object to the part that does the work: port, waiter, reply
 * reader, clock, status, tuning or monitor. Port bytes, waits and action state stay in those
 * parts, so code calling through here and code holding a part act on the same state. The class
 * itself keeps just the sample array with its mutex and the gather time handed to each number
 * read.
 */
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>

#include "link/link.h"

namespace devlink {

// The link with its parts' members under one name, for the code not yet moved to the parts
// (Link's port(), waiter(), reader()). New code takes the part it needs.
class BoardLink : public Link {
  public:
    // Starts from a default LinkTuning; the values are changed afterwards through the reference
    // members below.
    explicit BoardLink(BackendFactory factory = {}) : Link(LinkTuning{}, std::move(factory)) {}
    // Code that takes a part is handed this link unchanged meanwhile.
    operator Port&() { return port(); }
    operator Waiter&() { return waiter(); }
    // The conversions are implicit but not const, so a const BoardLink cannot be passed where a
    // part is expected.
    operator ReplyReader&() { return reader(); }

    // These references alias the fields of the link's own tuning, so an assignment here changes
    // the tuning itself. The base class is built before them, which is why tuning() can be called
    // in their initialisers. Having reference members also means one BoardLink cannot be assigned
    // to another.
    double& firstByteBoundMs = tuning().firstByteBoundMs;
    double& burstPauseMs = tuning().burstPauseMs;
    // What ReadNumber's streamed values gather for (ReplyReader::ReadNumber's gatherMs).
    double gatherMs = 0;
    double& writeStallMs = tuning().writeStallMs;
    int& transferStallMs = tuning().transferStallMs;
    QString& deviceFolder = tuning().deviceFolder;

    void StartClock() { clock().Start(); }
    double ClockMs() const { return clock().Ms(); }
    void WaitMs(double ms) const { clock().WaitMs(ms); }
    void SetBackendFactory(BackendFactory factory) { port().SetBackendFactory(std::move(factory)); }

    qint32 OpenPort(const QByteArray& settingsText) { return port().Open(settingsText); }
    void ClosePort() { port().Close(); }
    bool PortOpen() const { return status().PortOpen(); }
    void SetReadTimeout(qint32 ms) { port().SetReadTimeout(ms); }
    qint32 ReadTimeoutMs() const { return port().ReadTimeoutMs(); }
    // Accepted and ignored: the size has no effect on any queue.
    void SetQueueSizes(qint32 bytes) { Q_UNUSED(bytes); }
    void WriteByte(qint32 value) { port().WriteByte(value); }
    void WriteText(const QByteArray& text) { port().WriteText(text); }
    bool WriteStalled() const { return port().WriteStalled(); }
    quint64 BytesWritten() const { return status().BytesWritten(); }
    qint64 Drain(int stallMs) { return port().Drain(stallMs); }
    void DiscardOutput() { port().DiscardOutput(); }
    qint32 ReadByteTimed() { return reader().ReadByteTimed(); }
    void PurgePort() { port().Purge(); }
    quint32 LastPurgeDropped() const { return port().LastPurgeDropped(); }
    bool PurgeBetweenLines() { return port().PurgeBetweenLines(); }
    void SkipCutLine() { reader().SkipCutLine(); }
    quint32 PendingBytes() const { return status().PendingBytes(); }
    void SetDtrLine(qint32 on) { port().SetDtrLine(on); }
    void SetRtsLine(qint32 on) { port().SetRtsLine(on); }
    PortState State() const { return status().State(); }
    // This and the reason text each take a fresh State(), so two calls may describe different
    // moments. Call State() once when error and reason must belong together.
    PortError LastPortError() const { return State().error; }
    QString LastPortErrorText() const { return State().reason; }
    void SetStateObserver(std::function<void(const PortState&)> observer) {
        port().SetStateObserver(std::move(observer));
    }

    QByteArray TakeUnread(int max) { return port().queue().TakeUnread(max); }
    void SetActionOwnsQueue(bool owns) { port().queue().SetActionOwns(owns); }
    bool IdleWait(double untilMs, bool watchPort) { return waiter().IdleWait(untilMs, watchPort); }

    using Tap = MonitorTap::Tap;
    void SetMonitorTap(Tap tap) { port().monitor().Set(std::move(tap)); }
    void SetPurgesWatched(bool watched) { port().monitor().SetPurgesWatched(watched); }

    void SendQuery(char letter) { WriteText(QByteArray(1, letter)); }
    void SendControl(char letter) { WriteText(QByteArray(1, letter)); }
    // Sends the letter and the decimal value as text, then a carriage return as a second write:
    // 'A' with 300 gives "A300" and then byte 13. A negative value keeps its minus sign.
    void SendSet(char letter, qint32 value) {
        WriteText(QByteArray(1, letter) + QByteArray::number(value));
        WriteByte(13);
    }
    qint32 ReadNumber(FirstByte first = FirstByte::Bounded) {
        // gatherMs is read at each call, so a change applies from the next number on.
        return reader().ReadNumber(first, gatherMs);
    }
    bool LastReadEmpty() const { return reader().LastReadEmpty(); }

    bool PlotStop() const { return waiter().PlotStop(); }
    void SetPlotStop(bool on) { waiter().SetPlotStop(on); }
    // Returns a copy made under the lock, so the caller can go through it while another thread
    // stores samples.
    std::array<quint8, 256> Samples() const {
        const std::lock_guard lock(samplesMutex_);
        return samples_;
    }
    void SetSamples(const std::array<quint8, 256>& samples) {
        const std::lock_guard lock(samplesMutex_);
        samples_ = samples;
    }
    void SetSample(int index, quint8 value) {
        // An index outside 0 to 255 is dropped without a word, before the lock is taken.
        if (index < 0 || index > 255) return;
        const std::lock_guard lock(samplesMutex_);
        samples_[static_cast<size_t>(index)] = value;
    }
    void FillSamples(quint8 value) {
        std::array<quint8, 256> all;
        all.fill(value);
        // The lock is taken inside SetSamples; holding it here as well would deadlock, since
        // std::mutex is not recursive.
        SetSamples(all);
    }

    void BeginAction() { waiter().BeginAction(); }
    void EndAction() { waiter().EndAction(); }
    void RequestStop() { waiter().RequestStop(); }
    bool Ended() const { return waiter().Ended(); }
    void ThrowIfEnded() const { waiter().ThrowIfEnded(); }
    void AtSafePoint() { waiter().AtSafePoint(); }
    void WaitUntil(double deadlineMs) { waiter().WaitUntil(deadlineMs); }
    // Without an argument the wait has no deadline, as the clock never reaches infinity.
    bool WaitForData(double untilMs = std::numeric_limits<double>::infinity()) {
        return waiter().WaitForData(untilMs);
    }
    void SettleStaleReplies() { reader().SettleStaleReplies(); }
    void Wake() { waiter().Wake(); }
    void SetInterjectionHandler(std::function<void()> handler) {
        waiter().SetInterjectionHandler(std::move(handler));
    }
    void SetDue(double dueMs, std::function<void()> fn) { waiter().SetDue(dueMs, std::move(fn)); }
    void ClearDue() { waiter().ClearDue(); }
    void PostponeDue(double dueMs) { waiter().PostponeDue(dueMs); }
    quint64 blockingWaits() const { return waiter().blockingWaits(); }

  private:
    // Guards samples_ alone; mutable so that the const Samples() can lock it.
    mutable std::mutex samplesMutex_;
    // The braces zero all 256 entries, so a read before the first store gives zeros.
    std::array<quint8, 256> samples_{};
};

}  // namespace devlink
