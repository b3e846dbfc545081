/*
 * Runs the built command-line program on measurement files made by the test and checks its
 * commands: info, export (text or CSV), fit and report. The outputs are compared with the
 * library's own output and with the property table. MeasurementFile builds samples and a store
 * with known linear Seebeck values and encodes them. The CliFilesTest fixture writes that file and
 * a small INI into a fresh temporary folder, and Run passes the INI to every call. Report output
 * is read back through pdftotext and pdfinfo. Exit status 2 marks bad command lines and 3 marks
 * unreadable input.
 */
#include "base/unumtext.h"
#include "cli/clirunner.h"
#include "files/uexportfile.h"
#include "files/ureportdata.h"
#include "files/usaveloadfile.h"
#include "model/csamplelist.h"
#include "support/capture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

using namespace qm;

namespace {
// Set by the build; when false, every report case is skipped or left out, so the other checks
// still run.
constexpr bool HasReport = QM_HAS_REPORT;

// A measurement of `samples` samples at 250, 270, ... K whose Seebeck coefficient grows linearly
// with temperature: (200 + 0.3 (T - 300) + j) uV/K for sample j. The last sample has its points
// measured at the first three temperatures only.
struct MeasurementFile {
    CSampleList Samples;
    CMeasrueData Store;

    // Samples share geometry and current and differ in DevId (10 + j) and, through the voltages
    // below, in their Seebeck term.
    MeasurementFile(int samples, int temperatures) {
        for (int j = 0; j < samples; ++j) {
            auto s = std::make_unique<CSample>();
            s->SetDevId(10 + j);
            s->SetA(1.5, usMilli);
            s->SetB(1.5, usMilli);
            s->SetL(4, usMilli);
            s->SetWireL(20, usMilli);
            s->SetWireD(0.05, usMilli);
            s->SetCurrent(40, usMilli);
            Samples.push_back(std::move(s));
        }
        for (int k = 0; k < temperatures; ++k) {
            const double t = 250.0 + 20.0 * k;
            // Each temperature first gets one point per sample, in sample order, so the setters
            // below can reach a point by temperature index k and sample index j.
            Store.AddTemperature(t);
            for (const auto* s : Samples)
                Store.AddPoint(s);
            for (int j = 0; j < samples; ++j) {
                const auto kk = static_cast<std::size_t>(k);
                const auto jj = static_cast<std::size_t>(j);
                // With 3 samples and 6 temperatures, sample 2 is unmeasured at k = 3, 4, 5 (310,
                // 330, 350 K); every other point is measured.
                const bool measured = j + 1 < samples || k < 3;
                // The Seebeck term of the struct comment: sample 2 at 300 K gives 202, and sample
                // 0 at 250 K gives 200 + 0.3 * (-50) + 0 = 185.
                const double a = 200.0 + 0.3 * (t - 300.0) + j;
                Store.SetTamb(kk, jj, 295.0);
                Store.SetModeData(kk, jj, mmOff, t, t, 1000.0, 0.0, measured);
                Store.SetModeData(kk, jj, mmDcPlus, t + 0.5, t - 0.5, 1000.0 + a, 40.0, measured);
                Store.SetModeData(kk, jj, mmDcMinus, t - 0.5, t + 0.5, 1000.0 - a, -40.0, measured);
                Store.SetModeData(kk, jj, mmAc, t, t, 1000.0, 40.0, measured);
            }
        }
    }
    std::string Bytes() const { return EncodeMeasureFile(Store, Samples); }
};

struct CliFilesTest : ::testing::Test {
    TempDir dir;
    std::filesystem::path ini = dir / "lab.INI";
    std::filesystem::path file = dir / "run.q47";

    // Every test starts from an INI that configures three samples and a file with three samples at
    // six temperatures, so the two agree unless a test rewrites one of them.
    CliFilesTest() {
        TempDir::Write(ini, "[Samples]\nSampleCount=3\n");
        TempDir::Write(file, MeasurementFile(3, 6).Bytes());
    }
    CliResult Run(std::vector<std::string> args) {
        // Puts --ini in front of the arguments, so each run reads the fixture's INI, which a test
        // may rewrite between runs.
        args.insert(args.begin(), {"--ini", ini.string()});
        return RunCli(args);
    }
};
} // namespace

