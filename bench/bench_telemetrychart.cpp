// Cost of one record on the live telemetry chart once it holds its full number of points, which is
// what every acquisition tick pays on the window's thread for the rest of a run.
//
//   bench_telemetrychart --screenshot OUT.png   the full chart (900 x 500), saved as PNG

#include "ui/utelemetrychart.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

using namespace qm;

namespace {

void BM_AppendToFullChart(benchmark::State& state) {
    const bool shown = state.range(0) != 0;
    TTelemetryChart chart(220.0, 400.0, 1200, 1200);
    chart.resize(900, 500);
    if (shown)
        chart.show();
    int i = 0;
    auto next = [&i] { return 300.0 + 0.5 * std::sin(0.01 * ++i); };
    for (int k = 0; k < 2400; ++k)
        chart.Append(next(), next() - 0.02);
    QApplication::processEvents();
    for (auto _ : state) {
        chart.Append(next(), next() - 0.02);
        QApplication::processEvents(); // the chart's own deferred updates belong to the cost
    }
    state.SetLabel(shown ? "chart shown" : "chart hidden");
}
BENCHMARK(BM_AppendToFullChart)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same in a time view of the history: the last 6 hours of a full history (every recent record
// shown one by one), or the whole week (the buckets).
void BM_AppendToTimeView(benchmark::State& state) {
    CTelemetryHistory history;
    TTelemetryChart chart(220.0, 400.0, 1200, 1200);
    chart.resize(900, 500);
    chart.SetHistory(&history);
    chart.SetSpan(state.range(0) * 3600000LL);
    chart.show();
    std::int64_t t = 1'800'000'000'000;
    int i = 0;
    auto next = [&i] { return 300.0f + 0.5f * std::sin(0.01f * float(++i)); };
    for (int k = 0; k < 7 * 24 * 3600; ++k)
        history.Add(t += 1000, next(), next() - 0.02f);
    QApplication::processEvents();
    for (auto _ : state) {
        const float t1 = next();
        history.Add(t += 1000, t1, t1 - 0.02f);
        chart.Append(t1, t1 - 0.02f);
        QApplication::processEvents();
    }
    state.SetLabel(state.range(0) > 0 ? "last 6 hours" : "whole week");
}
BENCHMARK(BM_AppendToTimeView)->Arg(6)->Arg(-1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0) {
        // A stage settling on 300 K: T1 and T2 approach it from either side.
        TTelemetryChart chart(220.0, 400.0, 1200, 1200);
        chart.resize(900, 500);
        for (int k = 0; k < 2400; ++k) {
            const double settle = 4.0 * std::exp(-k / 400.0);
            chart.Append(300.0 + settle + 0.05 * std::sin(0.3 * k),
                         300.0 - settle + 0.05 * std::cos(0.2 * k));
        }
        return chart.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
