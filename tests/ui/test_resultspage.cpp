#include "model/uglobal.h"
#include "session/cmeasuresession.h"
#include "support/noisespread.h"
#include "support/nullcommands.h"
#include "support/tempdir.h"
#include "ui/uresultspage.h"

#include <QApplication>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>
#include <QValueAxis>
#include <QXYSeries>

#include <cmath>
#include <memory>

using namespace qm;

namespace {

// A settings record over a missing INI file (all defaults) whose store is filled by the test.
// Points are built backwards from the properties they should give: with T1 - T2 moved by +dt in
// DC+ and by -dt in DC- against OFF, Alpha = (U(DC+) - U(AC)) / dt, Sigma = L / (A B R) with
// R = U(AC) / I(AC), and Z = Alpha dt / (T U(AC)).
struct TStore {
    TempDir dir;
    GlobalValue g{dir / "qm4750.INI"};
    TNullCommands commands;
    CMeasureSession session{g, commands};

    TStore() {
        g.bWriteBackAtExit = false;
        for (auto* s : g.Samples) {
            s->SetA(1.5, usMilli);
            s->SetB(1.5, usMilli);
            s->SetL(4.0, usMilli);
            s->SetWireL(20.0, usMilli);
            s->SetWireD(0.05, usMilli);
        }
    }

    // A reference temperature with a blank point for every sample; returns its index.
    std::size_t AddTemperature(double tref) {
        g.MeasureData.AddTemperature(tref);
        for (auto* s : g.Samples)
            g.MeasureData.AddPoint(s);
        return g.MeasureData.GetTemperatureCount() - 1;
    }

    // Makes point (t, sample) complete with a mean temperature of T and the given properties (SI).
    void SetPoint(std::size_t t, std::size_t sample, double T, double alpha, double sigma, double z) {
        const CSample& s = *g.Samples[sample];
        const double iAc = 40.0;                                                            // mA
        const double uAc = s.GetL(usBase) / (s.GetArea(usBase) * sigma) * iAc * 1e-3 * 1e6; // uV
        const double dt = z * T * uAc * 1e-6 / alpha;
        const double du = alpha * dt * 1e6;
        auto& data = g.MeasureData;
        data.SetModeData(t, sample, mmOff, T, T, 0.0, 0.0, true);
        data.SetModeData(t, sample, mmDcPlus, T + dt / 2, T - dt / 2, uAc + du, iAc, true);
        data.SetModeData(t, sample, mmDcMinus, T - dt / 2, T + dt / 2, uAc - du, iAc, true);
        data.SetModeData(t, sample, mmAc, T, T, uAc, iAc, true);
    }

