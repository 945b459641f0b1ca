/*
 * Shows a shared log in a window with search, selection, copying and saving. MonitorRows holds the
 * span of log lines on show, MonitorView paints the part of it in sight, and MonitorWindow brings
 * both up to date from a timer that runs while the window is visible. Scroll position and
 * selection are kept as the log's own line numbers, not as row positions, and a row is a number
 * less the first kept one. After each Sync() the view needs RowsChanged(), which brings its top
 * line back inside the new span.
 */
#include "app/monitorwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/dialogs.h"
#include "editor/files.h"

namespace app {

// ---------------------------------------------------------------------------------------
// Rows

void MonitorRows::Sync() {
    const editor::MonitorLog::Span span = log_->Kept();
    first_ = span.first;
    end_ = span.end;
}

QString MonitorRows::Shown(const editor::MonitorLog::Line& line) const {
    // Bytes as the terminal line shows them: one character each, Latin-1 above 127.
    QString text = QString::fromLatin1(line.text);
    // The stamp is part of the row's text, so copied lines carry it whenever the view shows it.
    if (!stamps_) return text;
    return editor::MonitorLog::StampText(line.ms) + QLatin1Char(' ') + text;
}

QString MonitorRows::RowText(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return Shown(log_->At(first_ + row));
}

// The end is exclusive, and both ends are cut to the held span, so a caller may ask for more lines
// than there are.
QStringList MonitorRows::Texts(qint64 from, qint64 to) const {
    QStringList out;
    for (const editor::MonitorLog::Line& line :
         log_->Lines(std::max(from, first_), std::min(to, end_)))
        out << Shown(line);
    return out;
}

// ---------------------------------------------------------------------------------------
// View

MonitorView::MonitorView(const MonitorRows& rows, QWidget* parent)
    : QAbstractScrollArea(parent), rows_(rows) {
    // The horizontal range is reckoned as characters times the width of "0", which holds for a
    // fixed-pitch font.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int MonitorView::RowHeight() const {
    // At least 1, because other methods divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

int MonitorView::VisibleRows() const {
    // Counts whole rows only, but at least one, so that paging moves even in a very low view.
    return std::max(1, viewport()->height() / RowHeight());
}

bool MonitorView::AtEnd() const {
    return top_ + VisibleRows() >= rows_.end();
}

void MonitorView::SetTop(qint64 number) {
    const qint64 last = std::max(rows_.first(), rows_.end() - VisibleRows());
    top_ = std::clamp(number, rows_.first(), last);
    UpdateBars();
    viewport()->update();
}

void MonitorView::RowsChanged(bool followEnd) {
    // The old top goes through SetTop() as well, since its line may have left the span.
    SetTop(followEnd ? rows_.end() : top_);
}

void MonitorView::UpdateBars() {
    QScrollBar* v = verticalScrollBar();
    // Without the block, setting range and value would call scrollContentsBy(), which would
    // overwrite top_ from a bar only half updated.
    const QSignalBlocker block(v);
    v->setRange(0, static_cast<int>(std::max<qint64>(0, rows_.rowCount() - VisibleRows())));
    v->setPageStep(VisibleRows());
    v->setValue(static_cast<int>(top_ - rows_.first()));
    QScrollBar* h = horizontalScrollBar();
    const int chars = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // The spare character makes room for the left margin in paintEvent(). For 80 characters 8
    // pixels wide in a viewport of 600, the range ends at 81 * 8 - 600 = 48.
    h->setRange(0, std::max(0, (widestChars_ + 1) * chars - viewport()->width()));
    h->setPageStep(viewport()->width());
    h->setSingleStep(chars);
}

// Nothing is shifted on screen: the vertical position goes into top_, paintEvent() reads the
// horizontal one from its bar, and the whole viewport is repainted.
void MonitorView::scrollContentsBy(int dx, int dy) {
    Q_UNUSED(dx);
    if (dy != 0) top_ = rows_.first() + verticalScrollBar()->value();
    viewport()->update();
}

void MonitorView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes the highest allowed top, so even an unchanged top_ has to be clamped
    // again.
    SetTop(AtEnd() ? rows_.end() : top_);
}

void MonitorView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const int h = RowHeight();
    // Four pixels of margin, moved left by the horizontal scroll position.
    const int x = 4 - horizontalScrollBar()->value();
    const qint64 selFirst = std::min(anchor_, current_), selLast = std::max(anchor_, current_);
    // One row more than fits whole: the last one shows in part.
    const QStringList texts = rows_.Texts(top_, top_ + VisibleRows() + 1);
    const QFontMetrics fm = fontMetrics();
    const int widestBefore = widestChars_;
    for (int i = 0; i < texts.size(); ++i) {
        // Holds because SetTop() keeps top_ within the span; were top_ before the first line,
        // Texts() would start later and the numbers would not match.
        const qint64 number = top_ + i;
        const QRect row(0, i * h, viewport()->width(), h);
        // A negative current_ means that nothing is selected. The selection includes both of its
        // ends.
        const bool selected = current_ >= 0 && number >= selFirst && number <= selLast;
        if (selected) p.fillRect(row, palette().brush(QPalette::Highlight));
        p.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        p.drawText(x, i * h + fm.ascent(), texts[i]);
        if (number == current_ && hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
            // A one-pixel outline reaches one pixel past the rectangle's right and bottom, hence
            // the adjustment.
            p.drawRect(row.adjusted(0, 0, -1, -1));
        }
        // Measured from painted rows only, so the horizontal range grows as longer lines come into
        // sight, and it does not shrink when they leave.
        widestChars_ = std::max(widestChars_, static_cast<int>(texts[i].size()));
    }
    if (widestChars_ != widestBefore) UpdateBars();
}

