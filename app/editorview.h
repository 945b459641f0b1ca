#pragma once

#include <QList>
#include <QPointer>

#include <array>
#include <memory>
#include <optional>

#include "app/formparts.h"
#include "editor/fileactions.h"
#include "editor/instructiontable.h"
#include "editor/listingeditor.h"
#include "editor/listinghistory.h"
#include "editor/monitorlog.h"
#include "editor/terminal.h"
#include "editor/transfer.h"

class QAction;
class QLineEdit;
class QPushButton;
class QWidget;

namespace app {

class ListingKeeper;
class ListingModel;
class MonitorWindow;
class PortPresenter;

// The editor's view: the instruction grid and its parameter fields, the listing box, the
// file buttons, "Run" and "EEPROM" with their question, Stop and Go, and the terminal line
// with its menu and the monitor window.
class EditorView final {
  public:
    // ownDialogs: the window made its own dialogs (the monitor then makes its own too).
    EditorView(const FormParts& parts, editor::ListingEditor& listing, editor::Terminal& terminal,
               editor::UserDialogs* dialogs, bool ownDialogs, PortPresenter& port,
               std::shared_ptr<editor::MonitorLog> monitorLog);
    ~EditorView();

    // The listing box's model and the instruction grid, made from the editor's table.
    void Build(QWidget* client);
    void Connect();
    // Undo and redo of the listing; its keys on the listing box and the grid.
    void SetKeeper(ListingKeeper& keeper);
    // An empty listing, its labels and counters new, as at start-up.
    void ResetListing();
    // Lines as "Open" loads them, as one step the user can undo.
    void LoadListing(const QList<QByteArray>& lines);
    editor::ListingState ListingStateNow() const;
    void ApplyListingState(const editor::ListingState& state);

    void Button1Click(int tag);
    void ListBox1KeyDown(int key);
    void Button59Click();
    void Button60Click();
    void Button61Click();
    void Button62Click();
    void Button63Click();
    void Button64Click();
    void Button65Click();
    // "Open" of the file at path as if picked in its dialog (a file named on the command
    // line): its name is remembered as after "Open", and one that cannot be read says why.
    void OpenNamedFile(const QString& path);
    void Timer1Timer();
    void Edit9KeyDown(int key);
    void Edit9Change();
    void OnTransferEnded(const std::optional<QString>& stalled,
                         const std::optional<QString>& stoppedBy);
    // The monitor window ("Monitor..." in the terminal line's menu, Ctrl+M): opened or
    // brought to the front; hidden as the window closes.
    void ShowMonitor();
    void HideMonitor();

  private:
    void SyncListBox();
    editor::ParamTexts ParamTextsFromEdits() const;
    // Edit5 and Edit6 after a press that may have numbered a new label.
    void ShowLabelTexts(const editor::ParamTexts& texts);
    // Edit1..Edit4 are tinted, with the reason as tooltip, while the board would get
    // something other than their text says.
    void WatchParameterFields();
    void TransferProgram(editor::TransferKind kind);
    // "Run" and "EEPROM" ask first, once, when the listing has problems or has lines but no
    // instruction.
    bool ConfirmRun(editor::TransferKind kind);
    // The terminal takes up again after a transfer, finished or stopped by an error box.
    void ResumeTerminal();
    void ShowTerminalMenu(const QPoint& at);

    FormParts parts_;
    Ui::Form1Design& ui_;
    editor::ListingEditor& editor_;
    editor::Terminal& terminal_;
    editor::UserDialogs* dialogs_;
    bool ownDialogs_;
    PortPresenter& port_;
    ListingKeeper* keeper_ = nullptr;
    // The samples as the data files see them; taken from and handed back to the client.
    std::array<quint8, 256> fileSamples_{};
    editor::FileActions files_;
    ListingModel* listingModel_ = nullptr;
    quint64 scrollSerial_ = 0;
    bool syncingList_ = false;  // the listing's own changes are not the user's picks
    // The instruction grid's cells, made in code from the editor's table (the fixed controls
    // are the members form1.ui gives): its buttons by Tag, its edit boxes Edit1..Edit7 by
    // number as editor::ParamTexts counts them (0 unused).
    std::array<QPushButton*, editor::kInstructionRows> gridButtons_{};
    std::array<QLineEdit*, 8> paramEdits_{};
    QAction* ActionMonitor = nullptr;
    // Shared with the monitor window.
    std::shared_ptr<editor::MonitorLog> monitorLog_;
    QPointer<MonitorWindow> monitor_;
};

}  // namespace app
