#pragma once

#include <QImage>
#include <QWidget>

#include "files/ureportdata.h"

#include <array>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPoint;
class QPushButton;
class QSpinBox;
class QXYSeries;

namespace qm {

class CMeasureSession;
class GlobalValue;
class TResultsChart;

// The "Results" page: for one sample at a time every property of the property table over
// temperature as markers, the polynomial fitted to each as a curve, and optionally the formulas.
// The page computes nothing itself and keeps no results between rebuilds: every rebuild starts
// from empty series and evaluates the store afresh.
class TResultsPage : public QWidget {
    Q_OBJECT
public:
    // Series of the chart, in the chart's order: the markers of the properties from the last of the
    // property table to the first, then their curves from the first to the last.
    static constexpr int MarkSeries(int property) { return PropertyCount - 1 - property; }
    static constexpr int CurveSeries(int property) { return PropertyCount + property; }
    static constexpr int SeriesCount = 2 * PropertyCount;
    static constexpr int siZMarks = PropertyCount - 1 - piZ;
    static constexpr int siKappaMarks = PropertyCount - 1 - piKappa;
    static constexpr int siSigmaMarks = PropertyCount - 1 - piSigma;
    static constexpr int siAlphaMarks = PropertyCount - 1 - piAlpha;
    static constexpr int siAlphaCurve = PropertyCount + piAlpha;
    static constexpr int siSigmaCurve = PropertyCount + piSigma;
    static constexpr int siKappaCurve = PropertyCount + piKappa;
    static constexpr int siZCurve = PropertyCount + piZ;

    // The page reads the store, the samples and the settings through session and changes the
    // evaluation settings (degrees, correction, fitted curve shown) through it.
    explicit TResultsPage(CMeasureSession& session, QWidget* parent = nullptr);
    ~TResultsPage() override;

    // The page control switched to "Results": rebuild for the chosen sample and edit the Alpha
    // degree, whatever property the radio group shows.
    void OnPageShown();
    // A run stored a new point (or the store was replaced): rebuild, but only while the page is
    // shown; a hidden page is rebuilt when it is shown next.
    void OnStoreChanged();

    // Refills the sample choice with "Sample # %d" for every sample and selects entry 0.
    void FillSamples();

    // Rebuilds the chart for sample s (a position in the sample array).
    void RebuildResults(int sample);
    // Points the degree edit at property k (an index of the property table) and shows its degree.
    void EditDegree(int property);
    // The property the degree edit changes.
    int EditedProperty() const { return m_editedProperty; }

    // Read access for the main window and tests.
    QXYSeries* Series(int index) const;
    // The value labels beside band k, lowest first.
    QStringList ValueLabels(int property) const;
    // What band k says about its curve when the chosen degree could not be fitted ("degree 2:
    // only 3 temperatures"); empty when the curve has the chosen degree.
    QString BandNote(int property) const;
    // The formula image of property k (an index of the property table); null when no formula is shown for it.
    const QImage& FormulaImage(int property) const;
    // The extra room above the highest value of every band, in pixels (iPolOffset or 0).
    int AxisMaxOffset() const;
    // Error bars and confidence bands are drawn (the switch is on and the sample has them).
    bool UncertaintyShown() const;
    // The error bars drawn in band k: (x, value, u) of every marker with a known uncertainty.
    std::vector<_sReportXY> ErrorBars(int property) const;
    // The tip the chart shows with the mouse at a point of its viewport; empty away from markers.
    QString TipAt(const QPoint& viewportPos) const;

private:
    void BuildLayout();
    QWidget* BuildChoiceStrip();
    QWidget* BuildFitStrip();
    void OnSampleChanged(int index);
    void OnFuncChanged(int property);
    void OnDegreeChanged(int value);
    void OnCorrectionClicked(bool checked);
    void OnShowPolClicked();

    CMeasureSession& m_session;
    const GlobalValue& m_global;
    QButtonGroup* m_funcGroup = nullptr;
    QComboBox* m_sampleBox = nullptr;
    QLabel* m_degreeLabel = nullptr;
    QSpinBox* m_degreeEdit = nullptr;
    QPushButton* m_showPolButton = nullptr;
    QCheckBox* m_correctionBox = nullptr;
    QCheckBox* m_errorBox = nullptr;
    TResultsChart* m_chart = nullptr;

    int m_editedProperty = 0;
    // Set while the page itself moves the degree edit, so that only the operator's changes store
    // a degree and rebuild.
    bool m_settingDegree = false;
    std::array<QImage, PropertyCount> m_formula;
    std::array<QString, PropertyCount> m_note;
};

} // namespace qm
