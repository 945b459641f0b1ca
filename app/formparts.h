#pragma once

#include <memory>

class QMainWindow;
class QTimer;

namespace devlink {
class LinkClient;
}
namespace Ui {
class Form1Design;
}

namespace app {

class ErrorBox;
class Guide;

// What the main window hands each of its collaborators: itself (the parent and the context
// of their connections), its design's controls, the link's client, its error boxes, its
// guide (made once the handlers are wired) and the terminal's and the poll's timers.
struct FormParts {
    QMainWindow& window;
    Ui::Form1Design& ui;
    devlink::LinkClient& client;
    ErrorBox& errors;
    const std::unique_ptr<Guide>& guide;
    QTimer* Timer1;
    QTimer* Timer2;
};

}  // namespace app
