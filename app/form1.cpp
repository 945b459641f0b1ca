#include "app/form1.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "app/analysiswindow.h"
#include "app/benchtrigger.h"
#include "app/designgrid.h"
#include "app/dialogs.h"
#include "app/guide.h"
#include "app/listingmodel.h"
#include "app/monitorwindow.h"
#include "app/placement.h"
#include "app/plainframegroupbox.h"
#include "app/plotrecorder.h"
#include "app/startoptions.h"
#include "app/tooltips.h"
#include "assets/helppictures.h"
#include "bench/modefacts.h"
#include "bench/plotexport.h"
#include "bench/profiles.h"
#include "bench/scales.h"
#include "bench/timefields.h"
#include "editor/files.h"
#include "editor/instructiontable.h"
#include "editor/listingcheck.h"
#include "editor/numbers.h"
#include "editor/settings.h"
#include "editor/transfer.h"
#include "link/porterror.h"
#include "link/serialport.h"
#include "ui_form1.h"

namespace app {

namespace {

constexpr int kDeleteKey = 46;
constexpr int kEnterKey = 13;
constexpr int kLabelHeight = 15;
constexpr int kComItems = 15;

const char* const kRestartNote =
    "The board may have restarted: send the program again with \"Run\" (an EEPROM program "
    "starts by itself)";

// An exported file named without an extension gets the one of its kind, so that a
// spreadsheet or an image viewer knows it.
QString WithSuffix(const QString& name, const char* suffix) {
    if (!QFileInfo(name).suffix().isEmpty()) return name;
    return name + QLatin1Char('.') + QLatin1String(suffix);
}

// A label is as wide as its text and one column more, so the last glyph's edge is never
// cut; its left and top stay where the design puts them.
void ShowText(QLabel* label, const QString& text) {
    label->setText(text);
    const QSize hint = label->sizeHint();
    label->resize(hint.width() + 1, std::max(kLabelHeight, hint.height()));
}

void WhiteBackground(QWidget* w) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
}

}  // namespace

