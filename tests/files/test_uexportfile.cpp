/*
 * Tests the tab-separated result export. A fixture builds three samples, and helpers add reference
 * temperatures and fill points with a worked measurement whose results are known;
 * ComposeResultText with a fixed time is then compared against whole expected texts or single
 * cells. The export holds a title with the creation time, a table of sample geometry, then one
 * section per sample with a row per reference temperature: the four modes, then seven derived
 * properties, a dash standing for any that cannot be computed. Further tests cover writing to
 * disk, composing in pieces, refusing to overwrite a measurement file, and exporting straight from
 * a decoded file.
 */
#include "files/uexportfile.h"
#include "model/csamplelist.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

using namespace qm;

namespace {
// A fixed broken-down time makes the title the same on every run; the weekday is set by hand,
// because nothing here normalises the struct.
std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2; // March
    t.tm_mday = 7;
    t.tm_wday = 4; // Thursday
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

const char* const Title = "QM4750 Result file. File created at Thu Mar 07 04:05:09 2024\r\n\r\n";

// Splits on CR LF and fails the test if text is left after the last CR LF, so every line, the last
// included, must end with it.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

struct ExportTest : ::testing::Test {
    CSampleList samples;
    CMeasrueData store;

    // Sample 2 has device ID 17 and is out of use, and only sample 0 has A of 1.5 mm, so the rows
    // can be told apart.
    ExportTest() {
        for (int i = 0; i < 3; ++i) {
            auto s = std::make_unique<CSample>();
            s->SetDevId(i == 2 ? 17 : i);
            s->SetUse(i != 2);
            s->SetA(i == 0 ? 1.5 : 2.5, usMilli);
            s->SetB(1.5, usMilli);
            s->SetL(4, usMilli);
            s->SetWireL(20, usMilli);
            s->SetWireD(0.05, usMilli);
            s->SetCurrent(40, usMilli);
            samples.push_back(std::move(s));
        }
    }
    // Each reference temperature gets one point per sample, in sample order, so point index j is
    // the sample index.
    void AddTemperature(double tref) {
        store.AddTemperature(tref);
        for (const auto* s : samples)
            store.AddPoint(s);
    }
    // A point with Alpha 2e-4 V/K and Z 6.6667e-4 1/K on a 1.5 x 1.5 x 4 mm sample.
    void MeasureExample(std::size_t k, std::size_t j, double dcPlusT1 = 300.5) {
        // Worked: DC+ minus AC is 200 uV over a T1 - T2 change of 1 K from OFF, which gives Alpha
        // 2e-4 V/K. Z T = 200 / 1000 = 0.2 at 300 K gives Z 6.6667e-4.
        store.SetTamb(k, j, 295.5);
        store.SetModeData(k, j, mmOff, 300.0, 300.0, 1000.0, 0.0, true);
        store.SetModeData(k, j, mmDcPlus, dcPlusT1, 299.5, 1200.0, 40.0, true);
        store.SetModeData(k, j, mmDcMinus, 299.5, 300.5, 800.0, -40.0, true);
        store.SetModeData(k, j, mmAc, 300.0, 300.0, 1000.0, 40.0, true);
    }
};
} // namespace

TEST_F(ExportTest, EmptyStoreIsTitleAndEmptyLine) {
    EXPECT_EQ(ComposeResultText(store, FixedTime()), Title);
}

