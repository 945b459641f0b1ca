#include "editor/terminal.h"

#include "editor/numbers.h"
#include "link/boardlink.h"

namespace editor {

void Terminal::OnLink(std::function<void(devlink::BoardLink&)> fn) {
    if (run_)
        run_(std::move(fn));
    else
        fn(link_);
}

void Terminal::Tick(const View& view) {
    if (clearPending_) {
        if (!clearAtMs_) {
            OnLink([](devlink::BoardLink& link) { link.PurgePort(); });
            clearAtMs_ = link_.ClockMs() + 1000;
            textAtPurge_ = view.text();
        }
        if (link_.ClockMs() < *clearAtMs_) return;
        // The window goes on working meanwhile: a text someone else put there since (a
        // reopened port's "COM open") is news, and stays.
        if (view.text() == textAtPurge_) view.setText(QString());
        shown_.clear();
        pending_.clear();
        clearPending_ = false;
        clearAtMs_.reset();
    }
    // A link nobody else drives takes what has come now.
    if (!run_) link_.IdleWait(link_.ClockMs(), true);
    QString added;
    for (const char byte : link_.TakeUnread(4)) {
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
    const double now = link_.ClockMs();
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
    OnLink([text](devlink::BoardLink& link) { link.WriteText(text); });
}

std::optional<QString> Terminal::Edit9Changed(const QString& edit9Text) {
    if (!edit9Text.isEmpty() && edit9Text.back() == QLatin1Char('\r')) return edit9Text;
    return std::nullopt;
}

}  // namespace editor