TForm1::TForm1(editor::UserDialogs* dialogs, QString settingsDir, devlink::BackendFactory ports,
               std::unique_ptr<devlink::DeviceSource> devices, devlink::LinkTuning tuning)
    : dialogs_(dialogs),
      settingsDir_(std::move(settingsDir)),
      client_(std::make_unique<devlink::LinkClient>(std::move(ports), std::move(tuning))),
      terminal_(client_->terminalPort()),
      files_(fileSamples_),
      painter_(surface_),
      portWatch_(std::make_unique<devlink::PortWatch>(
          devices ? std::move(devices) : devlink::MakeSystemDeviceSource(client_->deviceFolder()))),
      pictureDialog_{QStringLiteral("PNG picture|*.png"), 1, {}},
      dataDialog_{QStringLiteral("CSV data|*.csv"), 1, {}} {
    if (dialogs_ == nullptr) {
        ownDialogs_ = std::make_unique<WidgetDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    setObjectName(QStringLiteral("Form1"));
    // The window's pictures are small: Qt's painter handing each fill's lines to its thread
    // pool costs more in wake-ups than it saves. With the pointer sweeping a running plot the
    // process took 9.5 % of a core with the pool, 6.3 % without (bench_plot); the pixels are
    // the same.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    BuildDesign();
    ConnectHandlers();
    guide_ = std::make_unique<Guide>(this, client_->deviceFolder());
    surface_.setDisplayScale(devicePixelRatioF());
    ConnectPlot();
    ConnectClient();
    portWatch_->SetListChangedHandler([this] { ShowDeviceItems(); });
    portWatch_->SetReturnHandler([this](const QString& path) { OnDeviceBack(path); });
    FormCreate();
    keeper_ = std::make_unique<ListingKeeper>(
        ListingKeeper::Hooks{[this] { return ListingStateNow(); },
                             [this](const editor::ListingState& s) { ApplyListingState(s); }},
        settingsDir_.isEmpty() ? DefaultRecoveryFolder()
                               : QDir(settingsDir_).filePath(QStringLiteral("recovery")),
        ListBox1->parentWidget(), Panel1);
    keeper_->WatchUndoKeys(ListBox1);
    for (QPushButton* button : gridButtons_) keeper_->WatchUndoKeys(button);
    keeper_->OfferRecovery();
}

// The plot's drawing, status, hold and kept passes, and what the user measures on it.
void TForm1::ConnectPlot() {
    measuring_ = new PlotMeasuring(
        Panel1, surface_, painter_,
        {[this] { return client_->EndPlots(); },
         [this](const bench::PlotStatus& status) { guide_->ShowPlotStatus(status); },
         [this] {
             surface_.TakeDirty();
             Panel1->update();
         }});
    measuring_->AddTo(PlotMenu);
    ConnectTrigger();
    Panel1->SetReferenceSource([this] { return Label11->text(); });
    painter_.SetStatusObserver(
        [this](const bench::PlotStatus& status) { measuring_->Status(status); });
    painter_.SetPassEndObserver([this](const bench::PlotRecord& record, int pass) {
        measuring_->PassEnded(record, pass);
        ShowPassNotes(record);
    });
    painter_.SetPassObserver([this] {
        Timer1->stop();
        // Every pass turns the poll off; a fast stream's passes would redo the label each time.
        if (Timer2->isActive()) SetPollOn(false);
        measuring_->PassBegan();
    });
}

// "Trigger..." and the bench's memory: in the settings folder a test gives, else the user's
// configuration folder. OK restarts a running polled plot in its mode with the new settings,
// as pressing its button again would.
void TForm1::ConnectTrigger() {
    trigger_ = new BenchTrigger(this,
                                settingsDir_.isEmpty()
                                    ? BenchMemory::DefaultPath()
                                    : QDir(settingsDir_).filePath(QStringLiteral("bench.ini")),
                                [this] { return Label11->text(); });
    trigger_->AddTo(PlotMenu);
    trigger_->RestoreFields(Edit21, Edit10);
    connect(trigger_, &BenchTrigger::applied, this, [this](bench::PlotMode mode) {
        if (measuring_->running() && shownSerial_ == plotSerial_) RunPlot(mode);
    });
}

TForm1::~TForm1() {
    // The analysis window reads the kept passes, which go with the plot panel.
    delete analysis_;
    portWatch_->SetListChangedHandler({});
    portWatch_->SetReturnHandler({});
    // The panel outlives this object's members (it goes with the widgets): it must not read
    // the pass record or the reference label while it is taken down.
    Panel1->SetRecord(nullptr);
    Panel1->SetReferenceSource({});
    // The link's thread ends first (after a closing that was asked for has run to its end),
    // so nothing it announces arrives at a window half gone.
    client_.reset();
}

void TForm1::ConnectClient() {
    devlink::LinkNews* c = &client_->news();
    connect(c, &devlink::LinkNews::portStateChanged, this, &TForm1::OnPortState);
    connect(c, &devlink::LinkNews::pollReading, this, &TForm1::ShowPollReading);
    connect(c, &devlink::LinkNews::unaskedOutput, this, &TForm1::ShowUnasked);
    connect(c, &devlink::LinkNews::plotBatch, this, &TForm1::ApplyPlot);
    // All batches of the plot recorded, whatever the area shows.
    connect(c, &devlink::LinkNews::plotBatch, recorder_, &PlotRecorder::Batch);
    connect(c, &devlink::LinkNews::boardHint, this, [this](bool on) { guide_->ShowBoardHint(on); });
    connect(c, &devlink::LinkNews::error, this, &TForm1::ShowError);
    connect(c, &devlink::LinkNews::transferText, this, [this](const QString& text, bool append) {
        Edit8->setText(append ? Edit8->text() + text : text);
    });
    connect(c, &devlink::LinkNews::transferEnded, this, &TForm1::OnTransferEnded);
    // The monitor keeps what the board prints from the start, whether it is open or not.
    connect(c, &devlink::LinkNews::printed, this, [log = monitorLog_](const devlink::Printed& p) {
        for (const devlink::PrintedPiece& piece : p) log->Append(piece.bytes, piece.wallMs);
    });
    // The terminal's bytes wait in it for its ticks, as they waited on the link, until a
    // purge there drops them.
    connect(c, &devlink::LinkNews::unread, this,
            [this](const QByteArray& bytes) { terminal_.Received(bytes); });
    connect(c, &devlink::LinkNews::dropped, this,
            [this](quint64 upTo) { terminal_.Dropped(upTo); });
    connect(c, &devlink::LinkNews::closed, this, [this] {
        linkClosed_ = true;
        emit closingDone();
    });
}

void TForm1::ShowPollReading(int labelNumber, const QString& text) {
    // The poll names the reading's label by its number, Label1..Label8.
    const std::array<QLabel*, 8> readings{Label1, Label2, Label3, Label4,
                                          Label5, Label6, Label7, Label8};
    ShowText(readings.at(static_cast<std::size_t>(labelNumber - 1)), text);
}

QString TForm1::settingsPath() const {
    const QString dir = settingsDir_.isEmpty() ? QDir::currentPath() : settingsDir_;
    return QDir(dir).filePath(QString::fromLatin1(editor::kSettingsFileName));
}

// ---------------------------------------------------------------------------------------
// Design

void TForm1::BuildDesign() {
    setWindowTitle(QStringLiteral("Morvane 3.2"));
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    MenuItem1 = menuBar()->addAction(QStringLiteral("Quillrune"));
    MenuItem2 = menuBar()->addAction(QStringLiteral("Morvane"));
    MenuItem3 = menuBar()->addAction(QStringLiteral("Help"));
    MenuItem1->setObjectName(QStringLiteral("MenuItem1"));
    MenuItem2->setObjectName(QStringLiteral("MenuItem2"));
    MenuItem3->setObjectName(QStringLiteral("MenuItem3"));
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);
    // The controls' places, sizes and design texts are in form1.ui, and so is the client
    // area's size.
    setupUi(client);
    client->setFixedSize(client->size());

    BuildEditorView(client);
    BuildBenchView();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(2000);

    move(kDesignPosition);
    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
}

void TForm1::BuildEditorView(QWidget* client) {
    listingModel_ = new ListingModel(editor_, ListBox1);
    ListBox1->setModel(listingModel_);
    ListBox1->installEventFilter(this);
    MakeGrid(client);

    for (const char* board : devlink::kBoardNames) ComboBox1->addItem(QString::fromLatin1(board));
    for (int i = 1; i <= kComItems; ++i) ComboBox2->addItem(QStringLiteral("COM%1:").arg(i));
    // Devices present on this machine follow the fifteen COM names, and follow the system.
    ShowDeviceItems();
    // Both texts are used exactly as typed: completion would open (and save) a port or board
    // the user did not type, and its case-blind match would correct "pico" to "Pico".
    ComboBox1->setCompleter(nullptr);
    ComboBox2->setCompleter(nullptr);
    ComboBox1->setCurrentText(QString::fromLatin1(devlink::kBoardNames[0]));
    ComboBox2->setCurrentText(QStringLiteral("COM4:"));

    Edit9->installEventFilter(this);
}

void TForm1::MakeGrid(QWidget* client) {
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
        control->stackUnder(ComboBox1);
        setTabOrder(previous, control);
        previous = control;
    }
}