// One reference temperature, three samples: a complete point, a point measured in OFF, DC+ and
// DC- only, and a sample out of use that was never measured.
TEST_F(ExportTest, WholeFileWithWidthsFormatsAndTabs) {
    AddTemperature(300.0);
    MeasureExample(0, 0);
    store.SetTamb(0, 1, 296.0);
    store.SetModeData(0, 1, mmOff, 301.25, 300.75, 12.34, 0.0, true);
    store.SetModeData(0, 1, mmDcPlus, 301.5, 300.5, 1234.56, 40.0, true);
    store.SetModeData(0, 1, mmDcMinus, 300.5, 301.5, -1234.56, -40.0, true);

    // Geometry cells are right-aligned to width 5 and the current to width 6, and each cell is
    // followed by a tab, so every row ends with a tab before CR LF.
    const std::string expected = std::string(Title) +
                                 "Samples (Geometrical parameters are in millimeter unit).\r\n"
                                 "Index\tDevId\t    A\t    B\t    L\tWireL\tWireD\t  I,mA\t\r\n"
                                 "    0\t    0\t  1.5\t  1.5\t    4\t   20\t 0.05\t    40\t\r\n"
                                 "    1\t    1\t  2.5\t  1.5\t    4\t   20\t 0.05\t    40\t\r\n"
                                 "    2\t   17\t  2.5\t  1.5\t    4\t   20\t 0.05\t    40\t\r\n";
    const std::string header = "   #\t  Tref\tTamb\t"
                               "  M\t T1, K\tT2, K\tU, uV\tI, mA\t  M\t T1, K\tT2, K\tU, uV\tI, mA\t"
                               "  M\t T1, K\tT2, K\tU, uV\tI, mA\t  M\t T1, K\tT2, K\tU, uV\tI, mA\t"
                               "Tavr, K\t      Alpha\tSigma\tKappa\tZ\tKappaCorr\tZCorr\t\r\n";
    // Sigma = L / (A B U/I) = 4 mm / (1.5 mm x 1.5 mm x 1000 uV / 40 mA) = 71111.1 in SI units,
    // and Alpha^2 Sigma / Z = 4e-8 x 71111.1 / 6.6667e-4 = 4.2667 is the Kappa cell. Voltages
    // print with one decimal, so 12.34 shows as 12.3. Sample 1 has no AC reading, so its AC cells
    // are zeros and all seven properties are dashes; sample 2 was never measured, so even Tamb is
    // 0.00.
    const std::string sections =
        "\r\nSample #0. In device ID 0\r\n" + header +
        "    0\t 300.00\t295.50\t"
        " OFF\t 300.00\t 300.00\t 1000.0\t   0.0\t DC+\t 300.50\t 299.50\t 1200.0\t  40.0\t"
        " DC-\t 299.50\t 300.50\t  800.0\t -40.0\t  AC\t 300.00\t 300.00\t 1000.0\t  40.0\t"
        " 300.00\t      0.0002\t71111.1111111\t4.26666666667\t0.000666666666667\t4.21430688469\t"
        "0.000674847897535\t\r\n"
        "\r\nSample #1. In device ID 1\r\n" +
        header +
        "    0\t 300.00\t296.00\t"
        " OFF\t 301.25\t 300.75\t   12.3\t   0.0\t DC+\t 301.50\t 300.50\t 1234.6\t  40.0\t"
        " DC-\t 300.50\t 301.50\t-1234.6\t -40.0\t  AC\t   0.00\t   0.00\t    0.0\t   0.0\t"
        "-\t-\t-\t-\t-\t-\t-\t\r\n"
        "\r\nSample #2. In device ID 17\r\n" +
        header +
        "    0\t 300.00\t0.00\t"
        " OFF\t   0.00\t   0.00\t    0.0\t   0.0\t DC+\t   0.00\t   0.00\t    0.0\t   0.0\t"
        " DC-\t   0.00\t   0.00\t    0.0\t   0.0\t  AC\t   0.00\t   0.00\t    0.0\t   0.0\t"
        "-\t-\t-\t-\t-\t-\t-\t\r\n";
    EXPECT_EQ(ComposeResultText(store, FixedTime()), expected + sections);
}

