#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The command line of morvane. Arguments it does not know are left to Qt (-platform, ...).
struct StartOptions {
    std::optional<double> scale;  // --scale FACTOR
    bool help = false;            // -h, --help
    QString error;                // not empty: the command line is wrong, and why
};

// The smallest and largest --scale.
inline constexpr double kMinScale = 0.5;
inline constexpr double kMaxScale = 4.0;

// args: the arguments after the program's name.
StartOptions ParseStartOptions(const QStringList& args);

// What --help prints.
QString UsageText();

// Before the application object exists: a --scale becomes Qt's QT_SCALE_FACTOR, which
// draws every control, text and the plot at that size (sharp, not magnified).
void ApplyStartOptions(const StartOptions& options);

}  // namespace app