void TForm1::BuildBenchView() {
    Panel1->SetSurface(&surface_);
    WhiteBackground(Panel1);
    Panel1->hide();
    // The frame is drawn into the plot image; Shape1 only marks its place.
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface_.setPen(Qt::black, 1);
    surface_.setFill(Qt::white);
    const QRect frame = Shape1->geometry();
    surface_.Rectangle(frame.left(), frame.top(), frame.left() + frame.width(),
                       frame.top() + frame.height());
    WhiteBackground(GroupBox1);
    // The bench's labels, each as wide as its design text.
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9,
                          Label10, Label11, Label12, Label13, Label14})
        ShowText(label, label->text());

    // The plot area's context menu (right click, or the Menu key in the bench).
    Panel1->installEventFilter(this);
    PlotMenu = new QMenu(this);
    PlotMenu->setObjectName(QStringLiteral("PlotMenu"));
    QAction* savePicture = PlotMenu->addAction(QStringLiteral("Save picture..."));
    savePicture->setObjectName(QStringLiteral("ActionSavePicture"));
    QAction* copyPicture = PlotMenu->addAction(QStringLiteral("Copy picture"));
    copyPicture->setObjectName(QStringLiteral("ActionCopyPicture"));
    ActionSaveData = PlotMenu->addAction(QStringLiteral("Save data..."));
    ActionSaveData->setObjectName(QStringLiteral("ActionSaveData"));
    connect(savePicture, &QAction::triggered, this, [this] { SavePicture(); });
    connect(copyPicture, &QAction::triggered, this, [this] { CopyPicture(); });
    connect(ActionSaveData, &QAction::triggered, this, [this] { SaveData(); });
    QAction* analyse = PlotMenu->addAction(QStringLiteral("Analyse..."));
    analyse->setObjectName(QStringLiteral("ActionAnalyse"));
    analyse->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    // As the plot menu's other keys: whichever bench control has the focus.
    analyse->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Panel1->addAction(analyse);
    connect(analyse, &QAction::triggered, this, &TForm1::ShowAnalysis);
    BuildRecordEntries();

    // One help picture per board, Image1 to Image4 in the order of the boards.
    const auto images = HelpImages();
    for (std::size_t n = 0; n < images.size(); ++n) {
        if (const auto* pic =
                morvane::assets::helpPictureFor(QString::fromLatin1(devlink::kBoardNames[n]))) {
            images[n]->setPixmap(
                QPixmap(QString::fromUtf8(pic->resource.data(), qsizetype(pic->resource.size()))));
        }
        images[n]->hide();
    }
}

void TForm1::ConnectHandlers() {
    connect(MenuItem1, &QAction::triggered, this,
            [this] { Guarded([this] { MenuItem1Click(); }); });
    connect(MenuItem2, &QAction::triggered, this,
            [this] { Guarded([this] { MenuItem2Click(); }); });
    connect(MenuItem3, &QAction::triggered, this,
            [this] { Guarded([this] { MenuItem3Click(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { Guarded([this] { Timer2Timer(); }); });
    connect(Timer3, &QTimer::timeout, this, [this] { Guarded([this] { Timer3Timer(); }); });
    ActionMonitor = new QAction(QStringLiteral("Monitor..."), this);
    ActionMonitor->setObjectName(QStringLiteral("ActionMonitor"));
    ActionMonitor->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    addAction(ActionMonitor);
    connect(ActionMonitor, &QAction::triggered, this, &TForm1::ShowMonitor);
    Edit8->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Edit8, &QWidget::customContextMenuRequested, this, &TForm1::ShowTerminalMenu);

    ConnectEditorHandlers();
    ConnectBenchHandlers();
}

void TForm1::ConnectEditorHandlers() {
    for (int tag = 0; tag < editor::kInstructionRows; ++tag) {
        connect(gridButtons_[static_cast<std::size_t>(tag)], &QPushButton::clicked, this,
                [this, tag] { Guarded([this, tag] { Button1Click(tag); }); });
    }
    connect(ListBox1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!syncingList_ && current.isValid()) editor_.setSelected(current.row());
            });
    const std::pair<QPushButton*, void (TForm1::*)()> buttons[] = {
        {Button59, &TForm1::Button59Click}, {Button60, &TForm1::Button60Click},
        {Button61, &TForm1::Button61Click}, {Button62, &TForm1::Button62Click},
        {Button63, &TForm1::Button63Click}, {Button64, &TForm1::Button64Click},
        {Button65, &TForm1::Button65Click},
    };
    for (const auto& [button, handler] : buttons) {
        connect(button, &QPushButton::clicked, this,
                [this, h = handler] { Guarded([this, h] { (this->*h)(); }); });
    }
    connect(Edit9, &QLineEdit::textChanged, this, [this] { Edit9Change(); });
    WatchParameterFields();
    // A plot reads the time fields at every pass, on the link's thread; text that is no
    // number leaves it the last numbers.
    for (QLineEdit* field : {Edit10, Edit21})
        connect(field, &QLineEdit::textChanged, this, [this] { ReadTimeFields(false); });
    client_->SetTimeFields(Edit21->text(), Edit10->text());
    connect(ComboBox1, &QComboBox::currentTextChanged, this,
            [this] { Guarded([this] { ComboBox1Change(); }); });
    connect(ComboBox2, &QComboBox::currentTextChanged, this,
            [this] { Guarded([this] { ComboBox2Change(); }); });
    connect(ComboBox2, &QComboBox::textActivated, this, [this] {
        // Picking the port already shown changes no text; it still reopens the port, which
        // is how a board that was unplugged and plugged back in is taken up again.
        if (!portJustChanged_) Guarded([this] { ComboBox2Change(); });
    });
    connect(ComboBox2->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // Enter does the same for a typed port that is no entry of the list. When the text
        // matches an entry, the pick that follows in the same event sees the flag and does
        // not open it twice.
        if (!portJustChanged_) Guarded([this] { ComboBox2Change(); });
    });
}

void TForm1::WatchParameterFields() {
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
        connect(field, &QLineEdit::textChanged, this,
                [this, field] { ShowParameterProblem(field); });
    }
}

void TForm1::ShowParameterProblem(QLineEdit* field) {
    // The sentence the line will carry after the press, on the field before it.
    const std::optional<QString> problem = editor::ParameterProblem(field->text().toUtf8());
    QPalette palette;  // nothing of its own: the field's usual colours
    if (problem) palette.setColor(QPalette::Base, MarkTint());
    field->setPalette(palette);
    SetExplanation(field, problem ? *problem : ToolTipFor(field->objectName()));
}

