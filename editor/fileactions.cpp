#include "editor/fileactions.h"

#include <QFileInfo>

#include "editor/files.h"
#include "editor/listingcheck.h"
#include "editor/listingeditor.h"
#include "editor/numbers.h"

namespace editor {

namespace {

// 1 for a listing, 2 for sample data, 0 for neither: the chosen filter's kind, or with "All
// files" the name's.
int KindOf(int filterIndex, const QString& name) {
    if (filterIndex == 1 || filterIndex == 2) return filterIndex;
    if (filterIndex != kAllFilesFilter) return 0;
    return name.endsWith(QLatin1String(".dat"), Qt::CaseSensitive) ? 2 : 1;
}

// A file saved as "counter" would not show under "Open"'s filters: it seemed lost. A folder's
// name stays as it is (and is refused as before).
QString WithExtension(int kind, const QString& name) {
    const QFileInfo info(name);
    if (info.fileName().contains(QLatin1Char('.')) || info.isDir()) return name;
    return name + (kind == 1 ? QLatin1String(".qrun") : QLatin1String(".dat"));
}

}  // namespace

bool FileActions::Save(const ListingEditor& listing, UserDialogs& dialogs) {
    saveDialog.filter = QString::fromLatin1(kSaveFilter);
    if (saveDialog.filterIndex == 1 && !programFileName.isEmpty())
        saveDialog.fileName = programFileName;
    else if (saveDialog.filterIndex == 2 && !dataFileName.isEmpty())
        saveDialog.fileName = dataFileName;
    if (!dialogs.RunSaveDialog(saveDialog)) return false;

    const int kind = KindOf(saveDialog.filterIndex, saveDialog.fileName);
    if (kind == 0) return false;
    QString& remembered = kind == 1 ? programFileName : dataFileName;
    // "All files" takes the name as typed.
    remembered = saveDialog.filterIndex == kAllFilesFilter
                     ? saveDialog.fileName
                     : WithExtension(kind, saveDialog.fileName);
    if (NameRejected(kind, remembered)) {
        remembered.clear();
        // Nothing is written: a save that seemed to work would lose the work.
        dialogs.ShowError(
            QString::fromLatin1(kind == 1 ? kProgramNameRejected : kDataNameRejected));
        return false;
    }
    const QByteArray bytes =
        kind == 1 ? ListingFileContent(listing.lines()) : DataFileContent(samples_);
    const SaveResult result = SaveFileSafely(remembered, bytes);
    if (!result.ok) {
        dialogs.ShowErrorWithReason(result.error, result.reason);
        return false;
    }
    return kind == 1;
}

namespace {

// Only what is kept is read: a listing up to its size bound, sample data up to the last line
// that has an entry.
struct OpenRead {
    LinesResult lines;
    // Set only for a listing; sample data is bounded by its line count instead.
    bool tooLarge = false;
};

OpenRead ReadForOpen(int kind, const QString& path, qsizetype dataLines) {
    if (kind != 1) return {ReadFileLines(path, dataLines)};
    const ReadResult read = ReadFileBytes(path, kMaxListingFileBytes);
    if (!read.opened || read.tooLarge)
        return {LinesResult{read.opened, read.openError, read.notRegular, {}, {}}, read.tooLarge};
    return {LinesResult{true, {}, {}, SplitFileLines(read.bytes), read.error}};
}

// Why a file was not read although it is there; empty when it was.
QString Refusal(const OpenRead& read, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (!read.lines.notRegular.isEmpty())
        return QStringLiteral("\"%1\" is not a regular file (%2): nothing was read")
            .arg(name, read.lines.notRegular);
    if (read.tooLarge)
        return QStringLiteral("\"%1\" is too large for a program (over 1 MB)").arg(name);
    return QString();
}

}  // namespace

bool FileActions::Open(ListingEditor& listing, UserDialogs& dialogs) {
    openDialog.filter = QString::fromLatin1(kOpenFilter);
    if (!dialogs.RunOpenDialog(openDialog)) return false;

    const int kind = KindOf(openDialog.filterIndex, openDialog.fileName);
    if (kind == 0) return false;
    QString& remembered = kind == 1 ? programFileName : dataFileName;
    const QString previous = remembered;
    remembered = openDialog.fileName;
    if (NameRejected(openDialog.filterIndex, remembered)) {
        remembered.clear();
        return false;
    }
    const OpenRead read = ReadForOpen(kind, remembered, static_cast<qsizetype>(samples_.size()));
    // What is there but was not read changes nothing, the remembered name included.
    if (const QString refused = Refusal(read, remembered); !refused.isEmpty()) {
        remembered = previous;
        dialogs.ShowError(refused);
        return false;
    }
    if (!read.lines.opened) {
        dialogs.NotOpened(read.lines.openError);
        return false;
    }
    const QList<QByteArray>& lines = read.lines.lines;
    const QString& readError = read.lines.error;
    const bool complete = readError.isEmpty();
    try {
        if (kind == 1) {
            listing.LoadListing(lines, complete);
            // Such a jump keeps its old address digits, which "Run" would send.
            if (const auto label = listing.skippedJumpLabel(); complete && label)
                throw LabelRangeError(*label);
        } else {
            LoadDataLines(lines, samples_);
        }
    } catch (const ConvertError& e) {
        dialogs.ShowLineError(ErrorMessage(e));
        return kind == 1;
    }
    if (!complete) {
        dialogs.ShowError(readError);
    } else if (kind == 1 && LacksListingForm(lines)) {
        // The lines stay as loaded; a CSV or notes opened by mistake would otherwise only
        // show when "Run" stores nothing.
        dialogs.ShowWarning(
            QStringLiteral("\"%1\" %2. Its lines were loaded as they are; \"Run\" would "
                           "store no instruction on the board.")
                .arg(QFileInfo(remembered).fileName(), QString::fromLatin1(kNoListingForm)));
    }
    return kind == 1;
}

}  // namespace editor
