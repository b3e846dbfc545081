// The report's numbers and the CSV table: the reasons given for values that cannot be computed,
// the values in the report's units, the sections chosen, and the table's layout.

#include "evaluation/ccalccore.h"
#include "evaluation/evalfixture.h"
#include "evaluation/ucalcuncertainty.h"
#include "files/ucsvexport.h"
#include "files/ureportdata.h"
#include "files/usaveloadfile.h"
#include "model/csamplelist.h"
#include "support/noisespread.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

using namespace qm;

namespace {

constexpr TCalcValue AllValues[] = {cvAlpha, cvSigma, cvKappa, cvKappaCorr, cvZ, cvZCorr};

// A reason is given exactly when the calculator cannot compute the value, and it is the expected one.
TEST(ReportReason, NamesTheCauseExactlyWhenTheCalculatorFails) {
    const std::string dc = "T1 - T2 under DC current equals T1 - T2 without current";
    const std::string wire = "the lead wire length is 0";
    struct Case {
        const char* name;
        std::function<void(CSample&, _sMeasurePoint&)> damage;
        std::string expected[6]; // Alpha, Sigma, Kappa, KappaCorr, Z, ZCorr
    };
    const Case cases[] = {
        {"sound point", [](CSample&, _sMeasurePoint&) {}, {"", "", "", "", "", ""}},
        {"no temperature difference under DC+",
         [](CSample&, _sMeasurePoint& p) { p.Mode[mmDcPlus].dT1 = p.Mode[mmDcPlus].dT2 = 300.0; },
         {dc, "", dc, dc, "", dc}},
        {"lead wire length 0",
         [](CSample& s, _sMeasurePoint&) { s.dWireL = 0.0; },
         {"", "", "", wire, "", wire}},
        {"AC current 0",
         [](CSample&, _sMeasurePoint& p) { p.Mode[mmAc].dI = 0.0; },
         {"", "the current of the AC mode is 0", "the current of the AC mode is 0",
          "the current of the AC mode is 0", "", "the current of the AC mode is 0"}},
        {"AC voltage 0",
         [](CSample&, _sMeasurePoint& p) { p.Mode[mmAc].dU = 0.0; },
         {"", "the voltage of the AC mode is 0", "the voltage of the AC mode is 0",
          "the voltage of the AC mode is 0", "the voltage of the AC mode is 0",
          "the voltage of the AC mode is 0"}},
        {"side A 0",
         [](CSample& s, _sMeasurePoint&) { s.dA = 0.0; },
         {"", "side A, side B or length L of the sample is 0",
          "side A, side B or length L of the sample is 0", "side A, side B or length L of the sample is 0",
          "", "side A, side B or length L of the sample is 0"}},
        {"not measured in AC",
         [](CSample&, _sMeasurePoint& p) { p.Mode[mmAc].bMeasured = false; },
         {"not measured in all four current modes", "not measured in all four current modes",
          "not measured in all four current modes", "not measured in all four current modes",
          "not measured in all four current modes", "not measured in all four current modes"}},
    };
    for (const Case& c : cases) {
        CSample sample = WorkedSample();
        _sMeasurePoint point = WorkedPoint(&sample);
        c.damage(sample, point);
        for (int v = 0; v < 6; ++v) {
            SCOPED_TRACE(std::string(c.name) + ", value " + std::to_string(v));
            const std::string reason = ValueFailureReason(point, AllValues[v]);
            EXPECT_EQ(reason, c.expected[v]);
            if (!point.IsComplete())
                continue; // an incomplete point never reaches the calculator
            bool computes = true;
            try {
                CCalcCore(&point).GetValue(AllValues[v]);
            } catch (const ECalcError&) {
                computes = false;
            }
            EXPECT_EQ(reason.empty(), computes);
        }
    }
}

TEST(ReportNumber, SixSignificantDigitsWithZerosKeptAndTavrWithTwoDecimals) {
    const std::pair<double, const char*> cases[] = {
        {209.0, "209.000"},
        {1.6051, "1.60510"},
        {0.611552, "0.611552"},
        {0.0012, "0.00120000"},
        {-185.0, "-185.000"},
        {123456.7, "123457"},
        {0.0, "0"},
        {1.5e-7, "1.5e-07"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ReportNumberText(rcAlpha, value), text) << value;
    EXPECT_EQ(ReportNumberText(rcTavr, 299.994), "299.99");
}

// Three samples at three temperatures: sample 1 is not in use, sample 2 has no lead wire and its
// last point lacks the AC mode.
struct ReportStore {
    CSampleList samples;
    CMeasrueData store;
    ReportStore() {
        for (int j = 0; j < 3; ++j) {
            samples.push_back(std::make_unique<CSample>(WorkedSample()));
            samples.back()->SetDevId(20 + j);
        }
        samples[1]->SetUse(false);
        samples[2]->dWireL = 0.0;
        for (int k = 0; k < 3; ++k) {
            store.AddTemperature(300.0 + 10.0 * k);
            for (auto* s : samples)
                store.AddPoint(s);
            for (std::size_t j = 0; j < 3; ++j)
                store.GetPoint(static_cast<std::size_t>(k), j) = WorkedPoint(samples[j], 10.0 * k);
        }
        store.GetPoint(2, 2).Mode[mmAc].bMeasured = false;
    }
};

TEST(ReportData, SectionsOfTheSamplesInUseWithValuesInTheResultsPageUnits) {
    ReportStore m;
    _sReportOptions options;
    options.Degree = {2, 2, 2, 2};
    const _sReport report = BuildReport(m.store, m.samples, options);
    ASSERT_EQ(report.AllSamples.size(), 3u);
    EXPECT_FALSE(report.AllSamples[1].Sample.GetUse());
    ASSERT_EQ(report.Sections.size(), 2u); // sample 1 is not in use
    EXPECT_EQ(report.Sections[0].Sample.iIndex, 0u);
    EXPECT_EQ(report.Sections[1].Sample.Sample.GetDevId(), 22);

    const _sReportRow& row = report.Sections[0].Rows[1];
    const CCalcCore calc(&m.store.GetPoint(1, 0));
    EXPECT_EQ(row.dTref, 310.0);
    EXPECT_DOUBLE_EQ(row.Values[rcTavr].dValue, calc.GetTavr());
    EXPECT_DOUBLE_EQ(row.Values[rcAlpha].dValue, calc.GetAlpha() * 1e6);
    EXPECT_DOUBLE_EQ(row.Values[rcSigma].dValue, calc.GetSigma() * 0.01);
    EXPECT_DOUBLE_EQ(row.Values[rcKappaCorr].dValue, calc.GetKappaCorr());
    EXPECT_DOUBLE_EQ(row.Values[rcZCorr].dValue, calc.GetZCorr() * 1000.0);
    EXPECT_DOUBLE_EQ(row.Values[rcZT].dValue, calc.GetZCorr() * calc.GetTavr());

    // Sample 2: no corrected values (and so no ZT), one footnote for all of them; its last point
    // has a footnote of its own, and the numbering is shared by the whole report.
    const _sReportRow& noWire = report.Sections[1].Rows[0];
    EXPECT_TRUE(noWire.Values[rcKappa].bValid);
    for (int c : {rcKappaCorr, rcZCorr, rcZT}) {
        EXPECT_FALSE(noWire.Values[c].bValid);
        ASSERT_GE(noWire.Values[c].iNote, 1);
        EXPECT_EQ(report.Notes[static_cast<std::size_t>(noWire.Values[c].iNote) - 1],
                  "the lead wire length is 0");
    }
    const _sReportRow& missing = report.Sections[1].Rows[2];
    for (const _sReportValue& v : missing.Values) {
        EXPECT_FALSE(v.bValid);
        EXPECT_EQ(report.Notes[static_cast<std::size_t>(v.iNote) - 1],
                  "not measured in all four current modes");
    }
    EXPECT_EQ(report.Notes.size(), 2u);

    // Charts of sample 2: the corrected series are empty, Alpha has the two complete points.
    const auto& series = report.Sections[1].Series;
    EXPECT_EQ(series[0].Marks.size(), 2u);
    EXPECT_TRUE(series[2].Marks.empty());
    EXPECT_TRUE(series[2].bCorrected);
    // A fit of degree 2 through 3 points; the curve spans the reference temperatures in steps of
    // 0.1 K, as on the results page. Degree 5 through fewer temperatures falls back, in the report
    // as on the results page, to the highest degree the temperatures allow.
    EXPECT_TRUE(report.Sections[0].Series[0].bFitted);
    const _sReportSeries asked5 = BuildReport(m.store, m.samples, {}).Sections[0].Series[0];
    EXPECT_TRUE(asked5.bFitted);
    EXPECT_EQ(asked5.iAskedDegree, 5);
    EXPECT_EQ(asked5.iDegree, asked5.iTemperatures - 1);
    const _sReportSeries fallen =
        BuildReportSeries(m.store, report.Sections[0].Sample.iIndex, 0, 5, true, /*fallBack=*/true);
    EXPECT_TRUE(fallen.bFitted);
    EXPECT_EQ(fallen.iAskedDegree, 5);
    EXPECT_GE(fallen.iTemperatures, 1);
    EXPECT_EQ(fallen.iDegree, fallen.iTemperatures - 1);
    EXPECT_FALSE(fallen.Curve.empty());
    EXPECT_FALSE(fallen.Formula.empty());
    const auto& curve = report.Sections[0].Series[0].Curve;
    ASSERT_GE(curve.size(), 200u);
    EXPECT_DOUBLE_EQ(curve.front().X, 300.0);
    EXPECT_NEAR(curve.back().X, 320.0, 0.1 + 1e-9);
}

TEST(ReportData, ChosenSamplesDegreesAndNoCorrection) {
    ReportStore m;
    _sReportOptions options;
    options.Samples = {1, 7}; // 7 does not exist
    options.Degree = {1, 0, 2, 1};
    options.bUseCorrection = false;
    const _sReport report = BuildReport(m.store, m.samples, options);
    ASSERT_EQ(report.Sections.size(), 1u);
    const _sReportSection& s = report.Sections[0];
    EXPECT_EQ(s.Sample.iIndex, 1u);
    EXPECT_EQ(s.Series[1].iDegree, 0);
    EXPECT_FALSE(s.Series[3].bCorrected);
    EXPECT_EQ(std::count(s.Series[1].Formula.begin(), s.Series[1].Formula.end(), 'X'), 0); // a constant
    // Without correction ZT is Z x Tavr.
    const CCalcCore calc(&m.store.GetPoint(0, 1));
    EXPECT_DOUBLE_EQ(s.Rows[0].Values[rcZT].dValue, calc.GetZ() * calc.GetTavr());
}

TEST(CsvTable, OneRowPerSampleAndTemperatureWithEmptyCellsAndExactNumbers) {
    ReportStore m;
    const std::string csv = ComposeCsvTable(m.store, m.samples);
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "sample,dev_id,in_use,tref_K,tavr_K,alpha_uV_per_K,sigma_S_per_cm,kappa_W_per_mK,"
                    "kappa_corr_W_per_mK,z_1e-3_per_K,z_corr_1e-3_per_K,zt,u_tavr_K,u_alpha_uV_per_K,"
                    "u_sigma_S_per_cm,u_kappa_W_per_mK,u_kappa_corr_W_per_mK,u_z_1e-3_per_K,"
                    "u_z_corr_1e-3_per_K,u_zt");
    std::vector<std::string> rows;
    while (std::getline(in, line))
        rows.push_back(line);
    ASSERT_EQ(rows.size(), 9u); // every sample, used or not
    EXPECT_EQ(rows[3].substr(0, 13), "1,21,0,300,30");
    EXPECT_EQ(rows[8], "2,22,1,320,,,,,,,,,,,,,,,,"); // not measured in AC
    // No lead wire: the corrected cells and ZT are empty, the rest is there.
    EXPECT_EQ(rows[6].substr(rows[6].size() - 1), ",");

    // The cells read back as exactly the report's doubles.
    const _sReport report = BuildReport(m.store, m.samples, {});
    std::vector<std::string> cells;
    std::istringstream row(rows[1]);
    for (std::string cell; std::getline(row, cell, ',');)
        cells.push_back(cell);
    // Without the spread of the readings no uncertainty is known: the u_ cells are empty.
    ASSERT_EQ(cells.size(), 19u); // the last empty cell has no comma after it
    EXPECT_EQ(rows[1].substr(rows[1].size() - 8), ",,,,,,,,");
    for (int c = 0; c < ReportColumnCount; ++c)
        EXPECT_EQ(std::stod(cells[4 + static_cast<std::size_t>(c)]),
                  report.Sections[0].Rows[1].Values[c].dValue)
            << ReportColumnInfo(c).CsvName;
}

TEST(CsvTable, NeverReplacesAMeasurementFile) {
    ReportStore m;
    TempDir dir;
    const auto target = dir / "run.q47";
    const std::string measurement = EncodeMeasureFile(m.store, m.samples);
    TempDir::Write(target, measurement);
    const FileResult result = ExportCsvTable(target, m.store, m.samples);
    EXPECT_FALSE(result);
    EXPECT_NE(result.Message.find("is a measurement file"), std::string::npos);
    EXPECT_EQ(TempDir::Read(target), measurement);
    EXPECT_TRUE(ExportCsvTable(dir / "table.csv", m.store, m.samples));
}

} // namespace

