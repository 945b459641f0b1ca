#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "app/form1.h"
#include "app/placement.h"
#include "app/startoptions.h"

namespace {

// A logout or a shutdown (SIGHUP, SIGTERM) and Ctrl-C (SIGINT) close the window as its
// close button does: the closing burst, the settings, the port released. A handler may do
// next to nothing, so it only writes a byte into a pipe that the window's thread watches.
int gSignalPipe[2] = {-1, -1};
constexpr int kCloseSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void OnCloseSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

// Blocks the signals on this thread, so every thread started meanwhile (the link's, Qt's)
// leaves them to the window's thread; false unblocks them again.
void HoldCloseSignals(bool hold) {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kCloseSignals) sigaddset(&set, s);
    pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// Installs the handlers and closes every window when one of the signals comes: an open
// dialog first (its answer is as if it were dismissed), so nothing keeps the program.
std::unique_ptr<QSocketNotifier> CloseOnSignals(QWidget& window) {
    if (::pipe2(gSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;
    struct sigaction sa {};
    sa.sa_handler = OnCloseSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int s : kCloseSignals) ::sigaction(s, &sa, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window] {
        char bytes[64];
        while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        while (QWidget* modal = QApplication::activeModalWidget())
            if (!modal->close()) break;
        window.close();
    });
    return notifier;
}

// A usage error, --help and --version are answered without starting Qt.
std::optional<int> AnswerWithoutWindow(const app::StartOptions& options) {
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "morvane: %s\n\n%s", qPrintable(options.error),
                     qPrintable(app::UsageText()));
        return 2;
    }
    if (options.help) {
        std::fputs(qPrintable(app::UsageText()), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(qPrintable(app::VersionText()), stdout);
        return 0;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // The options are read before Qt starts: the scale must be set before it measures the
    // screens.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const app::StartOptions options = app::ParseStartOptions(args);
    if (const std::optional<int> status = AnswerWithoutWindow(options)) return *status;
    app::ApplyStartOptions(options);
    // The user's data folder (recovery files) is named after it, whatever the binary is called.
    QCoreApplication::setApplicationName(QStringLiteral("morvane"));
    // Qt takes its own options out of the arguments; a second start needs them all again.
    std::vector<char*> again(argv, argv + argc + 1);
    int againCount = argc;

    HoldCloseSignals(true);
    auto application = std::make_unique<QApplication>(argc, argv);
    // Qt fixes the scale when it starts, and only then can the screen be measured: a scale
    // at which the window does not fit starts Qt a second time at one that does.
    const std::optional<double> asked = app::ScaleInEnvironment();
    const double scale = asked.value_or(1.0);
    const double lowest = asked ? std::min(app::kMinScale, scale) : scale;
    const app::Placement fit =
        app::PlaceWindow(app::MeasureScreen(app::DesignWindowSize(), scale, lowest));
    if (fit.lowered) {
        application.reset();
        qputenv("QT_SCALE_FACTOR", QByteArray::number(fit.scale, 'g', 6));
        application = std::make_unique<QApplication>(againCount, again.data());
        std::fprintf(stderr, "morvane: %s\n", qPrintable(app::LoweredScaleNote(scale, fit)));
    }

    app::TForm1 form;
    const std::unique_ptr<QSocketNotifier> closer = CloseOnSignals(form);
    HoldCloseSignals(false);
    // Measured again with the window as it is: wholly on the screen, at the design position
    // whenever it fits there.
    const app::Placement placed =
        app::PlaceWindow(app::MeasureScreen(form.size(), fit.scale, fit.scale));
    form.move(placed.position);
    if (fit.lowered)
        form.setWindowTitle(form.windowTitle() + QStringLiteral(" (") +
                            app::LoweredScaleNote(scale, fit) + QLatin1Char(')'));
    form.show();
    // After the recovery offer, which stays: a listing kept from a window that is gone is
    // not lost because a file was named. Opened once the window shows, so an error box
    // about the file stands over it.
    if (!options.listing.isEmpty())
        QTimer::singleShot(0, &form, [&form, &options] { form.OpenNamedFile(options.listing); });
    return QApplication::exec();
}
