#pragma once

#include <QByteArray>

#include <functional>
#include <list>
#include <optional>
#include <vector>

#include "analysis/run.h"
#include "editor/fileactions.h"

namespace app {

class AnalysisWindow;

// The analysis window's pictures and data for worksheets: the plot as PNG, SVG or PDF,
// and the ticked runs (or the selected one) as CSV or a spreadsheet, each in the folder
// and under the name last chosen for its kind.
class AnalysisExports {
  public:
    explicit AnalysisExports(AnalysisWindow& window);

    bool SavePicture(int scale);
    bool SaveVector(bool pdf);
    bool ExportCsv();
    bool ExportSpreadsheet();

  private:
    std::optional<std::vector<const analysis::Run*>> ExportedRuns(
        std::list<analysis::Run>& whole) const;
    bool SaveBytes(editor::FileDialogState& state, const char* suffix,
                   const std::function<QByteArray()>& bytes);

    AnalysisWindow& w_;
    editor::FileDialogState pictureDialog_, svgDialog_, pdfDialog_, csvDialog_, xlsxDialog_;
};

}  // namespace app
