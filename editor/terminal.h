#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace devlink {
class BoardLink;
}

namespace editor {

// The one-line terminal: what the board prints, shown in Edit8, and numbers typed in Edit9.
// It runs on the window's thread and takes the bytes nobody asked for from the link's
// receive queue; what it sends and its purge go through run, which hands them to the link's
// thread (empty: done at once, on a link the caller drives itself).
class Terminal {
  public:
    using Run = std::function<void(std::function<void(devlink::BoardLink&)>)>;
    explicit Terminal(devlink::BoardLink& link, Run run = {}) : link_(link), run_(std::move(run)) {}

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
    void OnLink(std::function<void(devlink::BoardLink&)> fn);

    devlink::BoardLink& link_;
    Run run_;
    bool clearPending_ = false;
    std::optional<double> clearAtMs_;  // the purge went out; the line is emptied then
    QString textAtPurge_;              // the line as it was then
    double showIntervalMs_ = kShowIntervalMs;
    QString shown_;    // the text last given to the view
    QString pending_;  // read since then, not shown yet
    std::optional<double> lastShownMs_;
};

}  // namespace editor