TEST_F(CliFilesTest, InfoDescribesTheFileAsItIs) {
    TempDir::Write(file, MeasurementFile(4, 4).Bytes()); // more samples than configured
    const CliResult r = Run({"info", file.string()});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // Info lists all four samples although the INI configures three; Tref 3 has 3 of 4 complete
    // points because sample 3 is measured only at the first three temperatures.
    EXPECT_EQ(r.Out, "Reference temperatures: 4\nSamples: 4\n"
                     "Sample 0: DevId=10 A=1.5 B=1.5 L=4 WireL=20 WireD=0.05 mm, I=40 mA\n"
                     "Sample 1: DevId=11 A=1.5 B=1.5 L=4 WireL=20 WireD=0.05 mm, I=40 mA\n"
                     "Sample 2: DevId=12 A=1.5 B=1.5 L=4 WireL=20 WireD=0.05 mm, I=40 mA\n"
                     "Sample 3: DevId=13 A=1.5 B=1.5 L=4 WireL=20 WireD=0.05 mm, I=40 mA\n"
                     "Tref 0: 250 K, complete points 4 of 4\n"
                     "Tref 1: 270 K, complete points 4 of 4\n"
                     "Tref 2: 290 K, complete points 4 of 4\n"
                     "Tref 3: 310 K, complete points 3 of 4\n");
}

TEST_F(CliFilesTest, ExportLoadsWithTheConfiguredSampleCount) {
    // With two samples configured, the three-sample file must load into two samples, so sample 2
    // drops out of the export.
    TempDir::Write(ini, "[Samples]\nSampleCount=2\n");
    const auto out = dir / "run.txt";
    const CliResult r = Run({"export", file.string(), out.string()});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out + r.Err, "");

    // Exactly what the library writes for the file loaded into two samples, apart from the time.
    MeasurementFile two(2, 0);
    CMeasrueData loaded;
    // Loads the same file through the library into two samples, giving the text the program should
    // have written.
    ASSERT_TRUE(LoadMeasureFile(file, loaded, two.Samples));
    const std::string text = TempDir::Read(out);
    const std::string composed = ComposeResultText(loaded, std::tm{});
    // Everything from the first line break on must match; only the first line may differ.
    EXPECT_EQ(text.substr(text.find("\r\n")), composed.substr(composed.find("\r\n")));
    EXPECT_NE(text.find("Sample #1. In device ID 11\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Sample #2."), std::string::npos);
}

