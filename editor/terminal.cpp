#include "editor/terminal.h"

#include "editor/numbers.h"
#include "link/boardlink.h"

namespace editor {

void Terminal::Tick(const View& view) {
    if (clearPending_) {
        link_.PurgePort();
        link_.WaitMs(1000);
        view.setText(QString());
        shown_.clear();
        pending_.clear();
        clearPending_ = false;
    }
    QString added;
    for (int pass = 0; pass < 4; ++pass) {
        if (link_.PendingBytes() == 0) continue;
        const qint32 b = link_.ReadByteTimed();
        if (b < 0) continue;
        if (b == 13) added += QLatin1Char(' ');
        added += QChar(static_cast<char16_t>(b & 0xFF));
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
    link_.WriteText(QByteArray::number(value) + "\r");
}

std::optional<QString> Terminal::Edit9Changed(const QString& edit9Text) {
    if (!edit9Text.isEmpty() && edit9Text.back() == QLatin1Char('\r')) return edit9Text;
    return std::nullopt;
}

}  // namespace editor