// A value that cannot be computed is a "-" in its column; the row, the other sections and the
// rest of the file are still written.
TEST_F(ExportTest, ValueThatCannotBeComputedIsADash) {
    AddTemperature(300.0);
    AddTemperature(310.0);
    MeasureExample(0, 0, 299.5); // DC+ T1 - T2 equals that of OFF: Alpha divides by 0
    MeasureExample(1, 0);
    MeasureExample(0, 1);
    samples[1]->SetWireL(0, usMilli); // no lead wire length: the corrected values fail
    const std::vector<std::string> lines = Lines(ComposeResultText(store, FixedTime()));
    // Two title lines; five for the sample table (heading, column names, three samples); and for
    // each of the three samples an empty line, a section heading, the column header and two rows.
    // That puts sample 0's rows at 10 and 11, sample 1's first row at 15 and sample 2's at 20.
    ASSERT_EQ(lines.size(), 2u + 5u + 3u * 5u);

    auto properties = [](const std::string& row) {
        std::vector<std::string> cells;
        std::stringstream in(row);
        for (std::string cell; std::getline(in, cell, '\t');)
            cells.push_back(cell);
        // Three leading cells, four modes of five cells each, then seven properties; the trailing
        // tab adds no empty cell, because getline fails at the end of the stream.
        EXPECT_EQ(cells.size(), 3u + 4u * 5u + 7u) << row;
        return std::vector<std::string>(cells.end() - 7, cells.end());
    };
    // Tavr, Alpha, Sigma, Kappa, Z, KappaCorr, ZCorr
    const auto failed = properties(lines[10]);
    EXPECT_EQ(failed[0], " 300.00");
    // With Alpha undefined, Kappa, KappaCorr and ZCorr fail along with it, while Tavr, Sigma and Z
    // are still given.
    EXPECT_EQ(failed[1], "-");
    EXPECT_EQ(failed[2], "71111.1111111");
    EXPECT_EQ(failed[3], "-");
    EXPECT_NE(failed[4], "-");
    EXPECT_EQ(failed[5], "-");
    EXPECT_EQ(failed[6], "-");
    EXPECT_EQ(properties(lines[11])[1], "      0.0002");
    const auto noWire = properties(lines[15]);
    // For A of 2.5 mm, Sigma is 4 mm / (2.5 mm x 1.5 mm x 25 mOhm) = 42666.7, and 4e-8 x 42666.7 /
    // 6.6667e-4 = 2.56.
    EXPECT_EQ(noWire[3], "2.56"); // Kappa of the 2.5 mm sample
    EXPECT_EQ(noWire[5], "-");
    EXPECT_EQ(noWire[6], "-");
    EXPECT_EQ(lines[20],
              "    0\t 300.00\t0.00\t OFF\t   0.00\t   0.00\t    0.0\t   0.0\t DC+\t   0.00\t   0.00\t"
              "    0.0\t   0.0\t DC-\t   0.00\t   0.00\t    0.0\t   0.0\t  AC\t   0.00\t   0.00\t"
              "    0.0\t   0.0\t-\t-\t-\t-\t-\t-\t-\t");
}

// The expected Alpha strings match printf's %12.12g: twelve significant digits, padded to twelve
// characters, with exponent form below 1e-4. So 123.456789012345 uV over 1 K prints fixed, while
// ten times less switches to e-05.
TEST_F(ExportTest, NumberFormatsOfProperties) {
    // Alpha from (U(DC) - U(AC)) / dT: chosen to land on the formats' edge cases.
    struct Case {
        double DeltaU;
        std::string Alpha;
    } cases[] = {
        {1500.0, "      0.0015"},
        {123.456789012345, "0.000123456789012"},
        {12.3456789012345, "1.23456789012e-05"},
    };
    AddTemperature(300.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Alpha);
        // The same point is rewritten on each pass; OFF has T1 - T2 of 0 and DC+ has 1 K, so Alpha
        // is DeltaU microvolts per kelvin.
        store.SetModeData(0, 0, mmOff, 300.0, 300.0, 0.0, 0.0, true);
        store.SetModeData(0, 0, mmDcPlus, 300.5, 299.5, 1000.0 + c.DeltaU, 40.0, true);
        store.SetModeData(0, 0, mmDcMinus, 299.5, 300.5, 1000.0 - c.DeltaU, -40.0, true);
        store.SetModeData(0, 0, mmAc, 300.0, 300.0, 1000.0, 40.0, true);
        const std::vector<std::string> lines = Lines(ComposeResultText(store, FixedTime()));
        EXPECT_NE(lines[10].find("\t 300.00\t" + c.Alpha + "\t"), std::string::npos) << lines[10];
    }
}

TEST_F(ExportTest, FileIsWrittenWithCurrentTimeOrFailureIsReported) {
    TempDir dir;
    AddTemperature(300.0);
    MeasureExample(0, 0);
    const auto path = dir / "result.txt";
    TempDir::Write(path, "previous");
    // The old content is replaced; only the title line differs from the composed text, because it
    // carries the current time.
    ASSERT_TRUE(ExportResultFile(path, store));
    const std::string text = TempDir::Read(path);
    EXPECT_EQ(text.rfind("QM4750 Result file. File created at ", 0), 0u);
    const std::string composed = ComposeResultText(store, FixedTime());
    const std::size_t body = composed.find("\r\n");
    EXPECT_EQ(text.substr(text.find("\r\n")), composed.substr(body));

    // A missing parent folder makes the export fail with a message rather than succeed.
    const FileResult failed = ExportResultFile(dir / "missing" / "result.txt", store);
    EXPECT_FALSE(failed.Ok);
    EXPECT_NE(failed.Message, "");
}