TEST_F(CliFilesTest, FitGivesPointsFormulaAndRmsPerProperty) {
    // The four degrees go to the properties in the order they are printed: Alpha 1, Sigma 0, Kappa
    // 5, Z 2.
    const CliResult r = Run({"fit", file.string(), "--sample", "2", "--degrees", "1,0,5,2"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // Sample 2's Alpha in V/K is 202e-6 + 0.3e-6 * (T - 300), so the intercept is 202e-6 - 90e-6 =
    // 1.12e-4 and the slope is 3e-7, as the expected formula shows.
    EXPECT_EQ(r.Err, "");
    // Three complete points of sample 2; Alpha is (202 + 0.3 (T - 300)) uV/K exactly.
    EXPECT_EQ(r.Out.rfind("Sample 2 (DevId 12), 6 reference temperatures, Kappa and Z corrected for the "
                          "lead wires\nAlpha, V/K: 3 points, degree 1, rms ",
                          0),
              0u)
        << r.Out;
    // Three points, two coefficients: one degree of freedom gives the standard errors.
    EXPECT_NE(r.Out.find("\n  +3.0000000E-07*X^1+1.1200000E-04\n  standard errors (x^1 first): "),
              std::string::npos)
        << r.Out;
    // Every point has the same geometry and voltages, so Sigma is the same at every point: a
    // constant fits exactly, with rms 0 and standard error 0.
    EXPECT_NE(r.Out.find("\nSigma, S/m: 3 points, degree 0, rms 0\n  +7.1111111E+04\n"
                         "  standard errors (x^0 first): 0\n"),
              std::string::npos)
        << r.Out;
    // A degree 5 polynomial has six coefficients, more than three points can fix, so Kappa is not
    // fitted, while Z's degree 2 with three coefficients is.
    EXPECT_NE(r.Out.find("\nKappa, W/(m K): 3 points, no fit of degree 5 (too few distinct temperatures)\n"
                         "Z, 1/K: 3 points, degree 2, rms "),
              std::string::npos)
        << r.Out;

    // Degrees default to the settings; --no-correction and bUseCorrection=0 both switch it off.
    TempDir::Write(ini, "[sDataConfig]\nDegreeOfAlpha=0\nbUseCorrection=0\n");
    // Sample 0 has all six points; Alpha takes degree 0 from the INI, and Kappa's degree 5 comes
    // from the program's default because this INI does not set it.
    const CliResult plain = Run({"fit", file.string(), "--sample", "0"});
    EXPECT_EQ(plain.ExitCode, 0) << plain.Err;
    EXPECT_NE(plain.Out.find("no correction\nAlpha, V/K: 6 points, degree 0, rms "), std::string::npos)
        << plain.Out;
    EXPECT_NE(plain.Out.find("Kappa, W/(m K): 6 points, degree 5, rms "), std::string::npos);
}

TEST_F(CliFilesTest, FitOfAPropertyWithoutValuesSaysSo) {
    MeasurementFile m(3, 6);
    for (auto* s : m.Samples)
        s->SetWireL(0, usMilli); // no lead wire length: nothing to correct with
    TempDir::Write(file, m.Bytes());
    // Degree 1 everywhere asks for fits that three or more points could give, so the Kappa and Z
    // messages come from the missing values and not from too few points.
    const CliResult r = Run({"fit", file.string(), "--sample", "1", "--degrees", "1,1,1,1"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("\nKappa, W/(m K): no fit, no point of this sample gives a value\n"
                         "Z, 1/K: no fit, no point of this sample gives a value\n"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("\nSigma, S/m: 6 points, degree 1"), std::string::npos);
    // Without correction the uncorrected Kappa is fitted, which does not use the wire length, so
    // all six points count again.
    const CliResult off = Run({"fit", file.string(), "--sample", "1", "--no-correction"});
    EXPECT_NE(off.Out.find("\nKappa, W/(m K): 6 points"), std::string::npos) << off.Out;
}

// A damaged input file: one line on stderr naming the file and the fault, status 3, no output
// file and nothing on stdout.
TEST_F(CliFilesTest, DamagedFileGivesOneLineAndStatus3) {
    const std::string good = TempDir::Read(file);
    std::string version = good;
    // With byte 6 set to 2, the expected fault below reports format version 2.
    version[6] = 2;
    // Three faults: a file cut after 412 bytes, bytes of another format, and a good file with an
    // unsupported version. Every command must refuse each of them in the same way.
    const struct {
        std::string Bytes;
        std::string Fault;
    } damaged[] = {
        {good.substr(0, 412), "file ends after 412 of " + std::to_string(good.size()) + " bytes"},
        {"PK\x03\x04 something else", "not a QM4750 measurement file"},
        {version, "format version 2 is not supported"},
    };
    const auto out = dir / "out.txt";
    const auto csv = dir / "out.csv";
    const auto pdf = dir / "out.pdf";
    for (const auto& d : damaged) {
        TempDir::Write(file, d.Bytes);
        // The report case also asks for pictures, so any folder it made would show in the entry
        // count below.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"info", file.string()},
                 {"export", file.string(), out.string()},
                 {"export", file.string(), csv.string(), "--csv"},
                 {"report", file.string(), pdf.string(), "--png", (dir / "pics").string()},
                 {"fit", file.string(), "--sample", "0"}}) {
            if (args[0] == "report" && !HasReport)
                continue;
            SCOPED_TRACE(args[0] + ": " + d.Fault);
            const CliResult r = Run(args);
            EXPECT_EQ(r.ExitCode, 3);
            EXPECT_EQ(r.Out, "");
            // The prefix is "qm4750-cli: " (12 characters), the path, then ": " (2 more), so
            // skipping 14 + path length leaves the fault text; equality means the message starts
            // with that prefix.
            EXPECT_EQ(r.Err, "qm4750-cli: " + file.string() + ": " + r.Err.substr(14 + file.string().size()));
            EXPECT_NE(r.Err.find(d.Fault), std::string::npos) << r.Err;
            // Exactly one line break means exactly one line. The folder must still hold only
            // lab.INI and run.q47, the two entries counted next.
            EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1);
            // No output of any kind, not even a temporary file.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
        }
    }
    // A missing input file is an input fault too and gives status 3, not 2.
    const CliResult missing = Run({"info", (dir / "none.q47").string()});
    EXPECT_EQ(missing.ExitCode, 3);
    EXPECT_NE(missing.Err.find("none.q47"), std::string::npos);
}

TEST_F(CliFilesTest, BadCommandLinesGiveStatus2) {
    const std::string f = file.string();
    TempDir::Write(dir / "other.q47", MeasurementFile(3, 6).Bytes()); // never replaced by an output
    // The cases are missing or extra arguments, options foreign to the command, and sample 3 (only
    // 0 to 2 exist), -1 or "x". They also cover three, five or empty degrees and degree 6, where 5
    // passes above. The rest are outputs that name the input or another .q47 file, and an unknown
    // paper size.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"info"},
                                               {"info", f, f},
                                               {"info", f, "--sample", "0"},
                                               {"export", f},
                                               {"export", f, f}, // would overwrite the measurement
                                               {"fit", f},
                                               {"fit", f, "--sample", "3"},
                                               {"fit", f, "--sample", "-1"},
                                               {"fit", f, "--sample", "x"},
                                               {"fit", f, "--sample", "0", "--degrees", "1,2,3"},
                                               {"fit", f, "--sample", "0", "--degrees", "1,2,3,6"},
                                               {"fit", f, "--sample", "0", "--degrees", "1,2,3,4,5"},
                                               {"fit", f, "--sample", "0", "--degrees", "1,,3,4"},
                                               {"fit", "--sample", "0"},
                                               {"export", f, (dir / "other.q47").string(), "--csv"},
                                               {"report", f},
                                               {"report", f, f},
                                               {"report", f, (dir / "other.q47").string()},
                                               {"report", f, "x.pdf", "--sample", "3"},
                                               {"report", f, "x.pdf", "--degrees", "1,2"},
                                               {"report", f, "x.pdf", "--paper", "A5"}}) {
        if (args[0] == "report" && !HasReport)
            continue;
        SCOPED_TRACE(args.size() > 2 ? args[0] + " " + args.back() : args[0]);
        const CliResult r = Run(args);
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_NE(r.Err.find("Usage: qm4750-cli"), std::string::npos);
        EXPECT_EQ(r.Out, "");
    }
    // No refused call may write the input or the other measurement file.
    EXPECT_EQ(TempDir::Read(file), MeasurementFile(3, 6).Bytes());
    EXPECT_EQ(TempDir::Read(dir / "other.q47"), MeasurementFile(3, 6).Bytes());
    // x.pdf is a relative path, so a report would have landed in the working directory, which is
    // where this looks.
    EXPECT_FALSE(std::filesystem::exists("x.pdf"));
}

