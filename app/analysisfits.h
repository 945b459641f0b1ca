#pragma once

#include <QString>

#include <functional>
#include <utility>
#include <vector>

#include "analysis/fit.h"

namespace app {

class AnalysisWindow;

// The analysis window's curve fits: a model fitted on the selected trace between the
// cursors (or over the range shown), the formula asked for, and the results in the box
// and under the plot.
class AnalysisFits {
  public:
    // The formula and its parameters' start values; false when the user cancels.
    using FormulaAsk =
        std::function<bool(QString& formula, std::vector<std::pair<QString, double>>& starts)>;

    explicit AnalysisFits(AnalysisWindow& window);

    void Fit(analysis::Model model);
    void SetFormulaAsk(FormulaAsk ask) { formulaAsk_ = std::move(ask); }
    QString ResultsText() const;
    void Refresh();

  private:
    bool AskFormula(QString& formula, std::vector<std::pair<QString, double>>& starts);

    AnalysisWindow& w_;
    FormulaAsk formulaAsk_;
    QString lastFormula_;
};

}  // namespace app