    // One reference temperature whose sample-0 point gives the properties.
    void Add(double T, double alpha, double sigma, double z) {
        SetPoint(AddTemperature(T), 0, T, alpha, sigma, z);
    }
};

QList<QPointF> Points(const TResultsPage& page, int series) {
    return page.Series(series)->points();
}

int Count(const TResultsPage& page, int series) {
    return static_cast<int>(Points(page, series).size());
}

template <class T> T* Child(const QWidget& page, const char* name) {
    auto* w = page.findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

bool AllFinite(const TResultsPage& page) {
    for (int i = 0; i < TResultsPage::SeriesCount; ++i)
        for (const QPointF& p : Points(page, i))
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                return false;
    return true;
}

} // namespace

class TestResultsPage : public QObject {
    Q_OBJECT
private slots:
    void everyPropertyOfTheTableHasItsBand();
    void controlsStartFromTheSettings_data();
    void controlsStartFromTheSettings();
    void markersCarryTheDisplayFactors();
    void curvesStepTenthKelvinOverTheMeasuredSpan();
    void degreeZeroIsTheMeanOfTheMarkers();
    void degreeEditFollowsPageAndRadioGroup();
    void correctionWithMissingLeadWire();
    void formulasShownAndHidden();
    void propertyWithoutUsableFitShowsNoCurve();
    void storeChangesRebuildOnlyWhileShown();
    void tipShowsTheMarkerUnderTheMouse();
    void errorBarsAndBandsWhereTheSpreadIsKnown();
    void extremeValuesKeepTheAxesFinite();
    void axisTitlesAreNotCutInTheWindowsSize();
    void bandsAreReadableInTheWindowsSizes_data();
    void bandsAreReadableInTheWindowsSizes();
};

// A band per property of the property table, in its order: its radio button, its axis title, and
// its markers and curve in a chart of their own.
void TestResultsPage::everyPropertyOfTheTableHasItsBand() {
    TStore store;
    store.Add(300.0, 200e-6, 1e5, 1e-3);
    store.Add(320.0, 210e-6, 0.9e5, 1.1e-3);
    TResultsPage page(store.session);
    page.RebuildResults(0);
    const QList<QRadioButton*> buttons =
        Child<QWidget>(page, "RzRadioGroupFunc")->findChildren<QRadioButton*>();
    QCOMPARE(buttons.size(), PropertyCount);
    QCOMPARE(TResultsPage::SeriesCount, 2 * PropertyCount);
    QSet<QChart*> charts;
    for (int k = 0; k < PropertyCount; ++k) {
        const _sPropertyInfo& info = PropertyInfo(k);
        QCOMPARE(buttons[k]->text(), QString::fromLatin1(info.Name));
        QXYSeries* marks = page.Series(TResultsPage::MarkSeries(k));
        QXYSeries* curve = page.Series(TResultsPage::CurveSeries(k));
        QVERIFY(marks->chart() != nullptr);
        QCOMPARE(curve->chart(), marks->chart());
        charts.insert(marks->chart());
        QCOMPARE(marks->chart()->axes(Qt::Vertical).value(0)->titleText(), QString::fromLatin1(info.Title));
        QCOMPARE(marks->points().size(), 2);
        QVERIFY(!curve->points().isEmpty());
    }
    QCOMPARE(charts.size(), PropertyCount);
}

void TestResultsPage::controlsStartFromTheSettings_data() {
    QTest::addColumn<bool>("useCorrection");
    QTest::addColumn<bool>("showPol");
    QTest::newRow("correction on") << true << false;
    QTest::newRow("correction off, formulas on") << false << true;
}

void TestResultsPage::controlsStartFromTheSettings() {
    QFETCH(bool, useCorrection);
    QFETCH(bool, showPol);
    TStore store;
    store.g.sDataConfig.bUseCorrection = useCorrection;
    store.g.sChart.bShowPol = showPol;
    TResultsPage page(store.session);

    QCOMPARE(Child<QCheckBox>(page, "RzCheckBoxCorrection")->isChecked(), useCorrection);
    QCOMPARE(Child<QCheckBox>(page, "RzCheckBoxCorrection")->text(), QString("Use correction"));
    QCOMPARE(Child<QPushButton>(page, "RzButton1")->text(), QString("Show polynom "));
    QCOMPARE(Child<QPushButton>(page, "RzButton1")->isChecked(), showPol);
    auto* samples = Child<QComboBox>(page, "RzComboBoxSample2");
    QCOMPARE(samples->count(), 3);
    QCOMPARE(samples->itemText(2), QString("Sample # 2"));
    QCOMPARE(samples->currentIndex(), 0);
}

void TestResultsPage::markersCarryTheDisplayFactors() {
    TStore store;
    store.g.sDataConfig.bUseCorrection = false;
    store.Add(300.0, 150e-6, 50000.0, 0.0025);
    TResultsPage page(store.session);
    page.OnPageShown();

    struct {
        int series;
        double y;
    } const expected[] = {
        {TResultsPage::siAlphaMarks, 150.0},
        {TResultsPage::siSigmaMarks, 500.0},
        {TResultsPage::siKappaMarks, 150e-6 * 150e-6 * 50000.0 / 0.0025}, // 0.45 W/mK
        {TResultsPage::siZMarks, 2.5},
    };
    for (const auto& e : expected) {
        const QList<QPointF> points = Points(page, e.series);
        QCOMPARE(points.size(), 1);
        QVERIFY2(std::fabs(points[0].x() - 300.0) < 1e-9, qPrintable(QString::number(points[0].x())));
        QVERIFY2(std::fabs(points[0].y() / e.y - 1.0) < 1e-9, qPrintable(QString::number(points[0].y())));
    }
}

void TestResultsPage::curvesStepTenthKelvinOverTheMeasuredSpan() {
    TStore store;
    store.g.sDataConfig.Degree = {1, 1, 1, 1};
    // Markers lie away from the references: the curves span the measured temperatures, from the
    // first marker to the last, not the planned range; and a temperature planned but not measured
    // (400 K) neither stretches a curve nor the temperature axis.
    store.SetPoint(store.AddTemperature(300.0), 0, 301.0, 150e-6, 50000.0, 0.0025);
    store.SetPoint(store.AddTemperature(350.0), 0, 349.0, 170e-6, 45000.0, 0.0027);
    store.AddTemperature(400.0);
    TResultsPage page(store.session);
    page.OnPageShown();

    for (int series : {TResultsPage::siAlphaCurve, TResultsPage::siSigmaCurve, TResultsPage::siKappaCurve,
                       TResultsPage::siZCurve}) {
        const QList<QPointF> points = Points(page, series);
        QCOMPARE(points.size(), 481);
        QCOMPARE(points.front().x(), 301.0);
        QVERIFY(std::fabs(points[10].x() - 302.0) < 1e-9);
        QVERIFY(std::fabs(points.back().x() - 349.0) < 1e-9);
    }
    QXYSeries* curve = page.Series(TResultsPage::siAlphaCurve);
    auto* axis = qobject_cast<QValueAxis*>(curve->attachedAxes().constFirst());
    QVERIFY(axis && axis->orientation() == Qt::Horizontal);
    QVERIFY2(axis->max() < 360.0, qPrintable(QString::number(axis->max())));
    // The straight Alpha line through the two markers.
    const QList<QPointF> alpha = Points(page, TResultsPage::siAlphaCurve);
    const double slope = (170.0 - 150.0) / (349.0 - 301.0);
    QVERIFY(std::fabs(alpha.front().y() - 150.0) < 1e-6);
    QVERIFY(std::fabs(alpha[10].y() - (150.0 + slope * 1.0)) < 1e-6);
    QVERIFY(AllFinite(page));
}

void TestResultsPage::degreeZeroIsTheMeanOfTheMarkers() {
    TStore store;
    store.Add(300.0, 150e-6, 50000.0, 0.0025);
    store.Add(310.0, 160e-6, 48000.0, 0.0026);
    store.Add(320.0, 185e-6, 41000.0, 0.0024);
    TResultsPage page(store.session);
    page.OnPageShown();

    auto* degree = Child<QSpinBox>(page, "RzSpinEditDegreePol");
    for (int k = 0; k < 4; ++k) {
        page.findChild<QWidget*>("RzRadioGroupFunc")->findChildren<QRadioButton*>()[k]->click();
        degree->setValue(0);
    }
    QCOMPARE(store.g.sDataConfig.Degree, (std::array<int, 4>{0, 0, 0, 0}));

    const int pairs[4][2] = {{TResultsPage::siAlphaMarks, TResultsPage::siAlphaCurve},
                             {TResultsPage::siSigmaMarks, TResultsPage::siSigmaCurve},
                             {TResultsPage::siKappaMarks, TResultsPage::siKappaCurve},
                             {TResultsPage::siZMarks, TResultsPage::siZCurve}};
    for (const auto& pair : pairs) {
        const QList<QPointF> marks = Points(page, pair[0]);
        QCOMPARE(marks.size(), 3);
        double mean = 0.0;
        for (const QPointF& p : marks)
            mean += p.y() / 3.0;
        const QList<QPointF> curve = Points(page, pair[1]);
        QVERIFY(curve.size() >= 200 && curve.size() <= 201);
        for (const QPointF& p : curve)
            QVERIFY2(std::fabs(p.y() / mean - 1.0) < 1e-9, qPrintable(QString::number(p.y())));
    }
}

void TestResultsPage::degreeEditFollowsPageAndRadioGroup() {
    TStore store;
    store.g.sDataConfig.Degree = {1, 2, 3, 4};
    TResultsPage page(store.session);
    auto* degree = Child<QSpinBox>(page, "RzSpinEditDegreePol");
    const auto radios = page.findChild<QWidget*>("RzRadioGroupFunc")->findChildren<QRadioButton*>();
    QCOMPARE(radios.size(), 4);
    QCOMPARE(radios[2]->text(), QString("Kappa"));

    radios[2]->click();
    QCOMPARE(degree->value(), 3);
    QCOMPARE(degree->maximum(), 5);

    // Switching to the page edits Alpha, and the radio group says so: with "Kappa" still shown,
    // a change of the degree would rewrite Alpha's without a sign of it.
    page.OnPageShown();
    QVERIFY(radios[0]->isChecked());
    QVERIFY(!radios[2]->isChecked());
    QCOMPARE(page.EditedProperty(), 0);
    QCOMPARE(degree->value(), 1);
    degree->setValue(5);
    QCOMPARE(store.g.sDataConfig.Degree, (std::array<int, 4>{5, 2, 3, 4}));

    // Another sample: the degree edit goes back to the property the radio group shows.
    radios[2]->click();
    QCOMPARE(degree->value(), 3);
    Child<QComboBox>(page, "RzComboBoxSample2")->setCurrentIndex(1);
    QCOMPARE(page.EditedProperty(), 2);
    QCOMPARE(degree->value(), 3);
    degree->setValue(2);
    QCOMPARE(store.g.sDataConfig.Degree, (std::array<int, 4>{5, 2, 2, 4}));
}

void TestResultsPage::correctionWithMissingLeadWire() {
    TStore store;
    store.g.sDataConfig.Degree = {1, 1, 1, 1};
    store.g.Samples[0]->SetWireL(0.0, usMilli);
    store.Add(300.0, 150e-6, 50000.0, 0.0025);
    store.Add(320.0, 160e-6, 48000.0, 0.0026);
    TResultsPage page(store.session);
    page.OnPageShown();

    // Corrected Kappa and Z cannot be computed without the lead wire: no markers, no curve.
    QCOMPARE(Count(page, TResultsPage::siAlphaMarks), 2);
    QCOMPARE(Count(page, TResultsPage::siSigmaMarks), 2);
    QCOMPARE(Count(page, TResultsPage::siKappaMarks), 0);
    QCOMPARE(Count(page, TResultsPage::siZMarks), 0);
    QCOMPARE(Count(page, TResultsPage::siKappaCurve), 0);
    QCOMPARE(Count(page, TResultsPage::siZCurve), 0);
    QVERIFY(Count(page, TResultsPage::siAlphaCurve) >= 200);

    auto* box = Child<QCheckBox>(page, "RzCheckBoxCorrection");
    box->click();
    QVERIFY(!store.g.sDataConfig.bUseCorrection);
    QCOMPARE(Count(page, TResultsPage::siKappaMarks), 2);
    QCOMPARE(Count(page, TResultsPage::siZMarks), 2);
    QVERIFY(Count(page, TResultsPage::siZCurve) >= 200);
    QVERIFY(std::fabs(Points(page, TResultsPage::siZMarks)[0].y() - 2.5) < 1e-9);

    box->click();
    QVERIFY(store.g.sDataConfig.bUseCorrection);
    QCOMPARE(Count(page, TResultsPage::siKappaMarks), 0);
}

void TestResultsPage::formulasShownAndHidden() {
    TStore store;
    store.g.sDataConfig.Degree = {2, 1, 0, 1};
    store.g.sChart.iPolOffset = 25;
    store.g.Samples[0]->SetWireL(0.0, usMilli); // Kappa and Z are not fitted
    store.Add(300.0, 150e-6, 50000.0, 0.0025);
    store.Add(320.0, 160e-6, 48000.0, 0.0026);
    store.Add(340.0, 175e-6, 44000.0, 0.0027);
    TResultsPage page(store.session);
    page.resize(900, 700);
    page.show();
    page.OnPageShown();
    QCOMPARE(page.AxisMaxOffset(), 0);
    for (int k = 0; k < 4; ++k)
        QVERIFY(page.FormulaImage(k).isNull());

    auto* button = Child<QPushButton>(page, "RzButton1");
    button->click();
    QVERIFY(store.g.sChart.bShowPol);
    QVERIFY(button->isChecked());
    QCOMPARE(page.AxisMaxOffset(), 25);
    QVERIFY(!page.FormulaImage(0).isNull());
    QVERIFY(!page.FormulaImage(1).isNull());
    QVERIFY(page.FormulaImage(2).isNull());
    QVERIFY(page.FormulaImage(3).isNull());
    // A degree-2 formula is wider than a degree-1 one, and both are one line of bold 10 text.
    QVERIFY(page.FormulaImage(0).deviceIndependentSize().width() >
            page.FormulaImage(1).deviceIndependentSize().width());
    QVERIFY(page.FormulaImage(0).deviceIndependentSize().height() < 40);

    // The formula is drawn at the top right of the Alpha band: dark pixels appear there.
    auto darkPixelsTopRight = [&page] {
        const QImage shot = page.findChild<QWidget*>("Chart2")->grab().toImage();
        int dark = 0;
        for (int y = 0; y < shot.height() / 10; ++y)
            for (int x = shot.width() / 2; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 60)
                    ++dark;
        return dark;
    };
    QVERIFY(darkPixelsTopRight() > 50);

    button->click();
    QVERIFY(!store.g.sChart.bShowPol);
    QCOMPARE(page.AxisMaxOffset(), 0);
    QVERIFY(page.FormulaImage(0).isNull());
    QCOMPARE(darkPixelsTopRight(), 0);
}

void TestResultsPage::propertyWithoutUsableFitShowsNoCurve() {
    TStore store;
    store.g.sDataConfig.Degree = {5, 1, 5, 0}; // degree 5 through two points cannot be fitted
    store.g.sChart.bShowPol = true;
    store.Add(300.0, 150e-6, 50000.0, 0.0025);
    store.Add(320.0, 160e-6, 48000.0, 0.0026);
    // A point of sample 0 that is not complete, and a complete one of sample 1 only.
    store.AddTemperature(340.0);
    store.SetPoint(store.AddTemperature(360.0), 1, 360.0, 150e-6, 50000.0, 0.0025);
    TResultsPage page(store.session);
    page.OnPageShown();

    // Degree 5 cannot go through two temperatures: the highest degree they allow (1, the line
    // through both), and the band says so. The chosen degree stays.
    QCOMPARE(Count(page, TResultsPage::siAlphaMarks), 2);
    const QList<QPointF> alpha = Points(page, TResultsPage::siAlphaCurve);
    QCOMPARE(alpha.size(), 201); // 300 to 320 K, where sample 0 was measured
    QVERIFY(std::abs(alpha.front().y() - 150.0) < 1e-6);
    QVERIFY(std::abs(alpha[100].y() - 155.0) < 1e-6); // 310 K: halfway
    QCOMPARE(page.BandNote(0), QString("degree 1: only 2 temperatures"));
    QVERIFY(!page.FormulaImage(0).isNull());
    QCOMPARE(Count(page, TResultsPage::siKappaCurve), 201);
    QCOMPARE(page.BandNote(2), QString("degree 1: only 2 temperatures"));
    QCOMPARE(store.g.sDataConfig.Degree, (std::array<int, 4>{5, 1, 5, 0}));
    // Degrees the points carry: no note.
    QCOMPARE(Count(page, TResultsPage::siSigmaCurve), 201);
    QVERIFY(!page.FormulaImage(1).isNull());
    QCOMPARE(page.BandNote(1), QString());
    QCOMPARE(Count(page, TResultsPage::siZCurve), 201);
    QCOMPARE(page.BandNote(3), QString());
    QVERIFY(AllFinite(page));

    // One temperature: a constant through it.
    Child<QComboBox>(page, "RzComboBoxSample2")->setCurrentIndex(1);
    QCOMPARE(Count(page, TResultsPage::siAlphaMarks), 1);
    QVERIFY(Count(page, TResultsPage::siAlphaCurve) > 0);
    QCOMPARE(page.BandNote(0), QString("degree 0: only 1 temperature"));

    // Sample 2 has no complete point at all: empty bands, no formulas, nothing to say.
    Child<QComboBox>(page, "RzComboBoxSample2")->setCurrentIndex(2);
    for (int i = 0; i < TResultsPage::SeriesCount; ++i)
        QCOMPARE(Count(page, i), 0);
    for (int k = 0; k < 4; ++k) {
        QVERIFY(page.FormulaImage(k).isNull());
        QCOMPARE(page.BandNote(k), QString());
    }
}

void TestResultsPage::storeChangesRebuildOnlyWhileShown() {
    TStore store;
    store.Add(300.0, 150e-6, 50000.0, 0.0025);
    TResultsPage page(store.session);
    page.show();
    page.OnPageShown();
    QCOMPARE(Count(page, TResultsPage::siAlphaMarks), 1);

    store.Add(310.0, 155e-6, 49000.0, 0.0025);
    page.OnStoreChanged();
    QCOMPARE(Count(page, TResultsPage::siAlphaMarks), 2);

    page.hide();
    store.Add(320.0, 160e-6, 48000.0, 0.0025);
    page.OnStoreChanged();
    QCOMPARE(Count(page, TResultsPage::siAlphaMarks), 2);

    page.show();
    page.OnPageShown();
    QCOMPARE(Count(page, TResultsPage::siAlphaMarks), 3);
}

void TestResultsPage::tipShowsTheMarkerUnderTheMouse() {
    TStore store;
    store.Add(300.0, 150e-6, 50000.0, 0.0025);
    store.Add(320.0, 160e-6, 48000.0, 0.0026);
    TResultsPage page(store.session);
    page.resize(900, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.OnPageShown();

    auto* view = page.findChild<QGraphicsView*>("Chart2");
    QXYSeries* sigma = page.Series(TResultsPage::siSigmaMarks);
    const QPointF marker = sigma->points()[1];
    const QPoint at =
        view->mapFromScene(sigma->chart()->mapToScene(sigma->chart()->mapToPosition(marker, sigma)));

    QTest::mouseMove(view->viewport(), at + QPoint(2, -1));
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().startsWith("Simga, 1/Ohmcm: 480"), qPrintable(QToolTip::text()));
    QVERIFY(QToolTip::text().contains("320.00 K"));

    QTest::mouseMove(view->viewport(), at + QPoint(40, 30));
    QTRY_VERIFY(!QToolTip::isVisible());
}

// A point with the spread of its readings gets an error bar and a tip "value ± u unit"; the switch
// hides bars and bands. Without any spread only the fit's confidence band is there.
void TestResultsPage::errorBarsAndBandsWhereTheSpreadIsKnown() {
    TStore store;
    for (int i = 0; i < 4; ++i)
        store.Add(300.0 + 10.0 * i, (150.0 + i) * 1e-6, 50000.0 - 500.0 * i, 0.0025);
    store.g.sDataConfig.Degree = {1, 1, 1, 1};
    TResultsPage page(store.session);
    page.resize(900, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.OnPageShown();
    auto* box = Child<QCheckBox>(page, "CheckBoxErrorBars");
    QVERIFY(page.UncertaintyShown()); // four temperatures, degree 1: a band
    QVERIFY(page.ErrorBars(0).empty());
    store.g.sDataConfig.Degree = {3, 3, 3, 3};
    page.OnStoreChanged();
    QVERIFY(!page.UncertaintyShown()); // no degree of freedom left, no spread: nothing to show
    QVERIFY(!box->isEnabled());

    const _sModeSpread spread = SimulatorNoiseSpread();
    for (std::size_t t = 0; t < 3; ++t) // the last point keeps no spread
        for (int mode = 0; mode < MeasureModeCount; ++mode)
            store.g.MeasureData.SetModeSpread(t, 0, mode, spread);
    page.OnStoreChanged();
    QVERIFY(box->isEnabled() && box->isChecked());
    QVERIFY(page.UncertaintyShown());
    const std::vector<_sReportXY> bars = page.ErrorBars(0);
    QCOMPARE(bars.size(), std::size_t{3});
    for (const _sReportXY& bar : bars)
        QVERIFY(bar.U > 0.0 && bar.U < 0.5); // uV/K

    auto* view = page.findChild<QGraphicsView*>("Chart2");
    QXYSeries* alpha = page.Series(TResultsPage::siAlphaMarks);
    const QPoint at = view->mapFromScene(
        alpha->chart()->mapToScene(alpha->chart()->mapToPosition(alpha->points()[1], alpha)));
    const QString tip = page.TipAt(at);
    QVERIFY2(tip.startsWith(QStringLiteral("Alpha, uV/K: 151")) &&
                 tip.contains(QStringLiteral(" \u00b1 0.")) && tip.contains(QStringLiteral("uV/K\n310.00 K")),
             qPrintable(tip));
    // The marker without spread keeps the plain tip.
    const QPoint last = view->mapFromScene(
        alpha->chart()->mapToScene(alpha->chart()->mapToPosition(alpha->points()[3], alpha)));
    QVERIFY2(!page.TipAt(last).contains(QStringLiteral("\u00b1")), qPrintable(page.TipAt(last)));

    box->click();
    QVERIFY(!page.UncertaintyShown());
    QVERIFY(page.ErrorBars(0).empty());
    box->click();
    QVERIFY(page.UncertaintyShown());
}

void TestResultsPage::extremeValuesKeepTheAxesFinite() {
    TStore store;
    store.g.sDataConfig.Degree = {1, 1, 1, 1};
    store.Add(300.0, 150e-6, 1e300, 0.0025);
    store.Add(320.0, 150e-6, 1e-300, 0.0025);
    store.Add(340.0, 150e-6, 50000.0, 0.0025);
    TResultsPage page(store.session);
    page.resize(800, 600);
    page.show();
    page.OnPageShown();

    QVERIFY(Count(page, TResultsPage::siSigmaMarks) >= 2);
    QVERIFY(AllFinite(page));
    for (int i = 0; i < TResultsPage::SeriesCount; ++i) {
        for (QAbstractAxis* axis : page.Series(i)->attachedAxes()) {
            auto* value = qobject_cast<QValueAxis*>(axis);
            QVERIFY(value);
            QVERIFY(std::isfinite(value->min()) && std::isfinite(value->max()) &&
                    value->min() < value->max());
        }
    }
    QVERIFY(!page.grab().isNull());
}

void TestResultsPage::axisTitlesAreNotCutInTheWindowsSize() {
    TStore store;
    TResultsPage page(store.session);
    // About the size the page has in a main window of its initial size.
    page.resize(636, 490);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.OnPageShown();
    QApplication::processEvents();

    QStringList shown;
    for (QGraphicsItem* item : Child<QGraphicsView>(page, "Chart2")->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            shown << text->toPlainText();
    for (const char* title : {"Alpha, uV/K", "Simga, 1/Ohmcm", "Kappa, W/mK", "Z * 10^-3, 1/K"})
        QVERIFY2(shown.contains(QString::fromLatin1(title)), qPrintable(shown.join(" | ")));
}

void TestResultsPage::bandsAreReadableInTheWindowsSizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("correction");
    QTest::addColumn<bool>("formulas");
    // About the sizes the page has in a main window of 870 x 640 and 1024 x 700.
    QTest::newRow("870 x 640") << QSize(600, 490) << true << false;
    QTest::newRow("870 x 640, no correction") << QSize(600, 490) << false << false;
    QTest::newRow("870 x 640, formulas") << QSize(600, 490) << true << true;
    QTest::newRow("1024 x 700, formulas") << QSize(754, 550) << true << true;
}

void TestResultsPage::bandsAreReadableInTheWindowsSizes() {
    QFETCH(QSize, size);
    QFETCH(bool, correction);
    QFETCH(bool, formulas);
    TStore store;
    store.g.sDataConfig.bUseCorrection = correction;
    store.g.sChart.bShowPol = formulas;
    // Three temperatures, values of a few per cent apart, as a short run gives.
    store.Add(300.0, 200e-6, 100000.0, 0.00058);
    store.Add(310.0, 203e-6, 97000.0, 0.000575);
    store.Add(320.0, 206e-6, 94000.0, 0.000568);
    TResultsPage page(store.session);
    page.resize(size);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.OnPageShown();
    QApplication::processEvents();

    const int markSeries[4] = {TResultsPage::siAlphaMarks, TResultsPage::siSigmaMarks,
                               TResultsPage::siKappaMarks, TResultsPage::siZMarks};
    for (int k = 0; k < 4; ++k) {
        // At least three labels, each a number, none repeated (the step suits the values).
        const QStringList labels = page.ValueLabels(k);
        QVERIFY2(labels.size() >= 3, qPrintable(QString::number(k) + ": " + labels.join(" ")));
        QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
        for (const QString& label : labels) {
            bool ok = false;
            label.toDouble(&ok);
            QVERIFY2(ok, qPrintable(label));
        }
        // Every marker whole inside its band's frame.
        QXYSeries* marks = page.Series(markSeries[k]);
        QCOMPARE(marks->count(), 3);
        const QRectF inside = marks->chart()->plotArea().adjusted(3.5, 3.5, -3.5, -3.5);
        for (const QPointF& p : marks->points())
            QVERIFY2(inside.contains(marks->chart()->mapToPosition(p, marks)),
                     qPrintable(QStringLiteral("band %1 at %2 K").arg(k).arg(p.x())));
    }
}

QTEST_MAIN(TestResultsPage)
#include "test_resultspage.moc"
