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
class Terminal {
  public:
    explicit Terminal(devlink::BoardLink& link) : link_(link) {}

    // The terminal line keeps only its newest characters; older ones are dropped from the
    // front so a chatty board cannot make the field grow without bound.
    static constexpr int kMaxTextLength = 10000;

    struct View {
        std::function<QString()> text;
        std::function<void(const QString&)> setText;
        std::function<void()> caretToEnd;
    };

    bool clearPending() const { return clearPending_; }
    // End of a transfer (also after a failed open): the next tick clears the line.
    void TransferEnded() { clearPending_ = true; }

    // One tick of the 10 ms receive timer. After a transfer: purge the queues, wait 1000 ms,
    // empty the line. Then up to four waiting bytes, each appended as one character (Latin-1
    // for 128..255), a CR preceded by a space.
    void Tick(const View& view);

    // Enter in Edit9: ParseNumber of the text, sent as its decimal text and CR in one write.
    // A conversion error sends nothing and shows nothing.
    void SendNumber(const QByteArray& edit9Text);
    // Edit9 changed: the new text of Edit8 when Edit9's last character is CR.
    static std::optional<QString> Edit9Changed(const QString& edit9Text);

  private:
    devlink::BoardLink& link_;
    bool clearPending_ = false;
};

}  // namespace editor
