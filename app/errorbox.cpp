#include "app/errorbox.h"

#include <QScopedValueRollback>

#include "link/numbertext.h"

namespace app {

void ErrorBox::Guard(const std::function<void()>& action) {
    try {
        action();
    } catch (const devlink::ConvertError& e) {
        Show(e.message());
    }
}

void ErrorBox::Show(const QString& message) {
    // A modal box runs its own event loop, in which the poll's ticks and the link's news go
    // on: a board that answers every poll with an unreadable number would stack a new box
    // every second, and "Off" could never be reached.
    if (open_) {
        if (message != shown_ && !due_.contains(message)) due_ << message;
        return;
    }
    const QScopedValueRollback<bool> open(open_, true);
    for (QString next = message;; next = due_.takeFirst()) {
        shown_ = next;
        dialogs_.ShowError(next);
        if (due_.isEmpty()) break;
    }
    shown_.clear();
}

}  // namespace app