qint64 MonitorView::NumberAt(int y) const {
    const qint64 number = top_ + std::max(0, y) / RowHeight();
    return std::min(number, rows_.end() - 1);
}

void MonitorView::Select(qint64 number, bool extend) {
    if (number < rows_.first() || number >= rows_.end()) return;
    current_ = number;
    // Extending keeps the anchor and moves only current_. An anchor that is unset or before the
    // first kept line cannot be extended from, so the selection starts afresh.
    if (!extend || anchor_ < rows_.first()) anchor_ = number;
    ShowLine(number);
    viewport()->update();
}

void MonitorView::ShowLine(qint64 number) {
    if (number < top_)
        SetTop(number);
    else if (number >= top_ + VisibleRows())
        SetTop(number - VisibleRows() + 1);
}

void MonitorView::ShowCentred(qint64 number) {
    // Near either end SetTop() limits this, and the line then sits off the middle.
    SetTop(number - VisibleRows() / 2);
}

void MonitorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || rows_.rowCount() == 0) return;
    Select(NumberAt(event->position().toPoint().y()),
           event->modifiers().testFlag(Qt::ShiftModifier));
}

void MonitorView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || rows_.rowCount() == 0) return;
    // Dragging extends from the anchor set by the press, as Shift does.
    Select(NumberAt(event->position().toPoint().y()), true);
}

void MonitorView::keyPressEvent(QKeyEvent* event) {
    if (rows_.rowCount() == 0) return QAbstractScrollArea::keyPressEvent(event);
    // Without a current line that is still kept, movement starts from the top line in view.
    const qint64 at = current_ >= rows_.first() ? current_ : top_;
    qint64 to = at;
    switch (event->key()) {
        case Qt::Key_Up:
            to = at - 1;
            break;
        case Qt::Key_Down:
            to = at + 1;
            break;
        case Qt::Key_PageUp:
            to = at - VisibleRows();
            break;
        case Qt::Key_PageDown:
            to = at + VisibleRows();
            break;
        case Qt::Key_Home:
            to = rows_.first();
            break;
        case Qt::Key_End:
            to = rows_.end() - 1;
            break;
        default:
            return QAbstractScrollArea::keyPressEvent(event);
    }
    // Select() ignores numbers outside the span, so a page step past either end is cut to the
    // first or last line. The check for an empty log above keeps the limits in order.
    Select(std::clamp(to, rows_.first(), rows_.end() - 1),
           event->modifiers().testFlag(Qt::ShiftModifier));
}

