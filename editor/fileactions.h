#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

namespace editor {

class ListingEditor;

// One file dialog's state, kept between uses: the filter text, the 1-based filter index
// (1 = listing "*.qrun", 2 = sample data "*.dat", 3 = all files) and the last file name.
struct FileDialogState {
    QString filter;
    int filterIndex = 1;
    QString fileName;
};

// The modal dialogs, so tests can answer them.
class UserDialogs {
  public:
    virtual ~UserDialogs() = default;
    // Show the dialog with the state's filter, index and name; on OK store the chosen index
    // and name back and return true; on Cancel return false and leave the state alone.
    virtual bool RunOpenDialog(FileDialogState& state) = 0;
    virtual bool RunSaveDialog(FileDialogState& state) = 0;
    virtual void ShowError(const QString& message) = 0;
    // An error whose words are fixed ("File not open") with the system's reason behind it,
    // which a box shows as its detail. Without a place for the reason, the message alone.
    virtual void ShowErrorWithReason(const QString& message, const QString& reason) {
        Q_UNUSED(reason);
        ShowError(message);
    }
    // A line of the file could not be read (a bad number, a label out of range), as
    // opposed to the file itself.
    virtual void ShowLineError(const QString& message) { ShowError(message); }
    // "Open" of a file that cannot be opened does nothing and says nothing in the window;
    // a caller that named the file itself learns why here.
    virtual void NotOpened(const QString& reason) { Q_UNUSED(reason); }
    // Something worth knowing that is no failure: the action went through.
    virtual void ShowWarning(const QString& message) = 0;
    // A yes/no question; true for yes.
    virtual bool Ask(const QString& question) = 0;
};

// The last filter, "All files", shows every name; its kind follows the name (".dat": sample
// data, anything else a listing), taken as typed.
inline constexpr const char* kSaveFilter = "*.qrun|*.qrun|*.dat|*.dat|All files (*)|*";
inline constexpr const char* kOpenFilter = "(*.qrun)|*.qrun|(*.dat)|*.dat|All files (*)|*";
inline constexpr int kAllFilesFilter = 3;

// "Save" refuses a name of the other kind's extension with one of these.
inline constexpr const char* kProgramNameRejected =
    "A program cannot be saved under a name ending in .dat";
inline constexpr const char* kDataNameRejected =
    "Sample data cannot be saved under a name ending in .qrun";

// The "Save" and "Open" buttons. Errors (a bad data line, a label resolution failure,
// "File not open", a write or read error, a listing file too large to be a program) go to
// ShowError and end the action.
class FileActions {
  public:
    // samples: the program's sample buffer, which data files save and load.
    explicit FileActions(std::array<quint8, 256>& samples) : samples_(samples) {}

    FileDialogState saveDialog, openDialog;
    QString programFileName, dataFileName;

    // True when a program listing was written. A name of the other kind's extension
    // writes nothing and says so; a name without an extension gets its filter's (".qrun",
    // ".dat"), so that "Open" shows the file.
    bool Save(const ListingEditor& listing, UserDialogs& dialogs);
    // True when a program listing was loaded (also one that was then reported). A file with
    // lines of which none has a listing's form is loaded as it is, with a warning. Only a
    // regular file is read: a FIFO, a device or a folder is refused with an error box.
    bool Open(ListingEditor& listing, UserDialogs& dialogs);

  private:
    std::array<quint8, 256>& samples_;
};

}  // namespace editor
