#include "app/startoptions.h"

#include <QByteArray>
#include <QFileInfo>
#include <QtGlobal>

namespace app {

namespace {

// "1.5" or "1,5" (the decimal comma many users type), within the allowed range.
std::optional<double> ReadScale(QString text) {
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double s = text.toDouble(&ok);
    if (!ok || !(s >= kMinScale && s <= kMaxScale)) return std::nullopt;
    return s;
}

// The options Qt's application object takes out of the command line itself (its own, its
// widgets' and the X11 platform's), with one dash or two, and whether the next argument is
// their value. They are Qt's to read; any other option is a mistake worth saying so.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowicon", true},
    {"icon", true},
    {"qwindowtitle", true},
    {"title", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"style", true},
    {"stylesheet", true},
    {"reverse", false},
    {"testability", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
};
// These also take their value after "=" in the same argument.
constexpr const char* kQtJoinedOptions[] = {"style=", "stylesheet=", "qmljsdebugger="};

// Qt's option that arg names (with one dash or two), or nullptr.
const QtOption* FindQtOption(const QString& arg) {
    QString name = arg.mid(1);
    if (name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
    for (const QtOption& option : kQtOptions)
        if (name == QLatin1String(option.name)) return &option;
    return nullptr;
}

bool IsJoinedQtOption(const QString& arg) {
    QString name = arg.mid(1);
    if (name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
    for (const char* prefix : kQtJoinedOptions)
        if (name.startsWith(QLatin1String(prefix))) return true;
    return false;
}

// Reads the option at args[i] (moving i past a value it takes) into out; false when it is
// no option of ours.
bool ReadOwnOption(const QStringList& args, qsizetype& i, StartOptions& out) {
    const QString& a = args[i];
    const QString scaleOption = QStringLiteral("--scale");
    if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
        out.help = true;
        return true;
    }
    if (a == QLatin1String("--version")) {
        out.version = true;
        return true;
    }
    QString value;
    if (a == scaleOption) {
        if (i + 1 >= args.size()) {
            out.error = QStringLiteral("--scale needs a factor, e.g. --scale 1.5");
            return true;
        }
        value = args[++i];
    } else if (a.startsWith(scaleOption + QLatin1Char('='))) {
        value = a.mid(scaleOption.size() + 1);
    } else {
        return false;
    }
    out.scale = ReadScale(value);
    if (!out.scale)
        out.error = QStringLiteral("--scale %1: the factor must be a number from %2 to %3")
                        .arg(value)
                        .arg(kMinScale)
                        .arg(kMaxScale);
    return true;
}

}  // namespace

StartOptions ParseStartOptions(const QStringList& args) {
    StartOptions out;
    for (qsizetype i = 0; i < args.size() && out.error.isEmpty(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QLatin1Char('-'))) {
            if (!out.listing.isEmpty()) {
                out.error = QStringLiteral("one listing at a time, not \"%1\" and \"%2\"")
                                .arg(out.listing, a);
            } else {
                out.listing = a;
            }
            continue;
        }
        if (ReadOwnOption(args, i, out) || IsJoinedQtOption(a)) continue;
        const QtOption* qt = FindQtOption(a);
        if (qt == nullptr) {
            out.error = QStringLiteral("unknown option \"%1\"").arg(a);
        } else if (qt->takesValue && ++i >= args.size()) {
            out.error = QStringLiteral("%1 needs a value").arg(a);
        }
    }
    return out;
}

QString UsageText() {
    return QStringLiteral(
        "Usage: morvane [--scale FACTOR] [FILE]\n"
        "\n"
        "Morvane 3.2: program editor and bench for boards that run the Quillrune firmware.\n"
        "\n"
        "FILE, a listing (*.qrun), opens in the editor as \"Open\" opens it, and \"Save\"\n"
        "offers its name.\n"
        "\n"
        "Options:\n"
        "  --scale FACTOR  draw the whole window FACTOR times larger, from 0.5 to 4\n"
        "                  (1.5 or 2 for a projector); text, controls and plots are drawn\n"
        "                  at that size, not magnified. The same as starting Morvane with\n"
        "                  the environment variable QT_SCALE_FACTOR=FACTOR. When the\n"
        "                  window would not fit the screen at that size, the largest\n"
        "                  scale at which it fits is used (in steps of 0.05), and the\n"
        "                  window's title and standard error say so.\n"
        "  -h, --help      show this text\n"
        "  --version       show the version\n"
        "\n"
        "Morvane keeps its settings in Morvane.ini in the folder it is started from.\n");
}

QString VersionText() {
    return QStringLiteral("Morvane 3.2\n");
}

void ApplyStartOptions(const StartOptions& options) {
    // QByteArray::number writes a decimal point in any locale, so "1,5" arrives as "1.5". Without
    // --scale, a QT_SCALE_FACTOR the user has set stays in force.
    if (options.scale) qputenv("QT_SCALE_FACTOR", QByteArray::number(*options.scale, 'g', 6));
}

bool NamedFileDialogs::RunOpenDialog(editor::FileDialogState& state) {
    state.filterIndex = path_.endsWith(QLatin1String(".dat"), Qt::CaseSensitive) ? 2 : 1;
    // As a dialog gives it: the name stays right whatever folder is current later.
    state.fileName = QFileInfo(path_).absoluteFilePath();
    return true;
}

void NamedFileDialogs::NotOpened(const QString& reason) {
    window_.ShowErrorWithReason(QStringLiteral("File not open"),
                                QStringLiteral("%1: %2").arg(path_, reason));
}

}  // namespace app
