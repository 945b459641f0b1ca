/*
 * Writes the plot and the chosen runs to files the user names. The pictures and the CSV pass
 * SaveBytes a function that makes their bytes, which runs only after the dialog is accepted, so a
 * cancelled save renders nothing. The spreadsheet is written by name instead and asks for it
 * itself. Both data exports first collect their runs through ExportedRuns, which may read long
 * recordings from their files.
 */
#include "app/analysisexports.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSvgGenerator>

#include "analysis/export.h"
#include "app/analysisrecordings.h"
#include "app/analysisview.h"
#include "app/analysiswindow.h"
#include "editor/files.h"

namespace app {

namespace {

QString WithSuffix(const QString& name, const char* suffix) {
    // Any suffix counts: "plot" becomes "plot.png", while "plot.dat" stays as typed.
    if (!QFileInfo(name).suffix().isEmpty()) return name;
    return name + QLatin1Char('.') + QLatin1String(suffix);
}

}  // namespace

AnalysisExports::AnalysisExports(AnalysisWindow& window)
    : w_(window),
      pictureDialog_{QStringLiteral("PNG picture|*.png"), 1, {}},
      svgDialog_{QStringLiteral("SVG picture|*.svg"), 1, {}},
      pdfDialog_{QStringLiteral("PDF document|*.pdf"), 1, {}},
      csvDialog_{QStringLiteral("CSV data|*.csv"), 1, {}},
      xlsxDialog_{QStringLiteral("Spreadsheet|*.xlsx"), 1, {}} {}

// False means cancelled or failed; only a failure shows a message. The completed name stays in
// state for the next save.
bool AnalysisExports::SaveBytes(editor::FileDialogState& state, const char* suffix,
                                const std::function<QByteArray()>& bytes) {
    if (!w_.dialogs_->RunSaveDialog(state)) return false;
    state.fileName = WithSuffix(state.fileName, suffix);
    const editor::SaveResult result = editor::SaveFileSafely(state.fileName, bytes());
    if (!result.ok) w_.dialogs_->ShowErrorWithReason(result.error, result.reason);
    return result.ok;
}

bool AnalysisExports::SavePicture(int scale) {
    return SaveBytes(pictureDialog_, "png", [this, scale] {
        // The scale multiplies the pixels, not the layout: a view of 800 by 600 at scale 2 gives
        // 1600 by 1200.
        const QImage image =
            w_.view_->toPixmap(w_.view_->width(), w_.view_->height(), scale).toImage();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    });
}

bool AnalysisExports::SaveVector(bool pdf) {
    return SaveBytes(pdf ? pdfDialog_ : svgDialog_, pdf ? "pdf" : "svg", [this, pdf] {
        const int w = w_.view_->width();
        const int h = w_.view_->height();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (pdf) {
            // The painter and then the writer end with this block, which finishes the document in
            // the buffer before bytes is returned. The SVG branch relies on the same.
            QPdfWriter writer(&buffer);
            writer.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            // At 72 dots per inch a dot is one point, so view pixels map one to one onto a page
            // measured in points.
            writer.setResolution(72);
            writer.setCreator(QStringLiteral("Morvane"));
            QCPPainter painter(&writer);
            painter.setMode(QCPPainter::pmVectorized);
            // Each setMode call switches on one flag and leaves the other set.
            painter.setMode(QCPPainter::pmNoCaching);
            w_.view_->toPainter(&painter, w, h);
        } else {
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(QSize(w, h));
            svg.setViewBox(QRect(0, 0, w, h));
            svg.setTitle(QStringLiteral("Morvane analysis"));
            QCPPainter painter(&svg);
            w_.view_->toPainter(&painter, w, h);
        }
        return bytes;
    });
}

// The pointers lead into the window's runs or into whole, so the caller must keep whole alive
// while using them. No value means a recording could not be read; an empty vector means there is
// nothing to export.
std::optional<std::vector<const analysis::Run*>> AnalysisExports::ExportedRuns(
    std::list<analysis::Run>& whole) const {
    // The ticked runs; with none ticked, the selected one. A recording held as its overview
    // is read whole for it.
    std::vector<const analysis::Run*> runs;
    for (const analysis::Run& run : w_.runs_.runs())
        if (run.ticked) runs.push_back(&run);
    if (runs.empty() && w_.selectedRun() != nullptr) runs.push_back(w_.selectedRun());
    // By reference, so that a recording read whole replaces its overview at the same place in the
    // order.
    for (const analysis::Run*& run : runs) {
        const analysis::RecordingHeld* held = w_.recordingOf(run->id);
        if (held == nullptr || held->whole) continue;
        std::optional<analysis::Run> read = w_.recordings_->WholeRecording(*run, *held);
        if (!read) return std::nullopt;
        whole.push_back(std::move(*read));
        // A list does not move its elements as more are added, so the pointers taken earlier stay
        // good.
        run = &whole.back();
    }
    return runs;
}

bool AnalysisExports::ExportCsv() {
    std::list<analysis::Run> whole;
    // Done before the dialog, so an unreadable recording ends the export before a name is asked
    // for.
    const auto runs = ExportedRuns(whole);
    if (!runs || runs->empty()) return false;
    return SaveBytes(csvDialog_, "csv", [&runs] { return analysis::RunsCsv(*runs); });
}

bool AnalysisExports::ExportSpreadsheet() {
    std::list<analysis::Run> whole;
    const auto runs = ExportedRuns(whole);
    if (!runs || runs->empty() || !w_.dialogs_->RunSaveDialog(xlsxDialog_)) return false;
    xlsxDialog_.fileName = WithSuffix(xlsxDialog_.fileName, "xlsx");
    QString error;
    if (analysis::WriteXlsx(xlsxDialog_.fileName, *runs, &error)) return true;
    w_.dialogs_->ShowErrorWithReason(QStringLiteral("The spreadsheet was not written"), error);
    return false;
}

}  // namespace app
