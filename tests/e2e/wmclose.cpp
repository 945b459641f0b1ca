// Asks a window to close as a window manager's close button does (see wmdelete.h).
#include <cstdio>
#include <cstdlib>

#include "tests/support/wmdelete.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const bool sent = testsupport::SendWmDelete(display, window);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
