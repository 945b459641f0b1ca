#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace devlink {
class Link;
}

namespace editor {

// The one-line terminal: what the board prints, shown in Edit8, and numbers typed in Edit9.
// It runs on the window's thread. The bytes nobody asked for are handed to it (Received,
// from the window's link client's announcements, with the purges that drop them), or it
// pulls them from a link the caller drives itself.
class Terminal {
  public:
    // Where the terminal writes, and what it tells of the bytes it takes. The window's side
    // hands what it sends and the purge to the link's thread.
    class Port {
      public:
        virtual ~Port() = default;
        virtual double ClockMs() const = 0;
        // A port the terminal pulls from: up to max received bytes nobody has read yet.
        virtual QByteArray Pull(int /*max*/) { return {}; }
        // The terminal took the bytes handed to it before the upTo-th (counting from the
        // first): they are no longer unread.
        virtual void Took(quint64 /*upTo*/) {}
        virtual void Purge() = 0;
        virtual void Send(const QByteArray& text) = 0;
    };
    explicit Terminal(Port& port) : port_(&port) {}
    // On a link the caller drives itself: what has come is taken at each tick, and what the
    // terminal sends goes out at once.
    explicit Terminal(devlink::Link& link);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The terminal line keeps only its newest characters; older ones are dropped from the
    // front. A one-line field lays out and draws its whole text on every change, so this
    // bound is what keeps a tick's cost flat however long the board has been printing.
    static constexpr int kMaxTextLength = 1000;
    // While the board keeps printing, the line is redrawn at most this often (25 times a
    // second rather than on every 10 ms tick); what a tick reads meanwhile is shown with
    // the next redraw. Output after a quiet spell shows at once.
    static constexpr double kShowIntervalMs = 40;

    struct View {
        std::function<QString()> text;
        std::function<void(const QString&)> setText;
        std::function<void()> caretToEnd;
    };

    // 0 shows what every tick read at once.
    void setShowIntervalMs(double ms) { showIntervalMs_ = ms; }

    bool clearPending() const { return clearPending_; }
    // End of a transfer (also after a failed open): the next tick clears the line.
    void TransferEnded() {
        clearPending_ = true;
        clearAtMs_.reset();
    }

    // Bytes nobody on the link reads, as they came: shown by the ticks.
    void Received(const QByteArray& bytes) {
        unread_ += bytes;
        receivedEnd_ += static_cast<quint64>(bytes.size());
    }
    // The link no longer holds the bytes handed over before the upTo-th unread (dropped, or
    // read by an action): those not shown yet go.
    void Dropped(quint64 upTo);

    // One tick of the 10 ms receive timer. After a transfer: purge the queues, let 1000 ms
    // pass (ticks meanwhile read nothing; the window goes on working), empty the line. Then
    // up to four waiting bytes, each appended as one character (Latin-1
    // for 128..255), a CR preceded by a space; shown with the caret at the end, at once or
    // at the next redraw (kShowIntervalMs). A text someone else put into the line since the
    // last redraw (a transfer's status, "COM error") is what later bytes are appended to.
    void Tick(const View& view);

    // Enter in Edit9: ParseNumber of the text, sent as its decimal text and CR in one write.
    // A conversion error sends nothing and shows nothing.
    void SendNumber(const QByteArray& edit9Text);
    // Edit9 changed: the new text of Edit8 when Edit9's last character is CR.
    static std::optional<QString> Edit9Changed(const QString& edit9Text);

  private:
    class LinkPort;
    std::unique_ptr<Port> ownPort_;
    Port* port_;
    bool clearPending_ = false;
    std::optional<double> clearAtMs_;  // the purge went out; the line is emptied then
    QString textAtPurge_;              // the line as it was then
    double showIntervalMs_ = kShowIntervalMs;
    QString shown_;    // the text last given to the view
    QString pending_;  // read since then, not shown yet
    std::optional<double> lastShownMs_;
    QByteArray unread_;        // handed over, not taken by a tick yet
    quint64 receivedEnd_ = 0;  // the number of the byte after unread_'s last
};

}  // namespace editor
