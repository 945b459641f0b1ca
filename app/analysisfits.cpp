/*
 * Fits a model to one trace of the selected run and shows the outcome as text and as curves. Fit
 * picks the time range, gathers the samples inside it, hands them to analysis::Fit and stores a
 * converged result with the run. Refresh then rebuilds the results box and the text under the plot
 * from the run's stored fits, so what is shown comes from the run and not from the last call. A
 * formula model first goes through formulaAsk_, by default the two dialogs of AskFormula.
 */
#include "app/analysisfits.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QPlainTextEdit>

#include <algorithm>

#include "analysis/measures.h"
#include "app/analysisrecordings.h"
#include "app/analysisview.h"
#include "app/analysiswindow.h"

namespace app {

// SetFormulaAsk can replace this default. The lambda holds this object's address, so the object
// must not move while the function is in use.
AnalysisFits::AnalysisFits(AnalysisWindow& window) : w_(window) {
    formulaAsk_ = [this](QString& formula, std::vector<std::pair<QString, double>>& starts) {
        return AskFormula(formula, starts);
    };
}

// Each early return leaves the run's stored fits as they were.
void AnalysisFits::Fit(analysis::Model model) {
    const analysis::Run* run = w_.selectedRun();
    if (run == nullptr || run->size() == 0) return w_.Say(QStringLiteral("No run to fit."));
    if (run->facts().layout != bench::PlotLayout::Time)
        return w_.Say(QStringLiteral("Fits are made on time traces."));
    // Between the cursors, or with none the range shown.
    auto [from, to] = w_.view_->shownTime();
    // A cursor is a row of the drawn run, negative when not placed, so its time is looked up in
    // the drawn run's times. One cursor alone does not narrow the range.
    if (w_.view_->cursor(0) >= 0 && w_.view_->cursor(1) >= 0) {
        const std::vector<double> shown = analysis::TimesS(*run);
        from = shown[std::size_t(w_.view_->cursor(0))];
        to = shown[std::size_t(w_.view_->cursor(1))];
    }
    // Cursor 2 may stand left of cursor 1: at 5 s and 2 s the range becomes 2 to 5 s. Unswapped,
    // the filter below would drop every row.
    if (from > to) std::swap(from, to);
    // A recording shown as its overview is fitted on its exact rows there.
    bool cut = false;
    const analysis::Run* rows =
        w_.ShowsOverview(*run) ? w_.recordings_->ExactRows(*run, from, to, &cut) : run;
    // ExactRows has already put its error in the status line.
    if (rows == nullptr) return;
    const std::vector<double> t = analysis::TimesS(*rows);
    const std::vector<double> y = analysis::TraceValues(*rows, w_.trace_);
    std::vector<double> ft, fy;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Both ends count, so the samples under the cursors are fitted too.
        if (t[i] < from || t[i] > to) continue;
        ft.push_back(t[i]);
        fy.push_back(y[i]);
    }
    analysis::FitInput input{ft, fy, {}, {}};
    if (model == analysis::Model::Formula) {
        // The last accepted formula is offered again. It is replaced only after the ask succeeds,
        // so a cancelled or refused one does not overwrite it.
        input.formula = lastFormula_;
        if (!formulaAsk_ || !formulaAsk_(input.formula, input.starts)) return;
        lastFormula_ = input.formula;
    }
    analysis::FitResult result = analysis::Fit(model, input);
    result.trace = w_.trace_;
    if (!result.converged) return w_.Say(result.message);
    w_.Say(cut ? QStringLiteral("Fitted on the first %L1 rows: zoom in for the rest.")
                     .arg(analysis::kExactRows)
               : QString());
    // Stored under the run in the window's list. The rows fitted may be a cached slice, and a
    // result put there would go with it.
    w_.runs_.SetFit(run->id, std::move(result));
    w_.Changed();
    Refresh();
}

QString AnalysisFits::ResultsText() const {
    const analysis::Run* run = w_.selectedRun();
    if (run == nullptr) return {};
    QStringList blocks;
    for (const analysis::FitResult& fit : run->fits) {
        // The arguments are filled in together, so a run name that itself contains "%2" stays as
        // typed.
        blocks << QStringLiteral("%1, %2:\n%3")
                      .arg(run->name, analysis::TraceName(*run, fit.trace),
                           analysis::ResultText(fit, analysis::TraceUnit(*run, fit.trace)));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

void AnalysisFits::Refresh() {
    w_.results_->setPlainText(ResultsText());
    // Under the plot (and so in its pictures) each result opens with its trace and model
    // alone; the box beside says which time t is on.
    QStringList plotText;
    const analysis::Run* run = w_.selectedRun();
    // Without a run the loop goes over an empty list. The conditional yields a temporary vector,
    // which the range-for keeps alive.
    for (const analysis::FitResult& fit : run ? run->fits : std::vector<analysis::FitResult>{}) {
        QStringList lines = analysis::ResultText(fit, analysis::TraceUnit(*run, fit.trace))
                                .split(QLatin1Char('\n'));
        // split gives at least one part, so the first line exists even for an empty text.
        lines[0] = QStringLiteral("%1: %2 fit")
                       .arg(analysis::TraceName(*run, fit.trace), analysis::InfoOf(fit.model).name);
        plotText << lines.join(QLatin1Char('\n'));
    }
    w_.view_->ShowFits(run, w_.residuals_ != nullptr && w_.residuals_->isChecked(),
                       plotText.join(QStringLiteral("\n\n")));
}

// Asks for the formula, then for a start value per parameter. The formula argument is overwritten
// even when the answer is false; starts changes only after the second dialog is accepted.
bool AnalysisFits::AskFormula(QString& formula, std::vector<std::pair<QString, double>>& starts) {
    bool ok = false;
    formula = QInputDialog::getText(&w_, QStringLiteral("Formula"),
                                    QStringLiteral("y(t) = (parameters: any names but t)"),
                                    QLineEdit::Normal, formula, &ok);
    if (!ok) return false;
    QString error;
    const QStringList names = analysis::FormulaParameters(formula, &error);
    if (!error.isEmpty()) {
        w_.dialogs_->ShowError(error);
        return false;
    }
    QDialog dialog(&w_);
    dialog.setObjectName(QStringLiteral("AnalysisFormulaStarts"));
    dialog.setWindowTitle(QStringLiteral("Start values"));
    auto* form = new QFormLayout(&dialog);
    std::vector<QDoubleSpinBox*> fields;
    for (const QString& name : names) {
        auto* field = new QDoubleSpinBox;
        field->setObjectName(QStringLiteral("AnalysisStart_") + name);
        field->setRange(-1e9, 1e9);
        // Smaller start values are rounded to six decimals: 0.0000004 becomes 0.
        field->setDecimals(6);
        field->setValue(1);
        form->addRow(name, field);
        fields.push_back(field);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    starts.clear();
    // The fields were added in the order of names, so one index pairs them. A formula without
    // parameters leaves starts empty.
    for (std::size_t i = 0; i < fields.size(); ++i)
        starts.emplace_back(names[qsizetype(i)], fields[i]->value());
    return true;
}

}  // namespace app
