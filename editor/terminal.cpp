#include "editor/terminal.h"

#include <algorithm>

#include "editor/numbers.h"
#include "link/link.h"

namespace editor {

class Terminal::LinkPort final : public Terminal::Port {
  public:
    explicit LinkPort(devlink::Link& link) : link_(link) {}
    double ClockMs() const override { return link_.clock().Ms(); }
    QByteArray Pull(int max) override {
        // Nobody else drives the link: take what has come now.
        link_.waiter().IdleWait(link_.clock().Ms(), true);
        return link_.port().queue().TakeUnread(max);
    }
    void Purge() override { link_.port().Purge(); }
    void Send(const QByteArray& text) override { link_.port().WriteText(text); }

  private:
    devlink::Link& link_;
};

Terminal::Terminal(devlink::Link& link)
    : ownPort_(std::make_unique<LinkPort>(link)), port_(ownPort_.get()) {}

Terminal::~Terminal() = default;

void Terminal::Dropped(quint64 upTo) {
    const quint64 front = receivedEnd_ - static_cast<quint64>(unread_.size());
    if (upTo > front)
        unread_.remove(0, static_cast<qsizetype>(std::min<quint64>(upTo - front, unread_.size())));
}

void Terminal::Tick(const View& view) {
    if (clearPending_) {
        if (!clearAtMs_) {
            port_->Purge();
            clearAtMs_ = port_->ClockMs() + 1000;
            textAtPurge_ = view.text();
        }
        if (port_->ClockMs() < *clearAtMs_) return;
        // The window goes on working meanwhile: a text someone else put there since (a
        // reopened port's "COM open") is news, and stays.
        if (view.text() == textAtPurge_) view.setText(QString());
        shown_.clear();
        pending_.clear();
        clearPending_ = false;
        clearAtMs_.reset();
    }
    if (unread_.size() < 4) unread_ += port_->Pull(4 - static_cast<int>(unread_.size()));
    const QByteArray taken = unread_.left(4);
    unread_.remove(0, taken.size());
    if (!taken.isEmpty()) port_->Took(receivedEnd_ - static_cast<quint64>(unread_.size()));
    QString added;
    for (const char byte : taken) {
        const auto b = static_cast<unsigned char>(byte);
        if (b == 13) added += QLatin1Char(' ');
        added += QChar(static_cast<char16_t>(b));
    }
    if (added.isEmpty() && pending_.isEmpty()) return;
    // Someone else replaced the text since the last redraw: go on from theirs. What was
    // waiting to be shown would have been replaced with the old text.
    const QString current = view.text();
    if (current != shown_) {
        shown_ = current;
        pending_.clear();
    }
    pending_ += added;
    if (pending_.isEmpty()) return;
    const double now = port_->ClockMs();
    if (lastShownMs_ && now >= *lastShownMs_ && now - *lastShownMs_ < showIntervalMs_) return;
    QString text = shown_ + pending_;
    if (text.size() > kMaxTextLength) text = text.right(kMaxTextLength);
    view.setText(text);
    view.caretToEnd();
    shown_ = text;
    pending_.clear();
    lastShownMs_ = now;
}

void Terminal::SendNumber(const QByteArray& edit9Text) {
    qint32 value = 0;
    try {
        value = ParseNumber(edit9Text);
    } catch (const ConvertError&) {
        return;  // the terminal entry drops bad numbers silently
    }
    const QByteArray text = QByteArray::number(value) + "\r";
    port_->Send(text);
}

std::optional<QString> Terminal::Edit9Changed(const QString& edit9Text) {
    if (!edit9Text.isEmpty() && edit9Text.back() == QLatin1Char('\r')) return edit9Text;
    return std::nullopt;
}

}  // namespace editor
