#include "app/form1.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "app/analysiswindow.h"
#include "app/benchmemory.h"
#include "app/dialogs.h"
#include "app/errorbox.h"
#include "app/fieldlook.h"
#include "app/guide.h"
#include "app/placement.h"
#include "app/plotrecorder.h"
#include "assets/helppictures.h"
#include "bench/plotexport.h"
#include "editor/settings.h"
#include "link/serialport.h"
#include "ui_form1.h"

namespace app {

namespace {

constexpr int kDeleteKey = 46;
constexpr int kEnterKey = 13;

}  // namespace

TForm1::TForm1(editor::UserDialogs* dialogs, QString settingsDir, devlink::BackendFactory ports,
               std::unique_ptr<devlink::DeviceSource> devices, devlink::LinkTuning tuning)
    : dialogs_(dialogs),
      settingsDir_(std::move(settingsDir)),
      client_(std::make_unique<devlink::LinkClient>(std::move(ports), std::move(tuning))),
      terminal_(client_->terminalPort()),
      painter_(surface_),
      portWatch_(std::make_unique<devlink::PortWatch>(
          devices ? std::move(devices)
                  : devlink::MakeSystemDeviceSource(client_->deviceFolder()))) {
    if (dialogs_ == nullptr) {
        ownDialogs_ = std::make_unique<WidgetDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    errors_ = std::make_unique<ErrorBox>(*dialogs_);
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
    plot_->Connect();
    ConnectClient();
    portWatch_->SetListChangedHandler([this] { port_->ShowDeviceItems(); });
    portWatch_->SetReturnHandler([this](const QString& path) { port_->OnDeviceBack(path); });
    FormCreate();
    keeper_ = std::make_unique<ListingKeeper>(
        ListingKeeper::Hooks{
            [this] { return editorView_->ListingStateNow(); },
            [this](const editor::ListingState& s) { editorView_->ApplyListingState(s); }},
        settingsDir_.isEmpty() ? DefaultRecoveryFolder()
                               : QDir(settingsDir_).filePath(QStringLiteral("recovery")),
        ListBox1->parentWidget(), Panel1);
    editorView_->SetKeeper(*keeper_);
    keeper_->OfferRecovery();
}

TForm1::~TForm1() {
    // The analysis window reads the kept passes, which go with the plot panel.
    plot_->DeleteAnalysis();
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

// The parts of the window, each with the controls of its area. "Trigger..." keeps the
// bench's memory in the settings folder a test gives, else the user's configuration folder.
void TForm1::MakeParts() {
    const FormParts parts{*this, *this, *client_, *errors_, guide_, Timer1, Timer2};
    const bool own = ownDialogs_ != nullptr;
    port_ = std::make_unique<PortPresenter>(parts, *portWatch_);
    bench_ = std::make_unique<BenchControls>(parts, *port_);
    editorView_ =
        std::make_unique<EditorView>(parts, editor_, terminal_, dialogs_, own, *port_, monitorLog_);
    plot_ = std::make_unique<PlotController>(
        parts, surface_, painter_, dialogs_, own, *bench_, *editorView_, editor_,
        settingsDir_.isEmpty() ? BenchMemory::DefaultPath()
                               : QDir(settingsDir_).filePath(QStringLiteral("bench.ini")));
}

void TForm1::ConnectClient() {
    devlink::LinkNews* c = &client_->news();
    connect(c, &devlink::LinkNews::portStateChanged, this,
            [this](const devlink::PortState& state) { port_->OnPortState(state); });
    connect(c, &devlink::LinkNews::pollReading, this,
            [this](int label, const QString& text) { bench_->ShowPollReading(label, text); });
    connect(c, &devlink::LinkNews::unaskedOutput, this,
            [this](quint32 dropped) { port_->ShowUnasked(dropped); });
    connect(c, &devlink::LinkNews::plotBatch, this,
            [this](quint64 serial, const bench::PlotBatch& b) { plot_->ApplyPlot(serial, b); });
    // All batches of the plot recorded, whatever the area shows.
    connect(c, &devlink::LinkNews::plotBatch, &recorder(), &PlotRecorder::Batch);
    connect(c, &devlink::LinkNews::boardHint, this, [this](bool on) { guide_->ShowBoardHint(on); });
    connect(c, &devlink::LinkNews::error, this,
            [this](const QString& message) { errors_->Show(message); });
    connect(c, &devlink::LinkNews::transferText, this, [this](const QString& text, bool append) {
        Edit8->setText(append ? Edit8->text() + text : text);
    });
    connect(c, &devlink::LinkNews::transferEnded, this,
            [this](const std::optional<QString>& stalled, const std::optional<QString>& by) {
                editorView_->OnTransferEnded(stalled, by);
            });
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

QString TForm1::settingsPath() const {
    const QString dir = settingsDir_.isEmpty() ? QDir::currentPath() : settingsDir_;
    return QDir(dir).filePath(QString::fromLatin1(editor::kSettingsFileName));
}

AnalysisWindow* TForm1::analysisWindow() const {
    return plot_->analysisWindow();
}

PlotRecorder& TForm1::recorder() {
    return plot_->recording().recorder();
}

PlotMeasuring& TForm1::measuring() {
    return plot_->measuring();
}

void TForm1::OpenNamedFile(const QString& path) {
    editorView_->OpenNamedFile(path);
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

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(2000);

    MakeParts();
    BuildEditorView(client);
    BuildBenchView();

    move(kDesignPosition);
    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
}

void TForm1::BuildEditorView(QWidget* client) {
    editorView_->Build(client);
    port_->BuildSelectors();
    Edit9->installEventFilter(this);
}

void TForm1::BuildBenchView() {
    plot_->BuildPlotArea();
    // The bench's labels, each as wide as its design text.
    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9,
                          Label10, Label11, Label12, Label13, Label14})
        ShowText(label, label->text());
    plot_->BuildPlotMenu();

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
    ErrorBox& errors = *errors_;
    connect(MenuItem1, &QAction::triggered, this,
            [this, &errors] { errors.Guard([this] { MenuItem1Click(); }); });
    connect(MenuItem2, &QAction::triggered, this,
            [this, &errors] { errors.Guard([this] { MenuItem2Click(); }); });
    connect(MenuItem3, &QAction::triggered, this,
            [this, &errors] { errors.Guard([this] { MenuItem3Click(); }); });
    connect(Timer1, &QTimer::timeout, this,
            [this, &errors] { errors.Guard([this] { editorView_->Timer1Timer(); }); });
    connect(Timer2, &QTimer::timeout, this,
            [this, &errors] { errors.Guard([this] { bench_->Timer2Timer(); }); });
    connect(Timer3, &QTimer::timeout, this,
            [this, &errors] { errors.Guard([this] { Timer3Timer(); }); });
    editorView_->Connect();
    plot_->ConnectTimeFields();
    port_->Connect();
    bench_->Connect();
    plot_->ConnectModeButtons();
}

// ---------------------------------------------------------------------------------------
// Start-up and shutdown

void TForm1::FormCreate() {
    port_->ReadSettings(settingsPath());
    editorView_->ResetListing();
    port_->Start();
    port_->Devices();
    Timer3->start();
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
    const editor::SelectorTexts texts = port_->SelectorTexts();
    Panel1->hide();
    hide();
    editorView_->HideMonitor();
    plot_->HideAnalysis();
    client_->Close(texts, settingsPath());
}

// ---------------------------------------------------------------------------------------
// Views and housekeeping

void TForm1::MenuItem1Click() {
    // Ends a running plot or poll at once, and drops a plot start that waits.
    plot_->Drop();
    Panel1->hide();
    KeepKeysInView();
    bench_->SetPollOn(false);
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
    plot_->Clear();
    port_->Devices();
    bench_->SetPollOn(client_->state().open);
}

void TForm1::MenuItem3Click() {
    MenuItem1Click();
    MenuItem2Click();
    port_->SetBoardName(ComboBox1->currentText().toUtf8());
    const auto board = devlink::BoardFromName(port_->boardName());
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

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == ListBox1 && key->key() == Qt::Key_Delete) {
            const int before = static_cast<int>(editor_.lines().size());
            errors_->Guard([this] { editorView_->ListBox1KeyDown(kDeleteKey); });
            // A deletion is the listing's own; otherwise the list handles the key itself.
            if (static_cast<int>(editor_.lines().size()) != before) return true;
        }
        if (watched == Edit9 && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            editorView_->Edit9KeyDown(kEnterKey);
            return true;
        }
    }
    // Context menus of the panel's children that have none of their own arrive here too.
    if (watched == Panel1 && event->type() == QEvent::ContextMenu) {
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        if (menu->reason() == QContextMenuEvent::Mouse && !bench::kPlotArea.contains(menu->pos()))
            return false;
        plot_->ShowPlotMenu(*menu);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace app