void TForm1::ConnectBenchHandlers() {
    connect(Button75, &QPushButton::clicked, this, [this] { SetPollOn(true); });
    connect(Button76, &QPushButton::clicked, this, [this] { SetPollOn(false); });
    // The set buttons: each sends its entry field's number under its letter.
    using T = devlink::SetTarget;
    const std::tuple<QPushButton*, QLineEdit*, T> sets[] = {
        {Button77, Edit11, T::A},      {Button78, Edit12, T::B},        {Button79, Edit13, T::C},
        {Button80, Edit14, T::D},      {Button86, Edit15, T::Pout},     {Button87, Edit16, T::Pdir},
        {Button88, Edit17, T::Pullup}, {Button89, Edit18, T::Pulldown}, {Button90, Edit19, T::Pwm1},
        {Button91, Edit20, T::Pwm2},
    };
    for (const auto& [button, entry, target] : sets) {
        connect(button, &QPushButton::clicked, this,
                [this, t = target, e = entry] { SetFromEntry(t, e); });
        connect(entry, &QLineEdit::textChanged, this, [this, e = entry] {
            TintField(e, bench::ReadSetText(e->text().toUtf8(), false).problem);
        });
    }
    connect(Button81, &QPushButton::clicked, this,
            [this] { client_->SendControl(devlink::Control::Stop); });
    connect(Button82, &QPushButton::clicked, this,
            [this] { client_->SendControl(devlink::Control::Go); });
    connect(Button83, &QPushButton::clicked, this, [this] { SendWaveform(bench::SineTable()); });
    connect(Button84, &QPushButton::clicked, this, [this] { SendWaveform(bench::RectTable()); });
    connect(Button85, &QPushButton::clicked, this, [this] { SendWaveform(bench::TriTable()); });
    // "[Dat]" sends the samples as they are when its turn comes on the link.
    connect(Button92, &QPushButton::clicked, this, [this] { SendWaveform(std::nullopt); });
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    connect(ScrollBar2, &QScrollBar::valueChanged, this, [this] { ScrollBar2Change(); });
    connect(ScrollBar3, &QScrollBar::valueChanged, this, [this] { ScrollBar3Change(); });
    connect(ScrollBar4, &QScrollBar::valueChanged, this, [this] { ScrollBar4Change(); });

    // Each mode's button, by the name the mode table gives it.
    for (const bench::ModeFacts& facts : bench::AllModeFacts()) {
        auto* button = findChild<QPushButton*>(QString::fromLatin1(facts.button));
        connect(button, &QPushButton::clicked, this, [this, m = facts.mode] { RunPlot(m); });
    }
}

template <typename F>
void TForm1::Guarded(F&& action) {
    try {
        action();
    } catch (const devlink::ConvertError& e) {
        ShowError(e.message());
    }
}

void TForm1::ShowError(const QString& message) {
    // A modal box runs its own event loop, in which the poll's ticks and the link's news go
    // on: a board that answers every poll with an unreadable number would stack a new box
    // every second, and "Off" could never be reached.
    if (errorBoxOpen_) {
        if (message != errorShown_ && !errorsDue_.contains(message)) errorsDue_ << message;
        return;
    }
    const QScopedValueRollback<bool> open(errorBoxOpen_, true);
    for (QString next = message;; next = errorsDue_.takeFirst()) {
        errorShown_ = next;
        dialogs_->ShowError(next);
        if (errorsDue_.isEmpty()) break;
    }
    errorShown_.clear();
}

// ---------------------------------------------------------------------------------------
// Start-up, selectors, shutdown

void TForm1::FormCreate() {
    portName_.clear();
    boardName_.clear();
    QString problem;
    if (const auto texts = editor::ReadSettingsFile(settingsPath(), &problem)) {
        portName_ = texts->port;
        boardName_ = texts->board;
    } else if (!problem.isEmpty()) {
        std::fprintf(stderr, "morvane: %s: %s; starting without settings\n",
                     qPrintable(QDir::toNativeSeparators(settingsPath())), qPrintable(problem));
    }
    {
        const QSignalBlocker b1(ComboBox1);
        const QSignalBlocker b2(ComboBox2);
        ComboBox2->setCurrentText(QString::fromUtf8(portName_));
        ComboBox1->setCurrentText(QString::fromUtf8(boardName_));
    }
    portRead_ = {portName_, ComboBox2->currentText()};
    boardRead_ = {boardName_, ComboBox1->currentText()};
    editor_.ResetListing();
    editor_.InitLabelTable();
    editor_.ResetCounters();
    SyncListBox();
    boardName_ = SelectorBytes(ComboBox1);
    // The first opening is waited for: the window shows its outcome from the start.
    OnPortState(client_->Start({portName_, boardName_}));
    Devices();
    Timer3->start();
}

QByteArray TForm1::SelectorBytes(const QComboBox* selector) const {
    return (selector == ComboBox2 ? portRead_ : boardRead_).BytesOf(selector->currentText());
}

void TForm1::ReopenFromSelectors() {
    portName_ = SelectorBytes(ComboBox2);
    boardName_ = SelectorBytes(ComboBox1);
    client_->Reopen({portName_, boardName_});
}

void TForm1::ComboBox1Change() {
    ReopenFromSelectors();
}

void TForm1::ComboBox2Change() {
    // A pick that changes the text reports the change first, then the pick, in the same
    // event; the flag lets the pick know the port was opened already.
    portJustChanged_ = true;
    QTimer::singleShot(0, this, [this] { portJustChanged_ = false; });
    ReopenFromSelectors();
    Devices();
}

