#include "app/editorview.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

#include <utility>

#include "app/designgrid.h"
#include "app/errorbox.h"
#include "app/fieldlook.h"
#include "app/listingkeeper.h"
#include "app/listingmodel.h"
#include "app/monitorwindow.h"
#include "app/portpresenter.h"
#include "app/startoptions.h"
#include "editor/listingcheck.h"
#include "link/linkclient.h"
#include "ui_form1.h"

namespace app {

namespace {

constexpr int kEnterKey = 13;

}  // namespace

EditorView::EditorView(const FormParts& parts, editor::ListingEditor& listing,
                       editor::Terminal& terminal, editor::UserDialogs* dialogs, bool ownDialogs,
                       PortPresenter& port, std::shared_ptr<editor::MonitorLog> monitorLog)
    : parts_(parts),
      ui_(parts.ui),
      editor_(listing),
      terminal_(terminal),
      dialogs_(dialogs),
      ownDialogs_(ownDialogs),
      port_(port),
      files_(fileSamples_),
      monitorLog_(std::move(monitorLog)) {}

EditorView::~EditorView() = default;

void EditorView::Build(QWidget* client) {
    QListView* ListBox1 = ui_.ListBox1;
    listingModel_ = new ListingModel(editor_, ListBox1);
    ListBox1->setModel(listingModel_);
    ListBox1->installEventFilter(&parts_.window);
    // The cells go between the listing and the selectors, in the stacking and in the Tab
    // order, as in reading order.
    QWidget* previous = ListBox1;
    int editNumber = 0;  // the edit boxes are Edit1..Edit7 in the grid's order
    for (const editor::GridCell& cell : editor::InstructionGrid()) {
        const QString caption = QString::fromUtf8(cell.caption);
        QWidget* control = nullptr;
        if (cell.tag < 0) {
            auto* edit = new QLineEdit(caption, client);
            paramEdits_[static_cast<std::size_t>(++editNumber)] = edit;
            control = edit;
        } else {
            auto* button = new QPushButton(caption, client);
            button->setProperty("Tag", cell.tag);
            gridButtons_[static_cast<std::size_t>(cell.tag)] = button;
            control = button;
        }
        control->setObjectName(QString::fromLatin1(cell.objectName));
        control->setGeometry(GridCellGeometry(cell));
        control->stackUnder(ui_.ComboBox1);
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

void EditorView::Connect() {
    QObject* context = &parts_.window;
    ErrorBox& errors = parts_.errors;
    ActionMonitor = new QAction(QStringLiteral("Monitor..."), &parts_.window);
    ActionMonitor->setObjectName(QStringLiteral("ActionMonitor"));
    ActionMonitor->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    parts_.window.addAction(ActionMonitor);
    QObject::connect(ActionMonitor, &QAction::triggered, context, [this] { ShowMonitor(); });
    ui_.Edit8->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(ui_.Edit8, &QWidget::customContextMenuRequested, context,
                     [this](const QPoint& at) { ShowTerminalMenu(at); });
    for (int tag = 0; tag < editor::kInstructionRows; ++tag) {
        QObject::connect(
            gridButtons_[static_cast<std::size_t>(tag)], &QPushButton::clicked, context,
            [this, &errors, tag] { errors.Guard([this, tag] { Button1Click(tag); }); });
    }
    QObject::connect(ui_.ListBox1->selectionModel(), &QItemSelectionModel::currentRowChanged,
                     context, [this](const QModelIndex& current) {
                         if (!syncingList_ && current.isValid()) editor_.setSelected(current.row());
                     });
    const std::pair<QPushButton*, void (EditorView::*)()> buttons[] = {
        {ui_.Button59, &EditorView::Button59Click}, {ui_.Button60, &EditorView::Button60Click},
        {ui_.Button61, &EditorView::Button61Click}, {ui_.Button62, &EditorView::Button62Click},
        {ui_.Button63, &EditorView::Button63Click}, {ui_.Button64, &EditorView::Button64Click},
        {ui_.Button65, &EditorView::Button65Click},
    };
    for (const auto& [button, handler] : buttons) {
        QObject::connect(button, &QPushButton::clicked, context, [this, &errors, h = handler] {
            errors.Guard([this, h] { (this->*h)(); });
        });
    }
    QObject::connect(ui_.Edit9, &QLineEdit::textChanged, context, [this] { Edit9Change(); });
    WatchParameterFields();
}

void EditorView::WatchParameterFields() {
    // The fields whose number a press sends as the parameter byte, from the table's rows: the
    // label fields' numbers are refused out of range by the press itself, Rem's is any text.
    std::array<bool, 8> watched{};
    for (int row = 0; row < editor::kInstructionRows; ++row) {
        const char source = editor::InstructionTable(row).paramSource;
        if (source >= '1' && source <= '4') watched[static_cast<std::size_t>(source - '0')] = true;
    }
    for (std::size_t i = 1; i < watched.size(); ++i) {
        if (!watched[i]) continue;
        QLineEdit* field = paramEdits_[i];
        // The sentence the line will carry after the press, on the field before it.
        QObject::connect(field, &QLineEdit::textChanged, &parts_.window, [field] {
            TintField(field, editor::ParameterProblem(field->text().toUtf8()));
        });
    }
}

void EditorView::SetKeeper(ListingKeeper& keeper) {
    keeper_ = &keeper;
    keeper.WatchUndoKeys(ui_.ListBox1);
    for (QPushButton* button : gridButtons_) keeper.WatchUndoKeys(button);
}

void EditorView::ResetListing() {
    editor_.ResetListing();
    editor_.InitLabelTable();
    editor_.ResetCounters();
    SyncListBox();
}

void EditorView::LoadListing(const QList<QByteArray>& lines) {
    const auto step = keeper_->Change();
    editor_.LoadListing(lines);
    SyncListBox();
}

void EditorView::SyncListBox() {
    const QScopedValueRollback<bool> quiet(syncingList_, true);
    listingModel_->Refresh();
    ui_.ListBox1->selectionModel()->setCurrentIndex(listingModel_->index(editor_.selected()),
                                                    QItemSelectionModel::ClearAndSelect);
    if (editor_.scrollSerial() != scrollSerial_) {
        scrollSerial_ = editor_.scrollSerial();
        ui_.ListBox1->scrollToBottom();
    }
}

void EditorView::Button1Click(int tag) {
    const auto step = keeper_->Change();
    editor::ParamTexts texts = ParamTextsFromEdits();
    // What the press did stays done, also when it ends in an error: show it either way.
    const auto show = qScopeGuard([&] {
        ShowLabelTexts(texts);
        SyncListBox();
    });
    editor_.PressButton(tag, texts);
}

editor::ListingState EditorView::ListingStateNow() const {
    return editor::CaptureState(editor_, paramEdits_[5]->text().toUtf8(),
                                paramEdits_[6]->text().toUtf8(), files_.programFileName);
}

void EditorView::ApplyListingState(const editor::ListingState& state) {
    editor::RestoreListing(editor_, state);
    editor::ParamTexts texts;
    texts.edit[5] = state.edit5;
    texts.edit[6] = state.edit6;
    ShowLabelTexts(texts);
    files_.programFileName = state.programFileName;
    SyncListBox();
}

editor::ParamTexts EditorView::ParamTextsFromEdits() const {
    editor::ParamTexts texts;
    for (int i = 1; i <= 7; ++i)
        texts.edit[i] = paramEdits_[static_cast<std::size_t>(i)]->text().toUtf8();
    return texts;
}

void EditorView::ShowLabelTexts(const editor::ParamTexts& texts) {
    for (int i : {5, 6}) {
        QLineEdit* edit = paramEdits_[static_cast<std::size_t>(i)];
        if (edit->text().toUtf8() != texts.edit[i]) edit->setText(QString::fromUtf8(texts.edit[i]));
    }
}

void EditorView::ListBox1KeyDown(int key) {
    const auto step = keeper_->Change();
    const auto show = qScopeGuard([this] { SyncListBox(); });
    editor_.DeleteKey(key);
}

void EditorView::Button61Click() {
    const auto step = keeper_->Change();
    editor::ParamTexts texts = ParamTextsFromEdits();
    editor_.New(texts);
    ShowLabelTexts(texts);
    SyncListBox();
}

void EditorView::Button59Click() {
    const auto step = keeper_->Change();
    // A data file loads into the client's samples; nothing else touches them here.
    fileSamples_ = parts_.client.Samples();
    const std::array<quint8, 256> before = fileSamples_;
    // A listing just loaded is its file's: it needs no recovery file.
    if (files_.Open(editor_, *dialogs_)) keeper_->MarkSaved();
    if (fileSamples_ != before) parts_.client.SetSamples(fileSamples_);
    SyncListBox();
}

void EditorView::Button60Click() {
    fileSamples_ = parts_.client.Samples();
    if (files_.Save(editor_, *dialogs_)) keeper_->MarkSaved();
}

void EditorView::OpenNamedFile(const QString& path) {
    // "Open" itself, with the name in place of the dialog's answer.
    NamedFileDialogs named(path, *dialogs_);
    const QScopedValueRollback<editor::UserDialogs*> rollback(dialogs_, &named);
    parts_.errors.Guard([this] { Button59Click(); });
}

bool EditorView::ConfirmRun(editor::TransferKind kind) {
    // One question at most. The problems say what the board gets for each line, which for a
    // listing of lines that are no instructions is no empty program.
    const std::vector<editor::LineMark> problems = editor::ListingProblems(editor_.lines());
    if (!problems.empty()) return dialogs_->Ask(editor::ProblemsQuestion(problems));
    if (!editor::LacksInstructions(editor_.lines())) return true;
    const QString what = kind == editor::TransferKind::Run ? QStringLiteral("\"Run\"")
                                                           : QStringLiteral("\"EEPROM\"");
    return dialogs_->Ask(QStringLiteral("The listing has no instruction line: %1 would store an "
                                        "empty program on the board. Send it anyway?")
                             .arg(what));
}

void EditorView::Button62Click() {
    if (!ConfirmRun(editor::TransferKind::Run)) return;
    port_.ProgramSent(editor::TransferKind::Run);
    TransferProgram(editor::TransferKind::Run);
}

void EditorView::Button63Click() {
    if (!ConfirmRun(editor::TransferKind::Eeprom)) return;
    port_.ProgramSent(editor::TransferKind::Eeprom);
    TransferProgram(editor::TransferKind::Eeprom);
}

void EditorView::TransferProgram(editor::TransferKind kind) {
    // The listing as it is now goes with the request; the window goes on working while the
    // link sends it, and the status line shows each word as it goes.
    const QList<QByteArray> lines = editor_.lines();
    // The status line is the transfer's until it ends: the terminal takes nothing meanwhile
    // (it starts again when the transfer is over).
    parts_.Timer1->stop();
    parts_.client.Transfer(kind, lines, port_.target());
}

void EditorView::OnTransferEnded(const std::optional<QString>& stalled,
                                 const std::optional<QString>& stoppedBy) {
    if (stoppedBy) {
        parts_.errors.Show(*stoppedBy);
        ResumeTerminal();
        return;
    }
    // A board that stopped reading: say how far the program got (not to a closing window).
    if (stalled && !parts_.client.closing()) parts_.errors.Show(*stalled);
    terminal_.TransferEnded();
    // The terminal is the editor's: when the user opened the bench meanwhile, what the board
    // prints is left to the bench's poll (the terminal takes up when the editor is back).
    if (ui_.Panel1->isHidden()) parts_.Timer1->start();
}

void EditorView::ResumeTerminal() {
    // As after a finished transfer: a program sent up to an unreadable line may run and
    // print, and the terminal is what shows it. In the bench the poll reads instead.
    terminal_.TransferEnded();
    if (ui_.Panel1->isHidden()) parts_.Timer1->start();
}

void EditorView::Button64Click() {
    parts_.client.SendControl(devlink::Control::Stop);
}

void EditorView::Button65Click() {
    parts_.client.SendControl(devlink::Control::Go);
    parts_.Timer1->start();
}

void EditorView::Timer1Timer() {
    QLineEdit* Edit8 = ui_.Edit8;
    const editor::Terminal::View view{[Edit8] { return Edit8->text(); },
                                      [Edit8](const QString& s) { Edit8->setText(s); },
                                      [Edit8] { Edit8->end(false); }};
    terminal_.Tick(view);
}

void EditorView::Edit9KeyDown(int key) {
    if (key == kEnterKey) terminal_.SendNumber(ui_.Edit9->text().toUtf8());
}

void EditorView::Edit9Change() {
    if (const auto text = editor::Terminal::Edit9Changed(ui_.Edit9->text()))
        ui_.Edit8->setText(*text);
}

void EditorView::ShowTerminalMenu(const QPoint& at) {
    QMenu* menu = ui_.Edit8->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("TerminalMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(ActionMonitor);
    menu->popup(ui_.Edit8->mapToGlobal(at));
}

void EditorView::ShowMonitor() {
    // Tests answer its save dialog as they answer the window's.
    if (!monitor_)
        monitor_ = new MonitorWindow(monitorLog_, ownDialogs_ ? nullptr : dialogs_, &parts_.window);
    monitor_->show();
    monitor_->raise();
    monitor_->activateWindow();
}

void EditorView::HideMonitor() {
    if (monitor_) monitor_->hide();
}

}  // namespace app
