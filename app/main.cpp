#include <QApplication>

#include <cstdio>

#include "app/form1.h"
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
    app::ApplyStartOptions(options);
    // The user's data folder (recovery files) is named after it, whatever the binary is called.
    QCoreApplication::setApplicationName(QStringLiteral("morvane"));
    QApplication application(argc, argv);
    app::TForm1 form;
    form.show();
    return QApplication::exec();
}
