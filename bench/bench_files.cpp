// Save, load and export of a measurement of 1000 reference temperatures and 3 samples, next to a
// plain write and read of the same number of bytes: saving and loading are meant to be I/O-bound.
// Throughput of the file benchmarks is per wall-clock second (UseRealTime), the in-memory ones per
// CPU second.

#include "benchstore.h"
#include "files/ctelemetrylog.h"
#include "files/uexportfile.h"
#include "files/usaveloadfile.h"
#include "model/csamplelist.h"
#include "session/ctelemetryhistory.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

using namespace qm;

namespace {
// Fixed constructor arguments (1000 and 0.18) give every benchmark in this file one and the same
// data set.
struct Measurement : TBenchMeasurement {
    Measurement() : TBenchMeasurement(1000, 0.18) {}
};

// Built on the first call and shared afterwards; benchmarks that call Data() before their loop
// keep that build out of the timed part, and none of them can modify it through the const
// reference.
const Measurement& Data() {
    static const Measurement m;
    return m;
}

// Each benchmark passes its own name, so their files in the system temporary folder never collide,
// and each removes its file when done.
std::filesystem::path TempPath(const char* name) {
    return std::filesystem::temp_directory_path() / (std::string("qm4750-bench-") + name);
}

// The byte count comes from one encoding before the loop, not from the written file, so throughput
// is those encoded bytes per wall-clock second.
void BM_SaveMeasureFile(benchmark::State& state) {
    const auto path = TempPath("save.q47");
    const std::size_t size = EncodeMeasureFile(Data().Store, Data().Samples).size();
    for (auto _ : state)
        if (!SaveMeasureFile(path, Data().Store, Data().Samples))
            state.SkipWithError("save failed");
    // Iterations times bytes: for example 40 saves of a 3 MB encoding report 120 MB processed.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveMeasureFile)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same encoding without the disk, timed per CPU second; DoNotOptimize on the data pointer
// keeps the compiler from discarding the string.
void BM_EncodeMeasureFile(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string bytes = EncodeMeasureFile(Data().Store, Data().Samples);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncodeMeasureFile)->Unit(benchmark::kMillisecond);

// The same bytes written with a plain open, write, close; with state.range(0) also flushed to disk.
void BM_PlainWrite(benchmark::State& state) {
    const auto path = TempPath("plain.bin");
    const std::string bytes = EncodeMeasureFile(Data().Store, Data().Samples);
    for (auto _ : state) {
        // O_TRUNC makes every iteration rewrite the file from zero length rather than overwrite
        // old bytes.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The checks short-circuit: there is no write when open failed and no fsync in the run
        // with argument 0, and a partial write counts as failure.
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            (state.range(0) != 0 && ::fsync(fd) != 0))
            state.SkipWithError("write failed");
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    std::filesystem::remove(path);
}
// Registers two runs, labelled fsync:0 and fsync:1, so the cost of flushing shows beside the plain
// write.
BENCHMARK(BM_PlainWrite)->ArgName("fsync")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LoadMeasureFile(benchmark::State& state) {
    const auto path = TempPath("load.q47");
    // The file is saved once before timing, and every iteration then loads that same file.
    if (!SaveMeasureFile(path, Data().Store, Data().Samples))
        state.SkipWithError("save failed");
    // The load target is a list of three default samples and one store, both reused by every
    // iteration.
    CSampleList samples;
    for (int j = 0; j < 3; ++j)
        samples.push_back(std::make_unique<CSample>());
    CMeasrueData store;
    for (auto _ : state)
        if (!LoadMeasureFile(path, store, samples))
            state.SkipWithError("load failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadMeasureFile)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DecodeMeasureFile(benchmark::State& state) {
    const std::string bytes = EncodeMeasureFile(Data().Store, Data().Samples);
    for (auto _ : state) {
        // A fresh object per iteration, so each decode starts empty and its destruction is timed
        // too.
        _sMeasureFile file;
        if (!DecodeMeasureFile(bytes, file))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(file.Points.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeMeasureFile)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    const auto path = TempPath("plainread.bin");
    const std::string bytes = EncodeMeasureFile(Data().Store, Data().Samples);
    // The temporary stream is flushed and closed at the end of this statement, before the loop
    // opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
    // Allocated once so the loop times only open, read and close; a read shorter than the file
    // counts as failure.
    std::string buffer(bytes.size(), '\0');
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 || ::read(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
            state.SkipWithError("read failed");
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    std::filesystem::remove(path);
}
BENCHMARK(BM_PlainRead)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ComposeResultText(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        // A zero-initialised std::tm keeps the composed text independent of the clock.
        const std::string text = ComposeResultText(Data().Store, std::tm{});
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ComposeResultText)->Unit(benchmark::kMillisecond);

void BM_ExportResultFile(benchmark::State& state) {
    const auto path = TempPath("export.txt");
    for (auto _ : state)
        if (!ExportResultFile(path, Data().Store))
            state.SkipWithError("export failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}
BENCHMARK(BM_ExportResultFile)->UseRealTime()->Unit(benchmark::kMillisecond);
// What every record costs the session beside the run: one line of the temperature log, written and
// handed to the system, and one point of the history behind the telemetry chart (its buckets full,
// so merging is included).
void BM_TelemetryLogAppend(benchmark::State& state) {
    const auto file = TempPath("telemetry.csv");
    CTelemetryLog log;
    // FileResult converts to false on failure; the benchmark is then skipped and returns before
    // any timing.
    if (const FileResult opened = log.Open(file); !opened) {
        state.SkipWithError(opened.Message.c_str());
        return;
    }
    _sTelemetryRow row;
    // Starting time in milliseconds; each iteration adds 1000, one record per second, and nudges
    // T1 so no two lines are identical.
    row.TimeMs = 1'800'000'000'000;
    row.Record.T1 = 300.1234f;
    row.Record.T2 = 299.8765f;
    row.Record.U = -123.45f;
    row.Record.I = 20.0f;
    row.iSample = 1;
    row.dTref = 300.0;
    for (auto _ : state) {
        row.TimeMs += 1000;
        row.Record.T1 += 0.001f;
        if (const FileResult appended = log.Append(row); !appended) {
            state.SkipWithError(appended.Message.c_str());
            break;
        }
    }
    log.Close();
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TelemetryLogAppend)->UseRealTime();

void BM_HistoryAdd(benchmark::State& state) {
    CTelemetryHistory history;
    std::int64_t t = 0;
    // Three buckets' worth of points go in first, so every timed Add meets full buckets; t grows
    // by 1000 on every call, timed or not.
    for (std::size_t i = 0; i < 3 * CTelemetryHistory::kBucketCapacity; ++i)
        history.Add(t += 1000, 300.0f, 301.0f);
    for (auto _ : state)
        history.Add(t += 1000, 300.0f, 301.0f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HistoryAdd);

} // namespace