namespace {
// Splits on every separator; getline drops only a final empty piece, so "a\n" gives {"a"} and
// empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Splits on any run of blanks, so the column spacing pdftotext chooses does not matter when rows
// are compared.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}
} // namespace

// The report's tables hold the values of the results export, in the results page's units: every
// complete row of every sample of the export is a row of the PDF's text.
TEST_F(CliFilesTest, ReportHoldsTheValuesOfTheExport) {
    if (!HasReport)
        GTEST_SKIP() << "the report command is built with the window only";
    const auto txt = dir / "run.txt";
    const auto pdf = dir / "run.pdf";
    ASSERT_EQ(Run({"export", file.string(), txt.string()}).ExitCode, 0);
    const CliResult r = Run({"report", file.string(), pdf.string(), "--degrees", "2,2,2,2"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out + r.Err, "");
    // Layout mode keeps each table row of the PDF on one text line, which the row comparison below
    // relies on.
    const std::string text = Capture("pdftotext -layout '" + pdf.string() + "' -");
    ASSERT_NE(text.find("QM4750 measurement report"), std::string::npos) << "pdftotext missing?";
    std::vector<std::vector<std::string>> reportRows;
    for (const std::string& line : Split(text, '\n'))
        reportRows.push_back(Words(line));

    int complete = 0;
    int incomplete = 0;
    for (const std::string& line : Split(TempDir::Read(txt), '\n')) {
        const std::vector<std::string> cells = Split(line, '\t');
        // A data row has 3 leading cells, 20 mode cells and 7 results, which makes 30, and Tavr is
        // cell 23. Shorter lines and lines with '#' in the first cell are headings.
        if (cells.size() < 30 || cells[0].find('#') != std::string::npos)
            continue;
        // #, Tref, Tamb, 4 x 5 mode cells, Tavr, Alpha, Sigma, Kappa, Z, KappaCorr, ZCorr.
        const auto cell = [&](std::size_t i) { return std::string(TrimBlanks(cells[i])); };
        // A "-" for Tavr marks a point not measured in all modes; such rows are counted but not
        // searched for in the report.
        if (cell(23) == "-") {
            ++incomplete;
            continue;
        }
        const double tavr = std::stod(cell(23));
        const double alpha = std::stod(cell(24)), sigma = std::stod(cell(25)), kappa = std::stod(cell(26));
        const double z = std::stod(cell(27)), kappaCorr = std::stod(cell(28)), zCorr = std::stod(cell(29));
        // Converts the export's SI values to the report's units: Alpha V/K times 1e6 gives uV/K,
        // Sigma S/m times 0.01 gives 1/Ohm cm, and Z 1/K times 1000 gives 10^-3 1/K. ZT is ZCorr
        // times Tavr.
        const std::vector<std::string> expected = {
            cell(0),
            cell(1),
            cell(23),
            ReportNumberText(rcAlpha, alpha * 1e6),
            ReportNumberText(rcSigma, sigma * 0.01),
            ReportNumberText(rcKappa, kappa),
            ReportNumberText(rcKappaCorr, kappaCorr),
            ReportNumberText(rcZ, z * 1000.0),
            ReportNumberText(rcZCorr, zCorr * 1000.0),
            ReportNumberText(rcZT, zCorr * tavr),
        };
        // A report line must equal the whole expected word list, number, Tref and Tavr included,
        // not just contain it.
        EXPECT_NE(std::find(reportRows.begin(), reportRows.end(), expected), reportRows.end()) << line;
        ++complete;
    }
    // 3 samples times 6 temperatures is 18 rows; sample 2's three unmeasured points leave 15
    // complete.
    EXPECT_EQ(complete, 15); // 3 samples x 6 temperatures, sample 2 measured at 3 of them
    EXPECT_EQ(incomplete, 3);
    // The incomplete points are left out of the tables, and the report must say why.
    EXPECT_NE(text.find("not measured in all four current modes"), std::string::npos);
    for (const char* heading :
         {"Sample # 0 (DevId 10)", "Sample # 1 (DevId 11)", "Sample # 2 (DevId 12)", "Alpha, uV/K",
          "Sigma, 1/Ohm cm", "Kappa, W/mK", "Z, 10^-3 1/K", "Page 1 of "})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
}

TEST_F(CliFilesTest, ReportOfChosenSamplesWithPictures) {
    if (!HasReport)
        GTEST_SKIP() << "the report command is built with the window only";
    const auto pdf = dir / "one.pdf";
    const auto pics = dir / "pics";
    // Sample 1 only, on Letter paper, without the lead-wire correction, with its pictures written
    // to pics.
    const CliResult r = Run({"report", file.string(), pdf.string(), "--sample", "1", "--png", pics.string(),
                             "--paper", "Letter", "--no-correction"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string text = Capture("pdftotext -layout '" + pdf.string() + "' -");
    EXPECT_NE(text.find("Sample # 1 (DevId 11)"), std::string::npos);
    EXPECT_EQ(text.find("Sample # 0 ("), std::string::npos);
    EXPECT_NE(text.find("Kappa and Z not corrected"), std::string::npos);
    // Letter paper is 612 x 792 points.
    EXPECT_NE(Capture("pdfinfo '" + pdf.string() + "'").find("612 x 792 pts (letter)"), std::string::npos);
    for (const char* name : {"sample1_alpha.png", "sample1_sigma.png", "sample1_kappa.png", "sample1_z.png"})
        EXPECT_TRUE(std::filesystem::exists(pics / name)) << name;
    // Only sample 1's four pictures are written, and nothing else goes into the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pics), {}), 4);
}

// Every output names each property of the property table once, in the table's order: the CSV's
// columns, the properties `fit` prints, and the report's charts, formulas and pictures.
TEST_F(CliFilesTest, OutputsListExactlyThePropertiesOfTheTable) {
    // The value columns are Tavr, each property, its corrected column where it has one, then ZT;
    // each of them also has an uncertainty column with "u_" before its name.
    std::vector<std::string> values{"tavr_K"};
    for (const _sPropertyInfo& p : PropertyTable) {
        values.push_back(p.Column.CsvName);
        if (p.HasCorrection())
            values.push_back(p.CorrectedColumn.CsvName);
    }
    values.push_back("zt");
    std::vector<std::string> expected{"sample", "dev_id", "in_use", "tref_K"};
    expected.insert(expected.end(), values.begin(), values.end());
    for (const std::string& v : values)
        expected.push_back("u_" + v);
    const auto csv = dir / "table.csv";
    ASSERT_EQ(Run({"export", file.string(), csv.string(), "--csv"}).ExitCode, 0);
    std::istringstream table(TempDir::Read(csv));
    std::string header, column;
    std::getline(table, header);
    std::istringstream cells(header);
    std::vector<std::string> columns;
    // The header is split on bare commas, so this relies on no column name being quoted.
    while (std::getline(cells, column, ','))
        columns.push_back(column);
    EXPECT_EQ(columns, expected);

    // fit: a line per property ("Alpha, V/K: ..."), its formula and errors indented below it.
    const CliResult fit = Run({"fit", file.string(), "--sample", "0"});
    ASSERT_EQ(fit.ExitCode, 0) << fit.Err;
    std::istringstream lines(fit.Out);
    std::string line;
    std::getline(lines, line); // the sample
    std::vector<std::string> fitted;
    // Indented lines hold formulas and errors; every other line starts with "Name, unit:", so the
    // text before the colon is, for example, "Alpha, V/K".
    while (std::getline(lines, line))
        if (line.rfind("  ", 0) != 0)
            fitted.push_back(line.substr(0, line.find(':')));
    std::vector<std::string> names;
    for (const _sPropertyInfo& p : PropertyTable)
        names.push_back(std::string(p.Name) + ", " + p.SiUnit);
    EXPECT_EQ(fitted, names) << fit.Out;

    if (!HasReport)
        return;
    const auto pdf = dir / "report.pdf";
    const auto pics = dir / "pics";
    ASSERT_EQ(Run({"report", file.string(), pdf.string(), "--sample", "0", "--png", pics.string()}).ExitCode,
              0);
    const std::string text = Capture("pdftotext -layout '" + pdf.string() + "' -");
    std::size_t pictures = 0;
    for (const _sPropertyInfo& p : PropertyTable) {
        EXPECT_NE(text.find(p.PrintTitle), std::string::npos) << p.Name;
        EXPECT_NE(text.find(std::string(p.Name) + " in " + p.SiUnit), std::string::npos) << p.Name;
        // Picture names are lowercase, "sample0_" plus the property name, matching
        // sample1_alpha.png above.
        std::string picture = std::string("sample0_") + p.Name + ".png";
        std::transform(picture.begin(), picture.end(), picture.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        pictures += std::filesystem::exists(pics / picture);
    }
    EXPECT_EQ(pictures, std::size(PropertyTable));
    // Only the sample's property pictures are written: one file per property and nothing more.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pics), {}), PropertyCount);
}

TEST_F(CliFilesTest, ReportAndTableOfAMeasurementWithoutTemperatures) {
    // A measurement with samples but no reference temperatures must still give a report and a
    // table.
    TempDir::Write(file, MeasurementFile(3, 0).Bytes());
    if (HasReport) {
        const auto pdf = dir / "empty.pdf";
        ASSERT_EQ(Run({"report", file.string(), pdf.string()}).ExitCode, 0);
        EXPECT_NE(Capture("pdftotext '" + pdf.string() + "' -").find("no reference temperatures"),
                  std::string::npos);
        // The report is a single page that only says there are no reference temperatures.
        EXPECT_NE(Capture("pdfinfo '" + pdf.string() + "'").find("Pages:           1\n"), std::string::npos);
    }
    const auto csv = dir / "empty.csv";
    ASSERT_EQ(Run({"export", file.string(), csv.string(), "--csv"}).ExitCode, 0);
    const std::string table = TempDir::Read(csv);
    // The CSV keeps its header line even with no rows.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 1); // the header only
}

// The CSV table read by Python's csv module gives the numbers of the text export.
TEST_F(CliFilesTest, CsvTableRoundTripsThroughPythonWithTheExportsNumbers) {
    const auto txt = dir / "run.txt";
    const auto csv = dir / "run.csv";
    ASSERT_EQ(Run({"export", file.string(), txt.string()}).ExitCode, 0);
    const CliResult r = Run({"export", file.string(), csv.string(), "--csv"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out + r.Err, "");
    // The folder of test data comes from the build through QM_TEST_DATA_DIR.
    const std::string script = std::string(QM_TEST_DATA_DIR) + "/csv_roundtrip.py";
    // stderr is merged into the text compared below, so a Python error shows in the failure
    // message.
    const std::string out =
        Capture("python3 '" + script + "' '" + csv.string() + "' '" + txt.string() + "' 2>&1");
    // Rows are 3 samples times 6 temperatures, incomplete points included.
    EXPECT_EQ(out, "rows 18, values 105, empty 24\n");
}