void TForm1::OnPortState(const devlink::PortState& state) {
    portState_ = state;
    guide_->SetPortReason(state.reason);
    using Cause = devlink::PortState::Cause;
    // A transfer shows its own words in the status line; the other openings and a loss
    // show the port's state there.
    if (state.cause != Cause::Closed) {
        unasked_.Reset();
        guide_->PortState(state.open);
    }
    if (state.cause == Cause::Lost) portLost_ = true;
    if (state.cause == Cause::Opened && state.open && portLost_) {
        // Unplugged and back: the board restarted on the way and keeps only what is in its
        // EEPROM; a program sent with "Run" is gone without a word from the board.
        portLost_ = false;
        if (sentWithRun_) {
            mayHaveRestarted_ = true;
            guide_->ShowPlotNote(QString::fromLatin1(kRestartNote));
        }
    }
    ShowPortState(state.cause == Cause::Opened || state.cause == Cause::Lost);
    if (state.cause == Cause::Lost) {
        // A poll that is on stays on: its ticks do nothing while the port is away and read
        // the board again once it is back. A plot is not taken up again.
        portWatch_->Lost();
    } else if (state.cause == Cause::Opened || state.cause == Cause::OpenedForTransfer) {
        const QString path = devlink::PortDevicePath(state.portName, client_->deviceFolder());
        portWatch_->Opened(QString::fromUtf8(state.portName), path, state.open);
    }
}

void TForm1::ShowPortState(bool statusLine) {
    const devlink::PortState& state = portState_;
    const QString problem = devlink::PortProblemText(state, devlink::Audience::Window);
    if (statusLine) {
        // The status text stays exactly as users know it; the reason goes in its tooltip.
        Edit8->setText(devlink::PortStatusText(state.open));
        Edit8->setToolTip(problem.isEmpty() ? ToolTipFor(QStringLiteral("Edit8")) : problem);
    }
    // A port another program holds or this user may not open says so in a few words; the
    // tooltip says what to do.
    QString text = devlink::LinkLabelText(state);
    // The bench tells whether its live poll is on, which "On" and "Off" do not show; the
    // editor never polls, so there the label keeps the port's state alone. The longer
    // refusals keep their words where the poll's would not fit.
    const bool bench = !Panel1->isHidden();
    const QString withPoll =
        text + (Timer2->isActive() ? QStringLiteral(", poll on") : QStringLiteral(", poll off"));
    if (bench && LabelLink->fontMetrics().horizontalAdvance(withPoll) <= LabelLink->width())
        text = withPoll;
    LabelLink->setText(text);
    QString tip = problem.isEmpty() ? ToolTipFor(QStringLiteral("LabelLink")) : problem;
    if (bench && !state.open && Timer2->isActive())
        tip += QStringLiteral("\nThe live poll goes on when the port opens again.");
    if (mayHaveRestarted_) tip += QStringLiteral("\n") + QString::fromLatin1(kRestartNote);
    if (state.open && state.lowLatency == devlink::LowLatency::Refused) {
        tip += QStringLiteral(
                   "\nThe serial driver refused low latency: replies may come up to "
                   "16 ms late (%1).")
                   .arg(state.lowLatencyText);
    }
    LabelLink->setToolTip(tip);
}

void TForm1::SetPollOn(bool on) {
    if (on)
        Timer2->start();
    else
        Timer2->stop();
    ShowPortState(false);
}

void TForm1::ShowUnasked(quint32 dropped) {
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const bool show = unasked_.Purged(dropped, now);
    guide_->ShowBoardHint(show, unasked_.HintEndsMs() - now);
}

void TForm1::OnDeviceBack(const QString& path) {
    if (client_->closing()) return;
    const QString now =
        devlink::PortDevicePath(ComboBox2->currentText().toUtf8(), client_->deviceFolder());
    if (now == path) {
        // The port text still leads to the device: reopen it as picking it again does.
        Guarded([this] { ComboBox2Change(); });
    } else {
        // Back under another path: the selector takes that path, which opens it as a pick.
        ComboBox2->setCurrentText(path + QLatin1Char(':'));
    }
}

void TForm1::ShowDeviceItems() {
    const QList<devlink::DeviceInfo>& devices = portWatch_->devices();
    bool same = ComboBox2->count() == kComItems + devices.size();
    for (qsizetype i = 0; same && i < devices.size(); ++i) {
        const int index = kComItems + static_cast<int>(i);
        same = ComboBox2->itemText(index) == devices[i].path + QLatin1Char(':') &&
               ComboBox2->itemData(index, Qt::ToolTipRole).toString() ==
                   devlink::DeviceToolTip(devices[i]);
    }
    if (same) return;
    // Removing the item shown would put another text in the field: the text (and the caret
    // of someone typing) stays as it was, and nothing is reopened.
    QLineEdit* edit = ComboBox2->lineEdit();
    const QString text = edit->text();
    const int caret = edit->cursorPosition();
    const QSignalBlocker block(ComboBox2);
    while (ComboBox2->count() > kComItems) ComboBox2->removeItem(kComItems);
    for (const devlink::DeviceInfo& d : devices) {
        ComboBox2->addItem(d.path + QLatin1Char(':'));
        ComboBox2->setItemData(ComboBox2->count() - 1, devlink::DeviceToolTip(d), Qt::ToolTipRole);
    }
    if (edit->text() != text) {
        edit->setText(text);
        edit->setCursorPosition(caret);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!client_->closing()) FormClose();
    event->accept();
}

void TForm1::FormClose() {
    if (client_->closing()) return;
    // The window goes at once; the link ends what runs (a transfer finishes: a half-sent
    // program would leave the board broken), then runs the closing as the board expects it.
    MenuItem1Click();
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    const editor::SelectorTexts texts{SelectorBytes(ComboBox2), SelectorBytes(ComboBox1)};
    Panel1->hide();
    hide();
    if (monitor_) monitor_->hide();
    if (analysis_) analysis_->hide();
    client_->Close(texts, settingsPath());
}

// ---------------------------------------------------------------------------------------
// Views and housekeeping

void TForm1::MenuItem1Click() {
    // Ends a running plot or poll at once, and drops a plot start that waits.
    client_->EndPlots();
    shownSerial_ = 0;
    measuring_->PlotDropped();
    recorder_->Stop();
    recorder_->PlotDropped();
    Panel1->hide();
    KeepKeysInView();
    SetPollOn(false);
    Timer1->start();
}

