#pragma once

#include <QAbstractScrollArea>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "editor/fileactions.h"
#include "editor/monitorlog.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace app {

// The log's kept lines as the window shows them, caught up with the log by Sync (ten times a
// second, not on every byte). Rows are counted from the oldest line shown.
class MonitorRows {
  public:
    explicit MonitorRows(std::shared_ptr<const editor::MonitorLog> log) : log_(std::move(log)) {}

    // Takes in the lines the log dropped and added since the last call.
    void Sync();
    int rowCount() const { return static_cast<int>(end_ - first_); }
    qint64 first() const { return first_; }
    qint64 end() const { return end_; }
    void SetStamps(bool on) { stamps_ = on; }
    bool stamps() const { return stamps_; }
    // A row's text as shown (with its stamp when stamps are on).
    QString RowText(int row) const;
    // The texts of the lines from to to - 1 that are shown, in one look at the log.
    QStringList Texts(qint64 from, qint64 to) const;

  private:
    QString Shown(const editor::MonitorLog::Line& line) const;

    std::shared_ptr<const editor::MonitorLog> log_;
    qint64 first_ = 0, end_ = 0;  // the log's lines the rows stand for
    bool stamps_ = false;
};

// The lines, drawn one per row in a fixed-pitch font: only the rows in sight are drawn, so a
// tick costs the same whether the log holds ten lines or a million. Lines are selected as a
// range (click, Shift+click, drag, the arrow and page keys); positions are the log's line
// numbers, so they stay on their lines while older ones are dropped.
class MonitorView final : public QAbstractScrollArea {
    Q_OBJECT
  public:
    MonitorView(const MonitorRows& rows, QWidget* parent);

    // Whether the last line is in sight (the view then follows what comes).
    bool AtEnd() const;
    // After rows.Sync(): followEnd shows the newest lines, else the same lines stay in sight.
    void RowsChanged(bool followEnd);
    // The line with the cursor (-1: none); Select puts it there, extend keeps the anchor.
    qint64 current() const { return current_; }
    void Select(qint64 number, bool extend = false);
    void ShowCentred(qint64 number);
    // The selected lines as shown, one a line.
    QString SelectedText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    int RowHeight() const;
    int VisibleRows() const;  // whole rows in sight
    qint64 NumberAt(int y) const;
    void ShowLine(qint64 number);
    void SetTop(qint64 number);
    void UpdateBars();

    const MonitorRows& rows_;
    qint64 top_ = 0;  // the line at the top
    qint64 current_ = -1, anchor_ = -1;
    int widestChars_ = 0;  // of the lines drawn so far: the horizontal bar's reach
};

// The monitor: everything the board printed this session that no poll or plot consumed, as
// the log keeps it. A window of its own beside the main one; it takes what is new about ten
// times a second, and only while it is shown.
class MonitorWindow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRefreshMs = 100;

    // dialogs: the save dialog and error box (nullptr: the real ones, over this window).
    MonitorWindow(std::shared_ptr<editor::MonitorLog> log, editor::UserDialogs* dialogs,
                  QWidget* parent = nullptr);

    // Catches up with the log now (the timer does so while the window is shown).
    void Refresh();
    // "Next" and "Previous" of the search field.
    void FindNext(bool forward);
    // "Save...": the kept lines as plain text, stamped when stamps are shown.
    void Save();
    // "Clear": forgets what is kept.
    void Clear();
    MonitorRows& rows() { return rows_; }
    MonitorView& view() { return *view_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The buttons and the view's copy action, made by BuildLayout for ConnectControls.
    struct Controls {
        QPushButton* previous;
        QPushButton* next;
        QPushButton* save;
        QPushButton* clear;
        QAction* copy;
    };
    Controls BuildLayout();
    void ConnectControls(const Controls& c);
    void CopySelection();

    std::shared_ptr<editor::MonitorLog> log_;
    std::unique_ptr<editor::UserDialogs> ownDialogs_;
    editor::UserDialogs* dialogs_;
    editor::FileDialogState saveDialog_;
    MonitorRows rows_;
    MonitorView* view_;
    QLineEdit* find_;
    QCheckBox* stamps_;
    QLabel* status_;
    QTimer* timer_;
};

}  // namespace app
