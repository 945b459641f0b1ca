// The real file dialogs of "Open" and "Save": the filters they offer, the save dialog's
// extension switching, and the filter and name they hand back.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "app/dialogs.h"
#include "editor/fileactions.h"

namespace {

// What the test saw in a dialog and the name it then accepted.
struct Seen {
    QStringList filters;
    QStringList names;  // the name field after each filter picked
};

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT
  private slots:
    // Both dialogs offer every file as their last filter, so a file under any name can be
    // found. In the save dialog a typed name takes the extension of the filter picked
    // (x.qrun becomes x.dat), and "All files" leaves it as it is; the filter picked comes
    // back as its number.
    void allFilesOffered_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("save") << true << QStringList{"x.dat", "x.dat"};
        QTest::newRow("open") << false << QStringList{"x.qrun", "x.qrun"};
    }
    void allFilesOffered() {
        QFETCH(bool, save);
        QTemporaryDir dir;
        QWidget parent;
        app::WidgetDialogs dialogs(&parent);
        editor::FileDialogState state;
        state.filter = QString::fromLatin1(save ? editor::kSaveFilter : editor::kOpenFilter);
        state.filterIndex = 1;
        state.fileName = dir.filePath("x.qrun");
        Seen seen;
        // Picks "*.dat", then "All files", noting the name field after each.
        Watch(parent, save ? "SaveDialog1" : "OpenDialog1", [&seen](QFileDialog& d) {
            seen.filters = d.nameFilters();
            const auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            for (qsizetype i : {1, 2}) {
                if (i < seen.filters.size()) d.selectNameFilter(seen.filters[i]);
                seen.names << (name != nullptr ? name->text() : QString());
            }
        });
        QVERIFY(save ? dialogs.RunSaveDialog(state) : dialogs.RunOpenDialog(state));
        QCOMPARE(seen.filters.size(), 3);
        QCOMPARE(seen.filters.last(), QStringLiteral("All files (*)"));
        QTEST(seen.names, "names");
        QCOMPARE(state.filterIndex, editor::kAllFilesFilter);
        QCOMPARE(state.fileName, dir.filePath(seen.names.last()));
    }

  private:
    // Once the dialog called objectName shows, act works it and it is accepted; when it has
    // not shown within 10 s, whatever dialog is open is closed.
    void Watch(QWidget& parent, const char* objectName, std::function<void(QFileDialog&)> act) {
        auto* poll = new QTimer(this);
        int ticks = 0;
        connect(poll, &QTimer::timeout, this,
                [poll, &parent, name = QString::fromLatin1(objectName), act, ticks]() mutable {
                    auto* d = parent.findChild<QFileDialog*>(name);
                    if (d == nullptr || !d->isVisible()) {
                        if (++ticks <= 1000) return;
                        // Some other dialog: closed, so the test fails instead of waiting.
                        if (QWidget* other = QApplication::activeModalWidget()) other->close();
                        poll->deleteLater();
                        return;
                    }
                    poll->deleteLater();
                    poll->stop();
                    act(*d);
                    static_cast<QDialog*>(d)->accept();  // as the Save or Open button does
                });
        poll->start(10);
    }
};

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
