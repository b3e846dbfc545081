// The measurement report of the full default plan (19 reference temperatures from 220 to 400 K,
// three samples): its numbers, the PDF and the pictures, as qm4750-cli report makes them.

#include "benchstore.h"
#include "files/ucsvexport.h"
#include "files/ureportdata.h"
#include "report/ureport.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <filesystem>

using namespace qm;

namespace {

// The full default plan: 19 temperatures x 3 samples.
struct TDefaultPlan : TBenchMeasurement {
    TDefaultPlan() : TBenchMeasurement(19, 10.0) {}
};

// A fixed file name and date keep the PDF's title the same from run to run.
const TReportTitle Title{
    QStringLiteral("bench.q47"), QStringLiteral("2026-01-01 00:00"), ProgramVersion(), {}};

// Times only the numbers of the report; the empty braces value-initialise the third argument.
void BM_BuildReport(benchmark::State& state) {
    const TDefaultPlan plan;
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildReport(plan.Store, plan.Samples, {}));
}
BENCHMARK(BM_BuildReport)->Unit(benchmark::kMillisecond);

void BM_ReportPdf(benchmark::State& state) {
    const TDefaultPlan plan;
    // Built once outside the loop, so only the PDF rendering is timed; pdf_kB is the size of the
    // last PDF.
    const _sReport report = BuildReport(plan.Store, plan.Samples, {});
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = static_cast<std::size_t>(ReportPdfBytes(report, Title, DefaultReportPageLayout()).size());
    state.counters["pdf_kB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_ReportPdf)->Unit(benchmark::kMillisecond);

void BM_ReportPictures(benchmark::State& state) {
    const TDefaultPlan plan;
    const _sReport report = BuildReport(plan.Store, plan.Samples, {});
    // Each iteration writes its 1200 by 800 pictures into the same folder, which is removed with
    // its contents at the end; the first failure stops the loop.
    const auto folder = std::filesystem::temp_directory_path() / "qm4750-bench-pictures";
    for (auto _ : state) {
        if (FileResult written = WriteReportPictures(folder, report, QSize(1200, 800)); !written) {
            state.SkipWithError(written.Message.c_str());
            break;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReportPictures)->Unit(benchmark::kMillisecond);

void BM_CsvTable(benchmark::State& state) {
    const TDefaultPlan plan;
    for (auto _ : state)
        benchmark::DoNotOptimize(ComposeCsvTable(plan.Store, plan.Samples));
}
BENCHMARK(BM_CsvTable)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform must be set before QGuiApplication is built, so rendering needs no
    // display; Qt takes its own arguments out of argc and argv before Google Benchmark parses the
    // rest.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
