#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "editor/fileactions.h"

namespace app {

// The window's error boxes: one at a time, a message that comes while one is open waits for
// it to close (the same message is not shown twice in a row).
class ErrorBox final {
  public:
    explicit ErrorBox(editor::UserDialogs& dialogs) : dialogs_(dialogs) {}

    void Show(const QString& message);
    // Whether a box is open now (the poll posts nothing meanwhile).
    bool open() const { return open_; }
    // A handler whose number text cannot be read shows why in a box.
    void Guard(const std::function<void()>& action);

  private:
    editor::UserDialogs& dialogs_;
    bool open_ = false;
    QString shown_;
    QStringList due_;
};

}  // namespace app
