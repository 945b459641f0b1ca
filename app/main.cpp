#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

#include "app/form1.h"
#include "app/placement.h"
#include "app/startoptions.h"

int main(int argc, char** argv) {
    // The options are read before Qt starts: the scale must be set before it measures the
    // screens.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const app::StartOptions options = app::ParseStartOptions(args);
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
    app::ApplyStartOptions(options);
    // The user's data folder (recovery files) is named after it, whatever the binary is called.
    QCoreApplication::setApplicationName(QStringLiteral("morvane"));
    // Qt takes its own options out of the arguments; a second start needs them all again.
    std::vector<char*> again(argv, argv + argc + 1);
    int againCount = argc;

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