QString MonitorView::SelectedText() const {
    if (current_ < 0) return {};
    // The ends are put in order for a selection made upwards, and the 1 is added because Texts()
    // excludes its end. Selected lines no longer in the span are left out.
    return rows_.Texts(std::min(anchor_, current_), std::max(anchor_, current_) + 1)
        .join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------
// Window

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

MonitorWindow::MonitorWindow(std::shared_ptr<editor::MonitorLog> log, editor::UserDialogs* dialogs,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      log_(std::move(log)),
      dialogs_(dialogs),
      saveDialog_{QStringLiteral("Text|*.txt"), 1, {}},
      rows_(log_),
      view_(new MonitorView(rows_, this)),
      find_(new QLineEdit(this)),
      stamps_(new QCheckBox(QStringLiteral("Time stamps"), this)),
      status_(new QLabel(this)),
      timer_(new QTimer(this)) {
    // Dialogs passed in stay the caller's; the window owns only those it makes itself.
    if (dialogs_ == nullptr) {
        ownDialogs_ = std::make_unique<WidgetDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    setObjectName(QStringLiteral("MonitorWindow"));
    setWindowTitle(QStringLiteral("Monitor"));
    resize(640, 420);

    ConnectControls(BuildLayout());
}

MonitorWindow::Controls MonitorWindow::BuildLayout() {
    find_->setObjectName(QStringLiteral("MonitorFind"));
    find_->setPlaceholderText(QStringLiteral("Find"));
    find_->setClearButtonEnabled(true);
    stamps_->setObjectName(QStringLiteral("MonitorStamps"));
    status_->setObjectName(QStringLiteral("MonitorStatus"));
    QPushButton* previous = MakeButton(this, "MonitorPrevious", QStringLiteral("Previous"));
    QPushButton* next = MakeButton(this, "MonitorNext", QStringLiteral("Next"));
    QPushButton* save = MakeButton(this, "MonitorSave", QStringLiteral("Save..."));
    QPushButton* clear = MakeButton(this, "MonitorClear", QStringLiteral("Clear"));

    view_->setObjectName(QStringLiteral("MonitorView"));
    auto* copy = new QAction(QStringLiteral("Copy"), view_);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while the view has the focus, so the find field keeps its own copy
    // key.
    copy->setShortcutContext(Qt::WidgetShortcut);
    view_->addAction(copy);
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* bar = new QHBoxLayout;
    bar->addWidget(find_, 1);
    bar->addWidget(previous);
    bar->addWidget(next);
    bar->addSpacing(12);
    bar->addWidget(stamps_);
    bar->addStretch(1);
    bar->addWidget(save);
    bar->addWidget(clear);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(view_, 1);
    layout->addWidget(status_);
    // The values are matched to the fields of Controls by position, so the order here must follow
    // theirs.
    return {previous, next, save, clear, copy};
}

void MonitorWindow::ConnectControls(const Controls& c) {
    connect(c.copy, &QAction::triggered, this, &MonitorWindow::CopySelection);
    // Enter searches forward, Shift+Enter backward.
    connect(find_, &QLineEdit::returnPressed, this,
            [this] { FindNext(!(QApplication::keyboardModifiers() & Qt::ShiftModifier)); });
    // A "Not found" belongs to the old text and goes as soon as that is edited.
    connect(find_, &QLineEdit::textChanged, status_, &QLabel::clear);
    connect(c.next, &QPushButton::clicked, this, [this] { FindNext(true); });
    connect(c.previous, &QPushButton::clicked, this, [this] { FindNext(false); });
    connect(stamps_, &QCheckBox::toggled, this, [this](bool on) {
        rows_.SetStamps(on);
        // A repaint is enough: the number of rows is unchanged, and paintEvent() makes the texts
        // anew and widens the range if the stamps need it.
        view_->viewport()->update();
    });
    connect(c.save, &QPushButton::clicked, this, &MonitorWindow::Save);
    connect(c.clear, &QPushButton::clicked, this, &MonitorWindow::Clear);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &MonitorWindow::Refresh);
}

void MonitorWindow::Refresh() {
    // A view at its end follows what comes; one the user scrolled keeps its lines in sight.
    const bool atEnd = view_->AtEnd();
    // The end position is read before this, because new lines move the end: with 20 rows visible,
    // top 130 is at the end of 150 lines but no longer once there are 155.
    rows_.Sync();
    view_->RowsChanged(atEnd);
}

void MonitorWindow::FindNext(bool forward) {
    const QByteArray needle = find_->text().toLatin1();
    if (needle.isEmpty()) return;
    // Takes in the newest lines first, so that a hit among them passes the range check below.
    Refresh();
    const qint64 current = view_->current();
    // Starts beside the current line, so repeating the search moves on: from 120 it goes to 121 or
    // 119. Without a usable current line it starts at the first line, or at the last when going
    // backward.
    const qint64 from = current >= rows_.first() ? current + (forward ? 1 : -1)
                                                 : (forward ? rows_.first() : rows_.end() - 1);
    const qint64 found = log_->Find(needle, from, forward);
    if (found < rows_.first() || found >= rows_.end()) {
        status_->setText(QStringLiteral("Not found"));
        return;
    }
    status_->clear();
    view_->Select(found);
    view_->ShowCentred(found);
}

void MonitorWindow::Save() {
    // A cancelled dialog ends here. saveDialog_ is a member, so it keeps the chosen name for the
    // next time.
    if (!dialogs_->RunSaveDialog(saveDialog_)) return;
    // A name without an extension gets ".txt", so that an editor knows the file.
    if (QFileInfo(saveDialog_.fileName).suffix().isEmpty())
        saveDialog_.fileName += QStringLiteral(".txt");
    const editor::SaveResult result =
        editor::SaveFileSafely(saveDialog_.fileName, log_->Text(rows_.stamps()));
    if (!result.ok) dialogs_->ShowErrorWithReason(result.error, result.reason);
}

void MonitorWindow::Clear() {
    log_->Clear();
    status_->clear();
    // Empties the view at once, without waiting for the timer.
    Refresh();
}

void MonitorWindow::CopySelection() {
    const QString text = view_->SelectedText();
    // With nothing selected the clipboard keeps what it has.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void MonitorWindow::showEvent(QShowEvent* event) {
    // The timer does not run while the window is hidden, so this catches up before the first tick.
    Refresh();
    timer_->start();
    QWidget::showEvent(event);
}

void MonitorWindow::hideEvent(QHideEvent* event) {
    timer_->stop();
    QWidget::hideEvent(event);
}

}  // namespace app