namespace {

// The export is handed on in pieces as it is composed (memory stays small for any store), and the
// pieces make the same text as a whole composition.
TEST_F(ExportTest, LargeExportsAreComposedInBoundedPieces) {
    // With 3000 temperatures the text grows far beyond a single allowed piece.
    for (int k = 0; k < 3000; ++k) {
        AddTemperature(220.0 + 0.05 * k);
        MeasureExample(static_cast<std::size_t>(k), 0);
    }
    std::string joined;
    std::size_t pieces = 0, largest = 0;
    ComposeResultText(store, FixedTime(), [&](std::string_view piece) {
        ++pieces;
        largest = std::max(largest, piece.size());
        joined.append(piece);
        return true;
    });
    EXPECT_GT(pieces, 10u);
    // The limit is 80 KiB per piece; the callback returns true so that composition carries on to
    // the end.
    EXPECT_LT(largest, std::size_t{80} << 10);
    EXPECT_EQ(joined, ComposeResultText(store, FixedTime()));
}

// Whatever the name, an export never replaces a measurement file.
TEST_F(ExportTest, ExportNeverReplacesAMeasurementFile) {
    TempDir dir;
    AddTemperature(300.0);
    MeasureExample(0, 0);
    const auto q47 = dir / "run.q47";
    const std::string measurement = std::string("QM4750\x01", 7) + " and the rest of a measurement";
    TempDir::Write(q47, measurement);
    // Windows gives symbolic links to administrators only.
    std::error_code noLinks;
    // Creating the link may fail without rights, and then only the two direct paths are checked.
    std::filesystem::create_symlink(q47, dir / "link.txt", noLinks);
    // A path with a dot component and a symbolic link both name the same file, so the refusal
    // cannot rest on comparing names alone.
    for (const std::filesystem::path& target : {q47, dir / "." / "run.q47", dir / "link.txt"}) {
        if (noLinks && target == dir / "link.txt")
            continue;
        const FileResult r = ExportResultFile(target, store);
        EXPECT_FALSE(r.Ok) << target;
        EXPECT_NE(r.Message.find("is a measurement file; the export would replace it"), std::string::npos)
            << r.Message;
    }
    // Every refusal leaves the measurement file byte for byte as it was.
    EXPECT_EQ(TempDir::Read(q47), measurement);
    EXPECT_TRUE(noLinks || std::filesystem::is_symlink(dir / "link.txt"));
}

// Exported straight from a file, the text is the one the loaded store gives, blank points of the
// samples the file does not hold included, without that store being made.
TEST_F(ExportTest, ExportOfADecodedFileIsTheExportOfItsLoadedStore) {
    TempDir dir;
    AddTemperature(300.0);
    AddTemperature(310.0);
    MeasureExample(0, 0);
    MeasureExample(1, 1);
    CSampleList two;
    for (int i = 0; i < 2; ++i)
        two.push_back(std::make_unique<CSample>(*samples[static_cast<std::size_t>(i)]));
    _sMeasureFile file;
    ASSERT_EQ(DecodeMeasureFile(EncodeMeasureFile(store, two), file).Message, "");

    CSampleList loadedSamples, fileSamples;
    // Both targets start from three default samples, the number the store was built with.
    for (int i = 0; i < 3; ++i) {
        loadedSamples.push_back(std::make_unique<CSample>());
        fileSamples.push_back(std::make_unique<CSample>());
    }
    CMeasrueData loaded;
    ApplyMeasureFile(file, loaded, loadedSamples);
    ApplyFileSamples(file, fileSamples);
    ASSERT_TRUE(ExportResultFile(dir / "store.txt", loaded));
    ASSERT_TRUE(ExportResultFile(dir / "file.txt", file, fileSamples));
    const std::string fromStore = TempDir::Read(dir / "store.txt");
    const std::string fromFile = TempDir::Read(dir / "file.txt");
    // Everything after the title line is compared, since the two title times can differ.
    EXPECT_EQ(fromFile.substr(fromFile.find("\r\n")), fromStore.substr(fromStore.find("\r\n")));
    // The third sample is not in the file, so it keeps the default device ID 0.
    EXPECT_NE(fromFile.find("Sample #2. In device ID 0"), std::string::npos);
}

} // namespace