void TForm1::MenuItem2Click() {
    MenuItem1Click();
    Timer1->stop();
    for (QLabel* image : HelpImages()) image->hide();
    guide_->ShowHelpNote(false);
    Panel1->show();
    KeepKeysInView();
    client_->Purge();
    surface_.setDisplayScale(Panel1->devicePixelRatioF());
    bench::Raster(surface_);
    painter_.Forget();  // the cleared area shows no pass to export
    measuring_->Cleared();
    Panel1->update();
    Devices();
    SetPollOn(client_->state().open);
}

void TForm1::MenuItem3Click() {
    MenuItem1Click();
    MenuItem2Click();
    boardName_ = ComboBox1->currentText().toUtf8();
    const auto board = devlink::BoardFromName(boardName_);
    if (board) HelpImages()[static_cast<std::size_t>(*board)]->show();
    guide_->ShowHelpNote(!board, ComboBox1->currentText());
}

void TForm1::KeepKeysInView() {
    // The bench panel covers the editor's controls, which would still take Tab, Space and
    // Enter. Hidden while it is shown, they cannot be reached; the panel covers them, so
    // nothing the user sees changes. Only what this hid is shown again.
    if (Panel1->isHidden()) {
        for (const QPointer<QWidget>& control : hiddenUnderBench_)
            if (control) control->show();
        hiddenUnderBench_.clear();
        return;
    }
    for (QObject* child : centralWidget()->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control == nullptr || control == Panel1 || control->isHidden()) continue;
        const QList<QWidget*> inside = control->findChildren<QWidget*>();
        const bool takesKeys = control->focusPolicy() != Qt::NoFocus ||
                               std::any_of(inside.begin(), inside.end(), [](const QWidget* w) {
                                   return w->focusPolicy() != Qt::NoFocus;
                               });
        if (!takesKeys) continue;
        control->hide();
        hiddenUnderBench_ << control;
    }
}

void TForm1::Timer3Timer() {
    client_->Housekeeping(Timer2->isActive());
}

// ---------------------------------------------------------------------------------------
// Editor

void TForm1::SyncListBox() {
    const QScopedValueRollback<bool> quiet(syncingList_, true);
    listingModel_->Refresh();
    ListBox1->selectionModel()->setCurrentIndex(listingModel_->index(editor_.selected()),
                                                QItemSelectionModel::ClearAndSelect);
    if (editor_.scrollSerial() != scrollSerial_) {
        scrollSerial_ = editor_.scrollSerial();
        ListBox1->scrollToBottom();
    }
}

void TForm1::Button1Click(int tag) {
    const auto step = keeper_->Change();
    editor::ParamTexts texts = ParamTextsFromEdits();
    // What the press did stays done, also when it ends in an error: show it either way.
    const auto show = qScopeGuard([&] {
        ShowLabelTexts(texts);
        SyncListBox();
    });
    editor_.PressButton(tag, texts);
}

editor::ListingState TForm1::ListingStateNow() const {
    return editor::CaptureState(editor_, paramEdits_[5]->text().toUtf8(),
                                paramEdits_[6]->text().toUtf8(), files_.programFileName);
}

void TForm1::ApplyListingState(const editor::ListingState& state) {
    editor::RestoreListing(editor_, state);
    editor::ParamTexts texts;
    texts.edit[5] = state.edit5;
    texts.edit[6] = state.edit6;
    ShowLabelTexts(texts);
    files_.programFileName = state.programFileName;
    SyncListBox();
}

editor::ParamTexts TForm1::ParamTextsFromEdits() const {
    editor::ParamTexts texts;
    for (int i = 1; i <= 7; ++i)
        texts.edit[i] = paramEdits_[static_cast<std::size_t>(i)]->text().toUtf8();
    return texts;
}

void TForm1::ShowLabelTexts(const editor::ParamTexts& texts) {
    for (int i : {5, 6}) {
        QLineEdit* edit = paramEdits_[static_cast<std::size_t>(i)];
        if (edit->text().toUtf8() != texts.edit[i]) edit->setText(QString::fromUtf8(texts.edit[i]));
    }
}

