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
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/dialogs.h"
#include "app/guide.h"
#include "app/monitorwindow.h"
#include "app/tooltips.h"
#include "assets/helppictures.h"
#include "bench/plotexport.h"
#include "bench/profiles.h"
#include "bench/scales.h"
#include "editor/files.h"
#include "editor/instructiontable.h"
#include "editor/listingcheck.h"
#include "editor/numbers.h"
#include "editor/settings.h"
#include "editor/transfer.h"
#include "link/porterror.h"
#include "link/serialport.h"

namespace app {

namespace {

constexpr int kClientWidth = 721;
constexpr int kClientHeight = 514;
constexpr int kDeleteKey = 46;
constexpr int kEnterKey = 13;
constexpr int kLabelHeight = 15;
constexpr int kComItems = 15;

// An exported file named without an extension gets the one of its kind, so that a
// spreadsheet or an image viewer knows it.
QString WithSuffix(const QString& name, const char* suffix) {
    if (!QFileInfo(name).suffix().isEmpty()) return name;
    return name + QLatin1Char('.') + QLatin1String(suffix);
}

template <typename W>
W* Place(W* widget, const char* name, int x, int y, int w, int h) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int x, int y,
                        int w, int h) {
    return Place(new QPushButton(caption, parent), name, x, y, w, h);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                    int h = 23) {
    return Place(new QLineEdit(text, parent), name, x, y, w, h);
}

// A label is as wide as its text and one column more, so the last glyph's edge is never
// cut; its left and top stay where the design puts them.
void ShowText(QLabel* label, const QString& text) {
    label->setText(text);
    const QSize hint = label->sizeHint();
    label->resize(hint.width() + 1, std::max(kLabelHeight, hint.height()));
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = Place(new QLabel(parent), name, x, y, 0, kLabelHeight);
    ShowText(label, text);
    return label;
}

QScrollBar* MakeBar(QWidget* parent, const char* name, int x, int y, int w, int max, int pos,
                    int largeStep) {
    auto* bar = Place(new QScrollBar(Qt::Horizontal, parent), name, x, y, w, 17);
    bar->setRange(0, max);
    bar->setValue(pos);
    bar->setSingleStep(1);
    bar->setPageStep(largeStep);
    return bar;
}

void WhiteBackground(QWidget* w) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
}

// A group whose inside keeps its background colour. The style would shade the inside of
// its frame, so the style draws only the caption, and the frame is a plain line where the
// style puts its own, a little below the caption.
class PlainFrameGroupBox final : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        const QRect caption =
            style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
        option.subControls &= ~QStyle::SC_GroupBoxFrame;
        painter.drawComplexControl(QStyle::CC_GroupBox, option);
        const int top = caption.bottom() + 3;
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(0, top, width() - 1, height() - 1 - top);
    }
};

}  // namespace