// With the spread of the readings every computed value carries its uncertainty in the column's
// units, a value that cannot be computed none; the markers carry theirs and the curve its band.
TEST(ReportData, UncertaintiesFollowTheValuesAndTheirUnits) {
    ReportStore m;
    const _sModeSpread spread = SimulatorNoiseSpread();
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t j = 0; j < 3; ++j)
            for (int mode = 0; mode < MeasureModeCount; ++mode)
                m.store.SetModeSpread(k, j, mode, spread);
    _sReportOptions options;
    options.Degree = {1, 1, 1, 1};
    const _sReport report = BuildReport(m.store, m.samples, options);
    const _sReportRow& row = report.Sections[0].Rows[1];
    double alpha = 0.0;
    ASSERT_TRUE(PropagateUncertainty(
        m.store.GetPoint(1, 0), [](const CCalcCore& c) { return c.GetAlpha(); }, alpha));
    EXPECT_DOUBLE_EQ(row.Uncertainty[rcAlpha].dValue, alpha * 1e6);
    for (const _sReportValue& u : row.Uncertainty)
        EXPECT_TRUE(u.bValid && u.dValue > 0.0);
    // Sample 2 has no lead wire: KappaCorr, ZCorr and ZT have no value and no uncertainty.
    const _sReportRow& noWire = report.Sections[1].Rows[0];
    EXPECT_FALSE(noWire.Uncertainty[rcKappaCorr].bValid);
    EXPECT_FALSE(noWire.Uncertainty[rcZT].bValid);
    EXPECT_TRUE(noWire.Uncertainty[rcKappa].bValid);

    const _sReportSeries& series = report.Sections[0].Series[0];
    ASSERT_EQ(series.Marks.size(), 3u);
    EXPECT_TRUE(series.Marks[1].bU);
    EXPECT_DOUBLE_EQ(series.Marks[1].U, alpha * 1e6);
    ASSERT_FALSE(series.Curve.empty());
    EXPECT_TRUE(series.Curve.front().bU); // three temperatures, two coefficients
    EXPECT_EQ(series.CoefErrors.size(), 2u);

    // How they are printed: one significant digit, two when the first is 1 or 2.
    const struct {
        double Value, U;
        const char* ValueText;
        const char* UText;
    } texts[] = {{200.0213, 0.034, "200.02", "0.03"},
                 {200.0213, 0.0243, "200.021", "0.024"},
                 {1234.5, 56.0, "1234", "56"},
                 {0.15917, 0.00012, "0.15917", "0.00012"},
                 {5.0, 0.0, "5", ""}};
    for (const auto& t : texts) {
        EXPECT_EQ(ValueAtUncertaintyText(t.Value, t.U), t.ValueText);
        EXPECT_EQ(UncertaintyText(t.U), t.UText);
    }
}