void TForm1::ListBox1KeyDown(int key) {
    const auto step = keeper_->Change();
    const auto show = qScopeGuard([this] { SyncListBox(); });
    editor_.DeleteKey(key);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == ListBox1 && key->key() == Qt::Key_Delete) {
            const int before = static_cast<int>(editor_.lines().size());
            Guarded([this] { ListBox1KeyDown(kDeleteKey); });
            // A deletion is the listing's own; otherwise the list handles the key itself.
            if (static_cast<int>(editor_.lines().size()) != before) return true;
        }
        if (watched == Edit9 && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            Edit9KeyDown(kEnterKey);
            return true;
        }
    }
    // Context menus of the panel's children that have none of their own arrive here too.
    if (watched == Panel1 && event->type() == QEvent::ContextMenu) {
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        if (menu->reason() == QContextMenuEvent::Mouse && !bench::kPlotArea.contains(menu->pos()))
            return false;
        ShowPlotMenu(*menu);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::Button61Click() {
    const auto step = keeper_->Change();
    editor::ParamTexts texts = ParamTextsFromEdits();
    editor_.New(texts);
    ShowLabelTexts(texts);
    SyncListBox();
}

void TForm1::Button59Click() {
    const auto step = keeper_->Change();
    // A data file loads into the client's samples; nothing else touches them here.
    fileSamples_ = client_->Samples();
    const std::array<quint8, 256> before = fileSamples_;
    // A listing just loaded is its file's: it needs no recovery file.
    if (files_.Open(editor_, *dialogs_)) keeper_->MarkSaved();
    if (fileSamples_ != before) client_->SetSamples(fileSamples_);
    SyncListBox();
}

void TForm1::Button60Click() {
    fileSamples_ = client_->Samples();
    if (files_.Save(editor_, *dialogs_)) keeper_->MarkSaved();
}

void TForm1::OpenNamedFile(const QString& path) {
    // "Open" itself, with the name in place of the dialog's answer.
    NamedFileDialogs named(path, *dialogs_);
    const QScopedValueRollback<editor::UserDialogs*> rollback(dialogs_, &named);
    Guarded([this] { Button59Click(); });
}

bool TForm1::ConfirmRun(editor::TransferKind kind) {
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

void TForm1::Button62Click() {
    if (!ConfirmRun(editor::TransferKind::Run)) return;
    ProgramSent(editor::TransferKind::Run);
    TransferProgram(editor::TransferKind::Run);
}

void TForm1::Button63Click() {
    if (!ConfirmRun(editor::TransferKind::Eeprom)) return;
    ProgramSent(editor::TransferKind::Eeprom);
    TransferProgram(editor::TransferKind::Eeprom);
}

void TForm1::ProgramSent(editor::TransferKind kind) {
    // A program in the EEPROM starts by itself after a restart; one sent with "Run" does not.
    sentWithRun_ = kind == editor::TransferKind::Run;
    if (!mayHaveRestarted_) return;
    mayHaveRestarted_ = false;
    ShowPortState(false);
    if (LabelPlotStatus->text() == QString::fromLatin1(kRestartNote)) guide_->ShowPlotNote({});
}

void TForm1::TransferProgram(editor::TransferKind kind) {
    // The listing as it is now goes with the request; the window goes on working while the
    // link sends it, and the status line shows each word as it goes.
    const QList<QByteArray> lines = editor_.lines();
    // The status line is the transfer's until it ends: the terminal takes nothing meanwhile
    // (it starts again when the transfer is over).
    Timer1->stop();
    client_->Transfer(kind, lines, {portName_, boardName_});
}

void TForm1::OnTransferEnded(const std::optional<QString>& stalled,
                             const std::optional<QString>& stoppedBy) {
    if (stoppedBy) {
        ShowError(*stoppedBy);
        ResumeTerminal();
        return;
    }
    // A board that stopped reading: say how far the program got (not to a closing window).
    if (stalled && !client_->closing()) ShowError(*stalled);
    terminal_.TransferEnded();
    // The terminal is the editor's: when the user opened the bench meanwhile, what the board
    // prints is left to the bench's poll (the terminal takes up when the editor is back).
    if (Panel1->isHidden()) Timer1->start();
}

void TForm1::ResumeTerminal() {
    // As after a finished transfer: a program sent up to an unreadable line may run and
    // print, and the terminal is what shows it. In the bench the poll reads instead.
    terminal_.TransferEnded();
    if (Panel1->isHidden()) Timer1->start();
}

void TForm1::Button64Click() {
    client_->SendControl(devlink::Control::Stop);
}

void TForm1::Button65Click() {
    client_->SendControl(devlink::Control::Go);
    Timer1->start();
}

void TForm1::Timer1Timer() {
    const editor::Terminal::View view{[this] { return Edit8->text(); },
                                      [this](const QString& s) { Edit8->setText(s); },
                                      [this] { Edit8->end(false); }};
    terminal_.Tick(view);
}

void TForm1::Edit9KeyDown(int key) {
    if (key == kEnterKey) terminal_.SendNumber(Edit9->text().toUtf8());
}

void TForm1::Edit9Change() {
    if (const auto text = editor::Terminal::Edit9Changed(Edit9->text())) Edit8->setText(*text);
}

// ---------------------------------------------------------------------------------------
// Bench

void TForm1::Devices() {
    boardName_ = ComboBox1->currentText().toUtf8();
    const auto row = bench::ProfileFor(boardName_);
    if (!row) return;
    ScrollBar4->setMaximum(row->max4);
    ScrollBar4->setValue(row->pos4);
    ShowText(Label12, row->label12);
    ScrollBar3->setEnabled(row->enabled3);
    if (row->max3) ScrollBar3->setMaximum(*row->max3);
    if (row->pos3) ScrollBar3->setValue(*row->pos3);
    ShowText(Label11, row->label11);
}

void TForm1::ScrollBar3Change() {
    if (const auto action = bench::ScrollBar3Action(boardName_, ScrollBar3->value()))
        SendBarAction(*action, Label11);
}

void TForm1::ScrollBar4Change() {
    const auto action = bench::ScrollBar4Action(boardName_, ScrollBar4->value(), QLocale());
    if (action) SendBarAction(*action, Label12);
}

void TForm1::SendBarAction(const bench::BarAction& action, QLabel* label) {
    ShowText(label, action.label);
    client_->Bar(action);
}

void TForm1::ScrollBar1Change() {
    ShowText(Label9, bench::PwmLabel(1, ScrollBar1->value()));
    client_->Set(devlink::SetTarget::Pwm1, ScrollBar1->value());
}

void TForm1::ScrollBar2Change() {
    ShowText(Label10, bench::PwmLabel(2, ScrollBar2->value()));
    client_->Set(devlink::SetTarget::Pwm2, ScrollBar2->value());
}

void TForm1::Timer2Timer() {
    // While an error box is open the poll asks nothing: it would only bring the next box.
    if (!client_->state().open || errorBoxOpen_) return;
    client_->PollTick();
}

void TForm1::SetFromEntry(devlink::SetTarget target, QLineEdit* entry) {
    const QByteArray text = entry->text().toUtf8();
    const bench::SetText reading = bench::ReadSetText(text, true);
    // A number goes out as written, also one the board keeps reduced; text that is no
    // number sends nothing (it used to send 0). The tint says which.
    TintField(entry, reading.problem);
    // "0x" without hexadecimal keeps its error box.
    Guarded([&text] { devlink::ParseNumber(text); });
    if (!reading.value) return;
    client_->Set(target, *reading.value);
}

void TForm1::TintField(QLineEdit* field, const std::optional<QString>& problem) {
    QPalette palette;  // nothing of its own: the field's usual colours
    if (problem) palette.setColor(QPalette::Base, MarkTint());
    field->setPalette(palette);
    SetExplanation(field, problem ? *problem : ToolTipFor(field->objectName()));
}

bool TForm1::ReadTimeFields(bool pressed) {
    bool readable = true;
    for (const auto& [field, unit] : {std::pair{Edit21, "s"}, std::pair{Edit10, "s/div"}}) {
        const std::optional<QString> problem = bench::TimeFieldProblem(field->text(), pressed);
        TintField(field, problem);
        if (problem && pressed && readable) {
            QString why = *problem;
            why[0] = why[0].toLower();
            guide_->ShowPlotNote(QStringLiteral("In %1, %2").arg(QLatin1String(unit), why));
        }
        readable = readable && !problem;
    }
    if (readable) client_->SetTimeFields(Edit21->text(), Edit10->text());
    return readable;
}

void TForm1::SendWaveform(const std::optional<bench::Table>& table) {
    SetPollOn(false);
    client_->Table(table);
}

void TForm1::RepaintPanel(const QRect& rect) {
    if (!Panel1->isVisible()) return;
    // At a fractional scale a logical edge falls inside a display pixel, which the update
    // would leave out: one more logical pixel around keeps those columns from going stale.
    const qreal dpr = Panel1->devicePixelRatioF();
    Panel1->update(dpr == std::floor(dpr) ? rect : rect.adjusted(-1, -1, 1, 1));
}

void TForm1::RunPlot(bench::PlotMode mode) {
    // A time field that is no number used to run as 0 without a word.
    if (!ReadTimeFields(true)) return;
    const quint64 serial = ++plotSerial_;
    trigger_->PlotAsked(mode, Edit21->text(), Edit10->text());
    const bool asked = client_->Plot(mode, serial, trigger_->settings(), Label11->text());
    // From now on the area shows this plot's passes and no earlier one's. A help picture
    // over the area goes, so the plot is seen.
    if (asked) {
        shownSerial_ = serial;
        measuring_->PlotStarted();
        recorder_->PlotStarted(serial, mode);
        guide_->ShowPassNote({});
        for (QLabel* image : HelpImages()) image->hide();
        guide_->ShowHelpNote(false);
    }
}

void TForm1::ApplyPlot(quint64 serial, const bench::PlotBatch& batch) {
    if (serial != shownSerial_) {
        // A plot that was ended after the area moved on: only how it ended is news.
        for (const bench::PlotEvent& e : batch)
            if (e.kind == bench::PlotEvent::Kind::Status) guide_->ShowPlotStatus(e.status);
        return;
    }
    painter_.Apply(batch);
    measuring_->Drawn();
    const QRect dirty = surface_.TakeDirty();
    if (!dirty.isEmpty()) RepaintPanel(dirty);
}

// ---------------------------------------------------------------------------------------
// Export

void TForm1::ShowPlotMenu(const QContextMenuEvent& event) {
    ActionSaveData->setEnabled(measuring_->shown().mode().has_value());
    measuring_->MenuOpening();
    trigger_->MenuOpening();
    // From the keyboard the menu opens at the plot area's corner.
    const QPoint at = event.reason() == QContextMenuEvent::Mouse
                          ? event.globalPos()
                          : Panel1->mapToGlobal(bench::kPlotArea.topLeft() + QPoint(16, 16));
    PlotMenu->popup(at);
}

void TForm1::ShowTerminalMenu(const QPoint& at) {
    QMenu* menu = Edit8->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("TerminalMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(ActionMonitor);
    menu->popup(Edit8->mapToGlobal(at));
}

void TForm1::ShowMonitor() {
    // Tests answer its save dialog as they answer the window's.
    if (!monitor_)
        monitor_ = new MonitorWindow(monitorLog_, ownDialogs_ ? nullptr : dialogs_, this);
    monitor_->show();
    monitor_->raise();
    monitor_->activateWindow();
}

void TForm1::ShowAnalysis() {
    if (!analysis_) {
        analysis_ =
            new AnalysisWindow(measuring_->history(), ownDialogs_ ? nullptr : dialogs_, this);
        connect(measuring_, &PlotMeasuring::PassKept, analysis_, &AnalysisWindow::HistoryChanged);
        WireAnalysis();
    }
    const bench::PlotHistory& history = measuring_->history();
    const bench::PlotHistory::Entry* shown = history.shown();
    std::uint64_t serial = 0;
    if (shown != nullptr)
        serial = shown->serial;
    else if (history.size() > 0)
        serial = history.at(history.size() - 1).serial;
    analysis_->SelectPass(serial);
    analysis_->show();
    analysis_->raise();
    analysis_->activateWindow();
}

AnalysisWindow* TForm1::analysisWindow() const {
    return analysis_;
}

void TForm1::SavePicture() {
    // What the area shows when the user asks, also while a plot goes on under the dialog.
    const QImage picture = bench::PlotAreaPicture(surface_);
    if (!dialogs_->RunSaveDialog(pictureDialog_)) return;
    pictureDialog_.fileName = WithSuffix(pictureDialog_.fileName, "png");
    const editor::SaveResult result =
        editor::SaveFileSafely(pictureDialog_.fileName, bench::PngBytes(picture));
    if (!result.ok) dialogs_->ShowErrorWithReason(result.error, result.reason);
}

void TForm1::CopyPicture() {
    QGuiApplication::clipboard()->setImage(bench::PlotAreaPicture(surface_));
}

void TForm1::SaveData() {
    if (!measuring_->shown().mode()) return;
    const QByteArray csv = bench::CsvText(measuring_->shown());
    if (!dialogs_->RunSaveDialog(dataDialog_)) return;
    dataDialog_.fileName = WithSuffix(dataDialog_.fileName, "csv");
    const editor::SaveResult result = editor::SaveFileSafely(dataDialog_.fileName, csv);
    if (!result.ok) dialogs_->ShowErrorWithReason(result.error, result.reason);
}

}  // namespace app