TForm1::TForm1(editor::UserDialogs* dialogs, QString settingsDir, devlink::BackendFactory ports,
               std::unique_ptr<devlink::DeviceSource> devices)
    : dialogs_(dialogs),
      settingsDir_(std::move(settingsDir)),
      session_(std::make_unique<devlink::LinkSession>(std::move(ports))),
      terminal_(session_->link(),
                [this](std::function<void(devlink::BoardLink&)> fn) {
                    OnLink(devlink::Request::Call, std::move(fn));
                }),
      files_(fileSamples_),
      poller_(session_->link()),
      painter_(surface_),
      portWatch_(std::make_unique<devlink::PortWatch>(
          devices ? std::move(devices)
                  : devlink::MakeSystemDeviceSource(session_->link().deviceFolder))),
      pictureDialog_{QStringLiteral("PNG picture|*.png"), 1, {}},
      dataDialog_{QStringLiteral("CSV data|*.csv"), 1, {}} {
    if (dialogs_ == nullptr) {
        ownDialogs_ = std::make_unique<WidgetDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    setObjectName(QStringLiteral("Form1"));
    BuildDesign();
    ConnectHandlers();
    guide_ = std::make_unique<Guide>(this, link());
    surface_.setDisplayScale(devicePixelRatioF());
    // Purges before a poll tell whether the board's program disturbs it (on the link's
    // thread: the answer comes back to this one).
    poller_.SetPurgeObserver(
        [this](quint32 dropped) { OnWindow([this, dropped] { ShowUnasked(dropped); }); });
    measuring_ = new PlotMeasuring(
        Panel1, surface_, painter_,
        {[this] { return session_->EndPlots(); },
         [this](const bench::PlotStatus& status) { guide_->ShowPlotStatus(status); },
         [this] {
             surface_.TakeDirty();
             Panel1->update();
         }});
    measuring_->AddTo(PlotMenu);
    Panel1->SetReferenceSource([this] { return Label[11]->text(); });
    painter_.SetStatusObserver(
        [this](const bench::PlotStatus& status) { measuring_->Status(status); });
    painter_.SetPassEndObserver(
        [this](const bench::PlotRecord& record, int pass) { measuring_->PassEnded(record, pass); });
    painter_.SetPassObserver([this] {
        Timer1->stop();
        SetPollOn(false);
        measuring_->PassBegan();
    });
    // The monitor keeps what the board prints from the start, whether it is open or not.
    link().SetMonitorTap([log = monitorLog_](QByteArrayView bytes) {
        log->Append(bytes, QDateTime::currentMSecsSinceEpoch());
    });
    link().SetStateObserver([this](const devlink::PortState& state) {
        OnWindow([this, state] { OnPortState(state); });
    });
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
    for (int tag = 0; tag < editor::kInstructionRows; ++tag)
        keeper_->WatchUndoKeys(Button[tag + 1]);
    keeper_->OfferRecovery();
}

TForm1::~TForm1() {
    portWatch_->SetListChangedHandler({});
    portWatch_->SetReturnHandler({});
    // The link's thread ends first (after a closing that was asked for has run to its end),
    // so nothing it announces arrives at a window half gone.
    session_.reset();
}

void TForm1::OnLink(devlink::Request kind, devlink::LinkSession::Action action) {
    session_->Post(kind, std::move(action));
}

void TForm1::OnWindow(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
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
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    BuildEditorView(client);
    BuildBenchView(client);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(2000);

    move(572, 237);
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

void TForm1::BuildEditorView(QWidget* client) {
    ListBox1 = Place(new QListWidget(client), "ListBox1", 13, 11, 179, 411);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->installEventFilter(this);

    for (const editor::GridCell& cell : editor::InstructionGrid()) {
        const QRect r = editor::GridCellGeometry(cell);
        const QString caption = QString::fromUtf8(cell.caption);
        if (cell.tag < 0) {
            const int n = QString::fromLatin1(cell.objectName).mid(4).toInt();
            Edit[n] =
                MakeEdit(client, cell.objectName, caption, r.x(), r.y(), r.width(), r.height());
        } else {
            auto* b =
                MakeButton(client, cell.objectName, caption, r.x(), r.y(), r.width(), r.height());
            b->setProperty("Tag", cell.tag);
            Button[cell.tag + 1] = b;
        }
    }

    ComboBox1 = Place(new QComboBox(client), "ComboBox1", 14, 442, 69, 23);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    for (const char* board : devlink::kBoardNames) ComboBox1->addItem(QString::fromLatin1(board));
    ComboBox2 = Place(new QComboBox(client), "ComboBox2", 98, 442, 70, 23);
    ComboBox2->setEditable(true);
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    for (int i = 1; i <= kComItems; ++i) ComboBox2->addItem(QStringLiteral("COM%1:").arg(i));
    // Devices present on this machine follow the fifteen COM names, and follow the system.
    ShowDeviceItems();
    // Both texts are used exactly as typed: completion would open (and save) a port or board
    // the user did not type, and its case-blind match would correct "pico" to "Pico".
    ComboBox1->setCompleter(nullptr);
    ComboBox2->setCompleter(nullptr);
    ComboBox1->setCurrentText(QString::fromLatin1(devlink::kBoardNames[0]));
    ComboBox2->setCurrentText(QStringLiteral("COM4:"));

    Button[59] = MakeButton(client, "Button59", QStringLiteral("Open"), 206, 442, 50, 26);
    Button[60] = MakeButton(client, "Button60", QStringLiteral("Save"), 275, 442, 58, 26);
    Button[61] = MakeButton(client, "Button61", QStringLiteral("New"), 352, 442, 57, 26);
    Button[62] = MakeButton(client, "Button62", QStringLiteral("Run"), 429, 442, 57, 26);
    Button[63] = MakeButton(client, "Button63", QStringLiteral("EEPROM"), 506, 442, 57, 26);
    Button[64] = MakeButton(client, "Button64", QStringLiteral("Stop"), 576, 442, 57, 26);
    Button[65] = MakeButton(client, "Button65", QStringLiteral("Go"), 650, 442, 57, 26);
    Edit[9] = MakeEdit(client, "Edit9", QStringLiteral("0"), 17, 477, 66);
    Edit[9]->installEventFilter(this);
    Edit[8] = MakeEdit(client, "Edit8", QString(), 98, 477, 610);
}

void TForm1::BuildBenchView(QWidget* client) {
    Panel1 = Place(new PlotPanel(&surface_, client), "Panel1", 0, 0, 722, 509);
    WhiteBackground(Panel1);
    Panel1->hide();
    // The frame is drawn into the plot image; Shape1 only marks its place.
    Shape1 = Place(new QWidget(Panel1), "Shape1", 8, 8, 706, 288);
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface_.setPen(Qt::black, 1);
    surface_.setFill(Qt::white);
    surface_.Rectangle(8, 8, 714, 296);

    Button[66] = MakeButton(Panel1, "Button66", QStringLiteral("Plotter"), 12, 304, 58, 26);
    Button[67] = MakeButton(Panel1, "Button67", QStringLiteral("Plotter2"), 77, 304, 58, 26);
    Button[68] = MakeButton(Panel1, "Button68", QStringLiteral("XY"), 141, 304, 58, 26);
    Button[69] = MakeButton(Panel1, "Button69", QStringLiteral("Bit 0...7"), 205, 304, 57, 26);
    Edit[21] = MakeEdit(Panel1, "Edit21", QStringLiteral("1"), 269, 304, 26);
    Label[13] = MakeLabel(Panel1, "Label13", QStringLiteral("s"), 301, 307);
    Button[70] = MakeButton(Panel1, "Button70", QStringLiteral("AD0"), 320, 304, 57, 26);
    Button[71] = MakeButton(Panel1, "Button71", QStringLiteral("AD1"), 384, 304, 56, 26);
    Button[72] = MakeButton(Panel1, "Button72", QStringLiteral("AD0/1"), 448, 304, 56, 26);
    Button[73] = MakeButton(Panel1, "Button73", QStringLiteral("AD0/1/2"), 512, 304, 58, 26);
    Button[74] = MakeButton(Panel1, "Button74", QStringLiteral("Port 0...7"), 576, 304, 57, 26);
    Edit[10] = MakeEdit(Panel1, "Edit10", QStringLiteral("0,2"), 640, 304, 32);
    Label[14] = MakeLabel(Panel1, "Label14", QStringLiteral("s/div"), 678, 307);

    GroupBox1 = Place(new PlainFrameGroupBox(QStringLiteral("In/Out"), Panel1), "GroupBox1", 8, 337,
                      706, 173);
    WhiteBackground(GroupBox1);
    // The group's client area starts below its caption; the design's left,top of every
    // control in the group are client coordinates, so they are placed in it unchanged.
    auto* g = Place(new QWidget(GroupBox1), "GroupBox1Client", 2, 15, 702, 156);

    const struct {
        int n;
        const char* text;
        int x;
    } labels[] = {{1, "A=", 13},     {2, "B=", 83},    {3, "C=", 160},   {4, "D=", 237},
                  {5, "Pin= ", 326}, {6, "AD0=", 397}, {7, "AD1=", 467}, {8, "AD2=", 538}};
    for (const auto& l : labels) {
        Label[l.n] = MakeLabel(g, qPrintable(QStringLiteral("Label%1").arg(l.n)),
                               QString::fromLatin1(l.text), l.x, 6);
    }
    Button[75] = MakeButton(g, "Button75", QStringLiteral("On"), 608, 6, 47, 25);
    Button[76] = MakeButton(g, "Button76", QStringLiteral("Off"), 659, 6, 40, 25);

    const struct {
        int button;
        const char* caption;
        int bx;
        int bw;
        int edit;
        int ex;
        int ew;
        int y;
        const char* text;
    } sets[] = {
        {77, "A=", 6, 24, 11, 32, 46, 35, "0"},
        {78, "B=", 83, 24, 12, 109, 46, 35, "0"},
        {79, "C=", 160, 20, 13, 181, 51, 35, "0"},
        {80, "D=", 237, 24, 14, 262, 52, 35, "0"},
        {86, "Pout=", 6, 37, 15, 45, 72, 77, "0"},
        {87, "Pdir=", 122, 36, 16, 160, 67, 77, "255"},
        {88, "Pullup=", 232, 67, 17, 301, 53, 77, "0"},
        {89, "Pulldown=", 358, 62, 18, 422, 56, 77, "0"},
        {90, "PWM1", 482, 47, 19, 531, 60, 77, "0"},
        {91, "PWM2", 595, 49, 20, 646, 52, 77, "0"},
    };
    for (const auto& s : sets) {
        Button[s.button] = MakeButton(g, qPrintable(QStringLiteral("Button%1").arg(s.button)),
                                      QString::fromLatin1(s.caption), s.bx, s.y, s.bw, 25);
        Edit[s.edit] = MakeEdit(g, qPrintable(QStringLiteral("Edit%1").arg(s.edit)),
                                QString::fromLatin1(s.text), s.ex, s.y, s.ew);
    }
    Button[92] = MakeButton(g, "Button92", QStringLiteral("[Dat]"), 346, 36, 54, 22);
    Button[83] = MakeButton(g, "Button83", QStringLiteral("[Sin]"), 410, 35, 53, 22);
    Button[84] = MakeButton(g, "Button84", QStringLiteral("[Rect]"), 474, 35, 53, 23);
    Button[85] = MakeButton(g, "Button85", QStringLiteral("[Tri]"), 538, 35, 51, 22);
    Button[81] = MakeButton(g, "Button81", QStringLiteral("Stop"), 607, 35, 46, 25);
    Button[82] = MakeButton(g, "Button82", QStringLiteral("Go"), 659, 35, 40, 25);

    ScrollBar[1] = MakeBar(g, "ScrollBar1", 6, 115, 126, 255, 0, 16);
    Label[9] = MakeLabel(g, "Label9", QStringLiteral("PWM1="), 134, 115);
    ScrollBar[2] = MakeBar(g, "ScrollBar2", 205, 115, 129, 255, 0, 16);
    Label[10] = MakeLabel(g, "Label10", QStringLiteral("PWM2="), 336, 115);
    ScrollBar[3] = MakeBar(g, "ScrollBar3", 410, 115, 95, 5, 2, 1);
    Label[11] = MakeLabel(g, "Label11", QStringLiteral("3.3V"), 506, 115);
    ScrollBar[4] = MakeBar(g, "ScrollBar4", 557, 115, 94, 10, 0, 1);
    Label[12] = MakeLabel(g, "Label12", QStringLiteral("1 kHz"), 655, 115);
    // The port state where the bench user looks: the status line lies under the panel.
    LabelLink = Place(new QLabel(g), "LabelLink", 6, 137, 108, kLabelHeight);

    // The plot area's context menu (right click, or the Menu key in the bench).
    Panel1->setFocusPolicy(Qt::ClickFocus);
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

    // One help picture per board, Image1 to Image4 in the order of the boards.
    const struct {
        int n;
        int x, y, w, h;
    } images[] = {
        {1, 19, 13, 690, 275}, {2, 8, 12, 692, 276}, {3, 12, 13, 697, 282}, {4, 16, 12, 697, 282}};
    for (const auto& im : images) {
        const char* board = devlink::kBoardNames[static_cast<std::size_t>(im.n - 1)];
        auto* label = Place(new QLabel(Panel1), qPrintable(QStringLiteral("Image%1").arg(im.n)),
                            im.x, im.y, im.w, im.h);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (const auto* pic = morvane::assets::helpPictureFor(QString::fromLatin1(board))) {
            label->setPixmap(
                QPixmap(QString::fromUtf8(pic->resource.data(), qsizetype(pic->resource.size()))));
        }
        label->hide();
        Image[im.n] = label;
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
    Edit[8]->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Edit[8], &QWidget::customContextMenuRequested, this, &TForm1::ShowTerminalMenu);

    for (int tag = 0; tag < editor::kInstructionRows; ++tag) {
        connect(Button[tag + 1], &QPushButton::clicked, this,
                [this, tag] { Guarded([this, tag] { Button1Click(tag); }); });
    }
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) editor_.setSelected(row);
    });
    const std::pair<int, void (TForm1::*)()> buttons[] = {
        {59, &TForm1::Button59Click}, {60, &TForm1::Button60Click}, {61, &TForm1::Button61Click},
        {62, &TForm1::Button62Click}, {63, &TForm1::Button63Click}, {64, &TForm1::Button64Click},
        {65, &TForm1::Button65Click},
    };
    for (const auto& [n, handler] : buttons) {
        connect(Button[n], &QPushButton::clicked, this,
                [this, h = handler] { Guarded([this, h] { (this->*h)(); }); });
    }
    connect(Edit[9], &QLineEdit::textChanged, this, [this] { Edit9Change(); });
    // A plot reads the time fields at every pass, on the link's thread.
    for (QLineEdit* field : {Edit[10], Edit[21]}) {
        connect(field, &QLineEdit::textChanged, this,
                [this] { plotFields_.Set(Edit[21]->text(), Edit[10]->text()); });
    }
    plotFields_.Set(Edit[21]->text(), Edit[10]->text());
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

    // Bench.
    connect(Button[75], &QPushButton::clicked, this, [this] { SetPollOn(true); });
    connect(Button[76], &QPushButton::clicked, this, [this] { SetPollOn(false); });
    for (const bench::SetButton& set : bench::kSetButtons) {
        QLineEdit* entry = Edit[set.edit];
        const char letter = set.letter;
        connect(Button[set.button], &QPushButton::clicked, this,
                [this, letter, entry] { SetFromEntry(letter, entry); });
    }
    connect(Button[81], &QPushButton::clicked, this, [this] {
        OnLink(devlink::Request::Command, [](devlink::BoardLink& l) { l.SendControl('I'); });
    });
    connect(Button[82], &QPushButton::clicked, this, [this] {
        OnLink(devlink::Request::Command, [](devlink::BoardLink& l) { l.SendControl('J'); });
    });
    connect(Button[83], &QPushButton::clicked, this,
            [this] { SendWaveform([](devlink::BoardLink&) { return bench::SineTable(); }); });
    connect(Button[84], &QPushButton::clicked, this,
            [this] { SendWaveform([](devlink::BoardLink&) { return bench::RectTable(); }); });
    connect(Button[85], &QPushButton::clicked, this,
            [this] { SendWaveform([](devlink::BoardLink&) { return bench::TriTable(); }); });
    // "[Dat]" sends the samples as they are when its turn comes on the link.
    connect(Button[92], &QPushButton::clicked, this,
            [this] { SendWaveform([](devlink::BoardLink& l) { return l.Samples(); }); });
    connect(ScrollBar[1], &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    connect(ScrollBar[2], &QScrollBar::valueChanged, this, [this] { ScrollBar2Change(); });
    connect(ScrollBar[3], &QScrollBar::valueChanged, this, [this] { ScrollBar3Change(); });
    connect(ScrollBar[4], &QScrollBar::valueChanged, this, [this] { ScrollBar4Change(); });

    const std::pair<int, bench::PlotMode> modes[] = {
        {66, bench::PlotMode::Plotter}, {67, bench::PlotMode::Plotter2},
        {68, bench::PlotMode::XY},      {69, bench::PlotMode::Bits},
        {70, bench::PlotMode::AD0},     {71, bench::PlotMode::AD1},
        {72, bench::PlotMode::AD01},    {73, bench::PlotMode::AD012},
        {74, bench::PlotMode::Port},
    };
    for (const auto& [n, mode] : modes) {
        connect(Button[n], &QPushButton::clicked, this, [this, m = mode] { RunPlot(m); });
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
    dialogs_->ShowError(message);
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
    link().StartClock();
    boardName_ = SelectorBytes(ComboBox1);
    // The first opening is waited for: the window shows its outcome from the start.
    const QByteArray port = portName_;
    const QByteArray board = boardName_;
    session_->Call([port, board](devlink::BoardLink& l) {
        l.portName = port;
        l.boardName = board;
        l.portSettings = port + devlink::kLineSettings;
        l.ReopenPort();
        l.SetQueueSizes(512);
    });
    OnPortState(link().State());
    Devices();
    Timer3->start();
}

QByteArray TForm1::SelectorBytes(const QComboBox* selector) const {
    return (selector == ComboBox2 ? portRead_ : boardRead_).BytesOf(selector->currentText());
}

void TForm1::ReopenFromSelectors() {
    portName_ = SelectorBytes(ComboBox2);
    boardName_ = SelectorBytes(ComboBox1);
    OnLink(devlink::Request::Reopen, [port = portName_, board = boardName_](devlink::BoardLink& l) {
        l.portName = port;
        l.boardName = board;
        l.portSettings = port + devlink::kLineSettings;
        l.ReopenPort();
    });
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
    using Cause = devlink::PortState::Cause;
    // A transfer shows its own words in the status line; the other openings and a loss
    // show the port's state there.
    if (state.cause != Cause::Closed) {
        unasked_.Reset();
        guide_->PortState(state.open);
    }
    ShowPortState(state.cause == Cause::Opened || state.cause == Cause::Lost);
    if (state.cause == Cause::Lost) {
        // A poll that is on stays on: its ticks do nothing while the port is away and read
        // the board again once it is back. A plot is not taken up again.
        portWatch_->Lost();
    } else if (state.cause == Cause::Opened || state.cause == Cause::OpenedForTransfer) {
        const QString path = devlink::PortDevicePath(state.portName, link().deviceFolder);
        portWatch_->Opened(QString::fromUtf8(state.portName), path, state.open);
    }
}

void TForm1::ShowPortState(bool statusLine) {
    const devlink::PortState& state = portState_;
    const QString problem = devlink::PortProblemText(state, devlink::Audience::Window);
    if (statusLine) {
        // The status text stays exactly as users know it; the reason goes in its tooltip.
        Edit[8]->setText(state.open ? QStringLiteral("COM open") : QStringLiteral("COM error"));
        Edit[8]->setToolTip(problem.isEmpty() ? ToolTipFor(QStringLiteral("Edit8")) : problem);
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
    if (session_->closing()) return;
    const QString now =
        devlink::PortDevicePath(ComboBox2->currentText().toUtf8(), link().deviceFolder);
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
    if (!session_->closing()) FormClose();
    event->accept();
}

void TForm1::FormClose() {
    if (session_->closing()) return;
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
    const QString path = settingsPath();
    session_->Close(
        [texts, path](devlink::BoardLink& l) {
            l.WaitMs(100);
            l.SetPlotStop(true);
            l.WaitMs(100);
            l.portName = texts.port;
            l.boardName = texts.board;
            // A failed write is not shown: the window is closing, and the old file stays
            // intact.
            editor::WriteSettingsFile(path, texts, nullptr);
            l.ClosingBurst();
        },
        [this] {
            OnWindow([this] {
                linkClosed_ = true;
                emit closingDone();
            });
        });
}

// ---------------------------------------------------------------------------------------
// Views and housekeeping

void TForm1::MenuItem1Click() {
    // Ends a running plot or poll at once, and drops a plot start that waits.
    session_->EndPlots();
    shownSerial_ = 0;
    measuring_->PlotDropped();
    Panel1->hide();
    KeepKeysInView();
    SetPollOn(false);
    Timer1->start();
}

void TForm1::MenuItem2Click() {
    MenuItem1Click();
    Timer1->stop();
    for (int i = 1; i <= 4; ++i) Image[i]->hide();
    guide_->ShowHelpNote(false);
    Panel1->show();
    KeepKeysInView();
    OnLink(devlink::Request::Call, [](devlink::BoardLink& l) { l.PurgePort(); });
    surface_.setDisplayScale(Panel1->devicePixelRatioF());
    bench::Raster(surface_);
    painter_.Forget();  // the cleared area shows no pass to export
    measuring_->Cleared();
    Panel1->update();
    Devices();
    SetPollOn(link().PortOpen());
}

void TForm1::MenuItem3Click() {
    MenuItem1Click();
    MenuItem2Click();
    boardName_ = ComboBox1->currentText().toUtf8();
    const auto board = devlink::BoardFromName(boardName_);
    if (board) Image[static_cast<int>(*board) + 1]->show();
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
    OnLink(devlink::Request::Housekeeping,
           [pollOn = Timer2->isActive()](devlink::BoardLink& l) { l.DiscardBacklog(pollOn); });
}

// ---------------------------------------------------------------------------------------
// Editor

void TForm1::SyncListBox() {
    const QList<QByteArray>& lines = editor_.lines();
    const QSignalBlocker block(ListBox1);
    const int have = ListBox1->count();
    const int want = static_cast<int>(lines.size());
    for (int i = 0; i < want; ++i) {
        const QString text = QString::fromUtf8(lines[i]);
        if (i < have) {
            QListWidgetItem* item = ListBox1->item(i);
            if (item->text() != text) item->setText(text);
        } else {
            ListBox1->addItem(text);
        }
    }
    for (int i = have - 1; i >= want; --i) delete ListBox1->takeItem(i);
    ListBox1->setCurrentRow(editor_.selected());
    if (editor_.scrollSerial() != scrollSerial_) {
        scrollSerial_ = editor_.scrollSerial();
        ListBox1->scrollToBottom();
    }
    ShowListingMarks(ListBox1, lines);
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
    return editor::CaptureState(editor_, Edit[5]->text().toUtf8(), Edit[6]->text().toUtf8(),
                                files_.programFileName);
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
    for (int i = 1; i <= 7; ++i) texts.edit[i] = Edit[i]->text().toUtf8();
    return texts;
}

void TForm1::ShowLabelTexts(const editor::ParamTexts& texts) {
    for (int i : {5, 6}) {
        if (Edit[i]->text().toUtf8() != texts.edit[i])
            Edit[i]->setText(QString::fromUtf8(texts.edit[i]));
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
        if (watched == Edit[9] && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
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
    // A data file loads into the link's samples; nothing else touches them here.
    fileSamples_ = link().Samples();
    const std::array<quint8, 256> before = fileSamples_;
    // A listing just loaded is its file's: it needs no recovery file.
    if (files_.Open(editor_, *dialogs_)) keeper_->MarkSaved();
    if (fileSamples_ != before) link().SetSamples(fileSamples_);
    SyncListBox();
}

void TForm1::Button60Click() {
    fileSamples_ = link().Samples();
    if (files_.Save(editor_, *dialogs_)) keeper_->MarkSaved();
}

bool TForm1::ConfirmRun(editor::TransferKind kind) {
    if (!editor::LacksInstructions(editor_.lines())) return true;
    const QString what = kind == editor::TransferKind::Run ? QStringLiteral("\"Run\"")
                                                           : QStringLiteral("\"EEPROM\"");
    return dialogs_->Ask(QStringLiteral("The listing has no instruction line: %1 would store an "
                                        "empty program on the board. Send it anyway?")
                             .arg(what));
}

void TForm1::Button62Click() {
    if (!ConfirmRun(editor::TransferKind::Run)) return;
    TransferProgram(editor::TransferKind::Run);
}

void TForm1::Button63Click() {
    if (!ConfirmRun(editor::TransferKind::Eeprom)) return;
    TransferProgram(editor::TransferKind::Eeprom);
}

void TForm1::TransferProgram(editor::TransferKind kind) {
    // The listing as it is now goes with the request; the window goes on working while the
    // link sends it, and the status line shows each word as it goes.
    const QList<QByteArray> lines = editor_.lines();
    // The status line is the transfer's until it ends: the terminal takes nothing meanwhile
    // (it starts again when the transfer is over).
    Timer1->stop();
    OnLink(devlink::Request::Transfer, [this, kind, lines, port = portName_,
                                        board = boardName_](devlink::BoardLink& l) {
        l.portName = port;
        l.boardName = board;
        l.portSettings = port + devlink::kLineSettings;
        const editor::TransferView view{
            [this](const QString& text) { OnWindow([this, text] { Edit[8]->setText(text); }); },
            [this](const QString& text) {
                OnWindow([this, text] { Edit[8]->setText(Edit[8]->text() + text); });
            }};
        try {
            editor::Transfer(l, kind, lines, view);
        } catch (const devlink::ConvertError& e) {
            OnWindow([this, message = e.message()] { ShowError(message); });
            return;
        }
        OnWindow([this] {
            terminal_.TransferEnded();
            // The terminal is the editor's: when the user opened the bench meanwhile, what
            // the board prints is left to the bench's poll (the terminal takes up when the
            // editor is back).
            if (Panel1->isHidden()) Timer1->start();
        });
    });
}

void TForm1::Button64Click() {
    OnLink(devlink::Request::Command, [](devlink::BoardLink& l) { l.SendControl('I'); });
}

void TForm1::Button65Click() {
    OnLink(devlink::Request::Command, [](devlink::BoardLink& l) { l.SendControl('J'); });
    Timer1->start();
}

void TForm1::Timer1Timer() {
    const editor::Terminal::View view{[this] { return Edit[8]->text(); },
                                      [this](const QString& s) { Edit[8]->setText(s); },
                                      [this] { Edit[8]->end(false); }};
    terminal_.Tick(view);
}

void TForm1::Edit9KeyDown(int key) {
    if (key == kEnterKey) terminal_.SendNumber(Edit[9]->text().toUtf8());
}

void TForm1::Edit9Change() {
    if (const auto text = editor::Terminal::Edit9Changed(Edit[9]->text())) Edit[8]->setText(*text);
}

// ---------------------------------------------------------------------------------------
// Bench

void TForm1::Devices() {
    boardName_ = ComboBox1->currentText().toUtf8();
    const auto row = bench::ProfileFor(boardName_);
    if (!row) return;
    ScrollBar[4]->setMaximum(row->max4);
    ScrollBar[4]->setValue(row->pos4);
    ShowText(Label[12], row->label12);
    ScrollBar[3]->setEnabled(row->enabled3);
    if (row->max3) ScrollBar[3]->setMaximum(*row->max3);
    if (row->pos3) ScrollBar[3]->setValue(*row->pos3);
    ShowText(Label[11], row->label11);
}

void TForm1::ScrollBar3Change() {
    if (const auto action = bench::ScrollBar3Action(boardName_, ScrollBar[3]->value()))
        SendBarAction(*action, Label[11]);
}

void TForm1::ScrollBar4Change() {
    const auto action = bench::ScrollBar4Action(boardName_, ScrollBar[4]->value(), QLocale());
    if (action) SendBarAction(*action, Label[12]);
}

void TForm1::SendBarAction(const bench::BarAction& action, QLabel* label) {
    ShowText(label, action.label);
    OnLink(devlink::Request::Command,
           [action](devlink::BoardLink& l) { bench::PerformBarAction(l, action, {}); });
}

void TForm1::ScrollBar1Change() {
    ShowText(Label[9], bench::PwmLabel(1, ScrollBar[1]->value()));
    OnLink(devlink::Request::Command,
           [pos = ScrollBar[1]->value()](devlink::BoardLink& l) { l.SendSet('O', pos); });
}

void TForm1::ScrollBar2Change() {
    ShowText(Label[10], bench::PwmLabel(2, ScrollBar[2]->value()));
    OnLink(devlink::Request::Command,
           [pos = ScrollBar[2]->value()](devlink::BoardLink& l) { l.SendSet('P', pos); });
}

void TForm1::Timer2Timer() {
    if (!link().PortOpen()) return;
    OnLink(devlink::Request::PollTick, [this](devlink::BoardLink&) {
        try {
            poller_.Poll([this](int labelNumber, const QString& text) {
                OnWindow([this, labelNumber, text] { ShowText(Label[labelNumber], text); });
            });
        } catch (const devlink::ConvertError& e) {
            OnWindow([this, message = e.message()] { ShowError(message); });
        }
    });
}

void TForm1::SetFromEntry(char letter, QLineEdit* entry) {
    Guarded([this, letter, entry] {
        // A text that is no number is refused here, before anything is asked of the link.
        const qint32 value = devlink::ParseNumber(entry->text().toUtf8());
        OnLink(devlink::Request::Command,
               [letter, value](devlink::BoardLink& l) { l.SendSet(letter, value); });
    });
}

void TForm1::SendWaveform(std::function<bench::Table(devlink::BoardLink&)> table) {
    SetPollOn(false);
    OnLink(devlink::Request::Table,
           [table = std::move(table)](devlink::BoardLink& l) { bench::SendTable(l, table(l)); });
}

void TForm1::RepaintPanel(const QRect& rect) {
    if (!Panel1->isVisible()) return;
    // At a fractional scale a logical edge falls inside a display pixel, which the update
    // would leave out: one more logical pixel around keeps those columns from going stale.
    const qreal dpr = Panel1->devicePixelRatioF();
    Panel1->update(dpr == std::floor(dpr) ? rect : rect.adjusted(-1, -1, 1, 1));
}

void TForm1::RunPlot(bench::PlotMode mode) {
    const quint64 serial = ++plotSerial_;
    plotFields_.Set(Edit[21]->text(), Edit[10]->text());
    const bool asked = session_->Post(devlink::Request::Plot, [this, mode,
                                                               serial](devlink::BoardLink& l) {
        const bench::PlotSources sources{
            [this] { return plotFields_.repeat(); }, [this] { return plotFields_.meas(); },
            [this, serial](bench::PlotBatch&& batch) {
                OnWindow([this, serial, batch = std::move(batch)] { ApplyPlot(serial, batch); });
            },
            [this](quint32 dropped) { OnWindow([this, dropped] { ShowUnasked(dropped); }); }};
        try {
            bench::RunPlot(l, mode, sources);
        } catch (const devlink::ConvertError& e) {
            OnWindow([this, message = e.message()] { ShowError(message); });
        }
    });
    // From now on the area shows this plot's passes and no earlier one's. A help picture
    // over the area goes, so the plot is seen.
    if (asked) {
        shownSerial_ = serial;
        measuring_->PlotStarted();
        for (int i = 1; i <= 4; ++i) Image[i]->hide();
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
    // From the keyboard the menu opens at the plot area's corner.
    const QPoint at = event.reason() == QContextMenuEvent::Mouse
                          ? event.globalPos()
                          : Panel1->mapToGlobal(bench::kPlotArea.topLeft() + QPoint(16, 16));
    PlotMenu->popup(at);
}

void TForm1::ShowTerminalMenu(const QPoint& at) {
    QMenu* menu = Edit[8]->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("TerminalMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(ActionMonitor);
    menu->popup(Edit[8]->mapToGlobal(at));
}

void TForm1::ShowMonitor() {
    // Tests answer its save dialog as they answer the window's.
    if (!monitor_)
        monitor_ = new MonitorWindow(monitorLog_, ownDialogs_ ? nullptr : dialogs_, this);
    monitor_->show();
    monitor_->raise();
    monitor_->activateWindow();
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
