// Pixels for the end-to-end scripts:
//   pixels grab WINDOW X Y W H OUT.png  the window's pixels in that rectangle, as the X
//                                       server shows them, saved as PNG;
//   pixels same A.png B.png             exit 0 when both pictures have the same size and
//                                       the same colour at every pixel, else 1;
//   pixels color A.png X Y              prints the colour at X, Y as "r g b".
// Qt first: Xlib defines names (Status, CursorShape) that Qt's headers use.
#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Grab(char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[2], nullptr, 0);
    const int x = std::atoi(argv[3]);
    const int y = std::atoi(argv[4]);
    const int w = std::atoi(argv[5]);
    const int h = std::atoi(argv[6]);
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "cannot read the window's pixels\n");
        XCloseDisplay(display);
        return 1;
    }
    QImage out(w, h, QImage::Format_RGB32);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            const auto part = [p](unsigned long mask) {
                int shift = 0;
                while (mask != 0 && (mask & 1) == 0) {
                    mask >>= 1;
                    ++shift;
                }
                return static_cast<int>(((p >> shift) & mask) * 255 / (mask == 0 ? 1 : mask));
            };
            out.setPixel(
                col, row,
                qRgb(part(image->red_mask), part(image->green_mask), part(image->blue_mask)));
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    return out.save(QString::fromLocal8Bit(argv[7]), "PNG") ? 0 : 1;
}

int Same(char** argv) {
    QImage a(QString::fromLocal8Bit(argv[2]));
    QImage b(QString::fromLocal8Bit(argv[3]));
    if (a.isNull() || b.isNull()) {
        std::fprintf(stderr, "cannot read the pictures\n");
        return 2;
    }
    if (a.size() != b.size()) {
        std::printf("sizes differ: %dx%d and %dx%d\n", a.width(), a.height(), b.width(),
                    b.height());
        return 1;
    }
    a = a.convertToFormat(QImage::Format_RGB32);
    b = b.convertToFormat(QImage::Format_RGB32);
    long differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
    std::printf("%ld of %d pixels differ\n", differ, a.width() * a.height());
    return differ == 0 ? 0 : 1;
}

int Color(char** argv) {
    const QImage image(QString::fromLocal8Bit(argv[2]));
    const QPoint at(std::atoi(argv[3]), std::atoi(argv[4]));
    if (image.isNull() || !image.rect().contains(at)) {
        std::fprintf(stderr, "no such pixel\n");
        return 2;
    }
    const QRgb p = image.pixel(at);
    std::printf("%d %d %d\n", qRed(p), qGreen(p), qBlue(p));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 8 && std::strcmp(argv[1], "grab") == 0) return Grab(argv);
    if (argc == 4 && std::strcmp(argv[1], "same") == 0) return Same(argv);
    if (argc == 5 && std::strcmp(argv[1], "color") == 0) return Color(argv);
    std::fprintf(stderr,
                 "usage: %s grab WINDOW X Y W H OUT.png | same A.png B.png | color A.png X Y\n",
                 argv[0]);
    return 2;
}
