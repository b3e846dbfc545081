// What the morning after a night's run finds: the run log with every event and its time, the
// temperature log as a CSV file that survives a crash, and the temperature history in bounded
// memory for the chart.

#include "files/ctelemetrylog.h"
#include "files/usaveloadfile.h"
#include "instrument/cqm4750device.h"
#include "model/uglobal.h"
#include "session/cinstrumentside.h"
#include "session/cmeasuresession.h"
#include "session/crunlog.h"
#include "session/ctelemetryhistory.h"
#include "simulator/csimclock.h"
#include "simulator/csimlink.h"
#include "station/cstation.h"
#include "support/describedsamples.h"
#include "support/nullcommands.h"
#include "support/shortsettings.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <set>
#include <sstream>

using namespace qm;

namespace {

// Splits text at newlines; a last line without a newline is still returned, and a trailing newline
// adds no empty line, so a header and two rows give three lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Splits at commas with no quoting; getline keeps empty cells between commas but drops a final
// one, so a trailing comma adds it back: a,,b, gives a, empty, b, empty.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ','))
        cells.push_back(cell);
    if (!line.empty() && line.back() == ',')
        cells.emplace_back();
    return cells;
}

// Searches only the entries still held in memory.
bool Contains(const CRunLog& log, const std::string& part) {
    for (const _sRunLogEntry& e : log.Entries())
        if (e.Text.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

// Feeds one record a second for a week, 604801 records with both ends, and checks that memory
// stays at its starting size while Count still sees every record.
TEST(TelemetryHistory, AWeekAtOneRecordASecondStaysInFixedMemory) {
    CTelemetryHistory history;
    const std::size_t bytes = history.MemoryBytes();
    const std::int64_t start = 1'800'000'000'000;
    const std::int64_t week = 7 * 24 * 3600;
    for (std::int64_t s = 0; s <= week; ++s) {
        // A ramp with one spike: the buckets keep means and extremes.
        const float t1 = 220.0f + static_cast<float>(s % 3600) / 20.0f;
        // T1 ramps by 0.05 K a second and starts over each hour; record 100000 carries the one 999
        // K spike.
        history.Add(start + s * 1000, s == 100000 ? 999.0f : t1, t1 + 1.0f);
    }
    EXPECT_EQ(history.MemoryBytes(), bytes);
    EXPECT_EQ(history.Count(), std::uint64_t(week + 1));

    // The whole week: no more than the buckets, from its first record to its last.
    const std::vector<_sHistoryPoint> all = history.Since(history.FirstMs());
    ASSERT_FALSE(all.empty());
    EXPECT_LE(all.size(), CTelemetryHistory::kBucketCapacity);
    EXPECT_EQ(all.front().TimeMs, start);
    // A bucket is stamped with its first record, so the last point may trail the last record by up
    // to one bucket's span.
    EXPECT_GE(all.back().TimeMs, start + week * 1000 - std::int64_t(history.RecordsPerBucket()) * 1000);
    float highest = 0.0f;
    for (const _sHistoryPoint& p : all) {
        highest = std::max(highest, p.T1Max);
        EXPECT_LE(p.T1Min, p.T1);
        EXPECT_LE(p.T1, p.T1Max);
    }
    EXPECT_EQ(highest, 999.0f) << "a spike survives the merging";

    // The last hour: every record, one by one.
    const std::vector<_sHistoryPoint> hour = history.Since(history.LastMs() - 3600 * 1000);
    // An hour back from the last record, both ends included, is 3601 single records one second
    // apart, kept unmerged.
    ASSERT_EQ(hour.size(), 3601u);
    EXPECT_EQ(hour.back().TimeMs, start + week * 1000);
    EXPECT_EQ(hour[1].TimeMs - hour[0].TimeMs, 1000);
}

TEST(TelemetryHistory, BucketsAverageTheirRecordsAndSkipWhatIsNotANumber) {
    CTelemetryHistory history;
    // n fills the recent records and twice the bucket capacity; T1 runs 0, 1, 2, 3 over and over.
    const std::int64_t n =
        std::int64_t(CTelemetryHistory::kRecentCapacity + 2 * CTelemetryHistory::kBucketCapacity);
    for (std::int64_t i = 0; i < n; ++i)
        history.Add(i * 1000, float(i % 4), 10.0f);
    // The NaN record is not counted: Count stays n.
    history.Add(n * 1000, std::numeric_limits<float>::quiet_NaN(), 1.0f);
    EXPECT_EQ(history.Count(), std::uint64_t(n));
    // Older than the recent records reach: buckets of 4 records, 0 1 2 3 each.
    EXPECT_EQ(history.RecordsPerBucket(), 4u);
    const std::vector<_sHistoryPoint> all = history.Since(0);
    ASSERT_EQ(all.size(), std::size_t(n / 4));
    // Bucket 5 holds records 20 to 23 with T1 0, 1, 2, 3: mean 1.5, minimum 0, maximum 3, stamped
    // with its first record at 20 s.
    EXPECT_FLOAT_EQ(all[5].T1, 1.5f);
    EXPECT_EQ(all[5].T1Min, 0.0f);
    EXPECT_EQ(all[5].T1Max, 3.0f);
    EXPECT_EQ(all[5].TimeMs, 20 * 1000);
    // A span starting inside a bucket begins with that bucket.
    EXPECT_EQ(history.Since(21 * 1000).front().TimeMs, 20 * 1000);
}

// Entries go to memory, to the listener and straight to the file; memory keeps at most
// kMaxEntries, the file every line.
TEST(RunLog, KeepsWholeEntriesInBoundedMemoryAndOnDisk) {
    TempDir dir;
    CRunLog log;
    ASSERT_TRUE(log.SetFile(dir / "run.txt"));
    std::vector<std::string> heard;
    log.SetListener([&](const _sRunLogEntry& e) { heard.push_back(e.Text); });
    const std::string longText(400, 'x');
    // The newline becomes a space, so each entry stays one line in the file.
    log.Add(1000, "first\nsecond line");
    log.Add(2000, longText);
    EXPECT_EQ(log.Entries().front().Text, "first second line") << "one entry, one line";
    EXPECT_EQ(log.Entries().back().Text, longText) << "never cut";
    EXPECT_EQ(heard.size(), 2u);
    // On disk at once, before the log is closed: a crash keeps it.
    const std::vector<std::string> onDisk = Lines(TempDir::Read(dir / "run.txt"));
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_NE(onDisk[1].find(longText), std::string::npos);
    EXPECT_EQ(onDisk[1], CRunLog::FormatEntry(log.Entries().back()));

    log.MarkMeasurementBegin();
    // Two entries plus kMaxEntries + 3 make kMaxEntries + 5. Memory drops the oldest 5: the two
    // early ones and entries 0 to 2. Both the whole log and the part since the mark therefore
    // begin at entry 3.
    for (std::size_t i = 0; i < CRunLog::kMaxEntries + 3; ++i)
        log.Add(3000 + std::int64_t(i), "entry " + std::to_string(i));
    EXPECT_EQ(log.Entries().size(), CRunLog::kMaxEntries);
    EXPECT_EQ(log.Dropped(), 5u);
    EXPECT_EQ(log.Entries().front().Text, "entry 3");
    EXPECT_EQ(log.MeasurementEntries().front().Text, "entry 3");
    // Text opens with a line counting the dropped entries.
    EXPECT_EQ(log.Text().rfind("5 earlier entries are no longer kept in memory; ", 0), 0u);
    EXPECT_EQ(Lines(TempDir::Read(dir / "run.txt")).size(), CRunLog::kMaxEntries + 5)
        << "the file has them all";
    log.MarkMeasurementBegin();
    EXPECT_TRUE(log.MeasurementEntries().empty());
}

TEST(TelemetryLog, RowsAreCsvAndTheExportLeavesOutALineCutByACrash) {
    TempDir dir;
    const auto file = dir / "telemetry.csv";
    CTelemetryLog log;
    ASSERT_TRUE(log.Open(file));
    _sTelemetryRow row;
    row.TimeMs = 1'800'000'000'250;
    row.Record.T1 = 300.125f;
    row.Record.T2 = 301.5f;
    row.Record.U = -12.5f;
    row.Record.I = 20.0f;
    // Each PID gets a set point and, last, a status byte; the CSV writes the status in decimal,
    // 0x15 as 21, and StatusB 0x0A as 10.
    row.Record.Pid[0] = {299.75f, 0, 0, 0x15};
    row.Record.Pid[1] = {310.0f, 0, 0, 0x01};
    row.Record.StatusB = 0x0A;
    ASSERT_TRUE(log.Append(row));
    row.TimeMs += 1500;
    row.dTref = 300.0;
    row.iSample = 2;
    row.iMode = mmDcMinus;
    ASSERT_TRUE(log.Append(row));
    EXPECT_EQ(log.Rows(), 2u);

    std::vector<std::string> lines = Lines(TempDir::Read(file));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], TelemetryCsvHeader);
    const std::vector<std::string> first = Cells(lines[1]);
    const std::vector<std::string> second = Cells(lines[2]);
    ASSERT_EQ(first.size(), Cells(lines[0]).size());
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(first[0], FormatLocalTime(1'800'000'000'250, true, true, true));
    EXPECT_EQ(first[0].substr(first[0].size() - 4), ".250");
    // After the time stamp come seconds since the first row, T1, T2, U and I. Then each PID's set
    // point and status, and StatusB. Last come reference temperature, sample and mode, empty while
    // the row has no point.
    const std::vector<std::string> expected1 = {"0.000", "300.125", "301.5", "-12.5", "20", "299.75", "21",
                                                "310",   "1",       "10",    "",      "",   ""};
    EXPECT_EQ(std::vector<std::string>(first.begin() + 1, first.end()), expected1);
    // The second row comes 1500 ms after the first and ends with its point, mmDcMinus written as
    // DC-.
    EXPECT_EQ(second[1], "1.500");
    EXPECT_EQ(std::vector<std::string>(second.end() - 3, second.end()),
              (std::vector<std::string>{"300", "2", "DC-"}));

    // A crash in the middle of a line: the export has whole rows only.
    {
        std::ofstream cut(file, std::ios::app | std::ios::binary);
        // Appends part of a row with no newline, as a write cut short would leave it.
        cut << "2026-12-13 23:01:05.250,3.000,300.1";
    }
    const auto exported = dir / "export.csv";
    ASSERT_TRUE(ExportTelemetryLog(file, exported));
    lines = Lines(TempDir::Read(exported));
    EXPECT_EQ(lines.size(), 3u);
    // The cut line is left out: header and both whole rows, the last equal to the log's second
    // row.
    EXPECT_EQ(lines.back(), Lines(TempDir::Read(file))[2]);

    // Never over the log itself or a measurement file.
    EXPECT_FALSE(ExportTelemetryLog(file, file));
    GlobalValue g{ShortSettings(dir)};
    g.bWriteBackAtExit = false;
    ASSERT_TRUE(SaveMeasureFile(dir / "m.q47", g));
    const std::string measurement = TempDir::Read(dir / "m.q47");
    // The refused export leaves the measurement file's content as it was.
    EXPECT_FALSE(ExportTelemetryLog(file, dir / "m.q47"));
    EXPECT_EQ(TempDir::Read(dir / "m.q47"), measurement);
}

namespace {
// A session fed with what the instrument side read, on a fixed wall clock.
class LoggedSession : public ::testing::Test {
protected:
    TempDir dir;
    GlobalValue g{ShortSettings(dir)};
    TNullCommands commands;
    CMeasureSession session{g, commands};
    // The wall clock stays at Wall, so the stamps below advance only by the instrument's read
    // times.
    static constexpr std::int64_t Wall = 1'800'000'000'000;

    LoggedSession() {
        g.bWriteBackAtExit = false;
        session.SetWallClock([] { return Wall; });
    }
    // Feeds one cycle with the link open and state and record read, T2 one kelvin above T1, at the
    // given instrument read time.
    _sTickResult Record(std::uint32_t readTime, float t1) {
        _sCycleRead read;
        read.bOpen = read.bStateRead = read.bRecordRead = true;
        read.CycleState = 7;
        read.Record.T1 = t1;
        read.Record.T2 = t1 + 1.0f;
        read.ReadTime = readTime;
        return session.FollowCycle(read);
    }
    _sTickResult Silent() {
        _sCycleRead read;
        read.bOpen = true;
        return session.FollowCycle(read);
    }
};
} // namespace

TEST_F(LoggedSession, RecordsAreStampedInInstrumentTimeAndSilenceIsLoggedWithItsBeginning) {
    session.Connected(0, true);
    ASSERT_TRUE(session.EnableTelemetryLog(dir / "t.csv"));
    // Read times wrap around at 2^32 ms; the stamps go on.
    Record(0xFFFFFC18u, 300.0f); // 1 s before the wrap
    Record(0x000003E8u, 301.0f);
    Record(0x00000BB8u, 302.0f);
    EXPECT_EQ(session.History().FirstMs(), Wall);
    EXPECT_EQ(session.History().LastMs(), Wall + 4000);
    EXPECT_EQ(session.TelemetryLog().Rows(), 3u);
    // The third row's seconds cell reads 4.000, four seconds after the first row.
    EXPECT_EQ(Cells(Lines(TempDir::Read(dir / "t.csv"))[3])[1], "4.000");

    // One tick without an answer is a hiccup; the second makes the instrument silent since the first.
    Silent();
    EXPECT_FALSE(session.IsSilent());
    EXPECT_FALSE(Contains(session.RunLog(), "not answering"));
    Silent();
    EXPECT_TRUE(session.IsSilent());
    // Silence and its log entry are dated from the last record, Wall + 4000, not from the second
    // silent tick.
    EXPECT_EQ(session.SilentSinceMs(), Wall + 4000);
    ASSERT_TRUE(Contains(session.RunLog(), "instrument not answering"));
    EXPECT_EQ(session.RunLog().Entries().back().TimeMs, Wall + 4000);
    Record(0x00001388u, 303.0f);
    EXPECT_FALSE(session.IsSilent());
    EXPECT_TRUE(Contains(session.RunLog(), "instrument answers again"));

    // A new measurement starts the report's part of the log.
    session.New();
    // New restarts the measurement part of the run log, leaving only its own entry.
    ASSERT_EQ(session.RunLog().MeasurementEntries().size(), 1u);
    EXPECT_EQ(session.RunLog().MeasurementEntries()[0].Text, "new measurement");
}

TEST(SessionLogs, ARunAgainstTheSimulatorLogsItsEventsAndEveryRecordWithItsPoint) {
    TempDir dir;
    GlobalValue g{ShortSettings(dir)};
    g.bWriteBackAtExit = false;
    DescribeSamples(g);
    CVirtualClock clock;
    CStation station(g, clock);
    CInstrumentSide& side = station.Side();
    CMeasureSession& session = station.Session();
    ASSERT_TRUE(session.EnableTelemetryLog(dir / "t.csv"));
    ASSERT_TRUE(session.AddTemperatures({300.0, 310.0}));
    ASSERT_TRUE(session.Connect(side, 0));
    ASSERT_EQ(session.Start(), StartOk);
    int records = 0;
    // Ticks while the logic runs or the loop's run flag is set, capped at 200000, advancing the
    // virtual clock one timer period each time.
    for (int i = 0; i < 200000 && (session.IsRunning() || session.Loop().IsRunFlagSet()); ++i) {
        records += session.Tick(side).bRecordRead ? 1 : 0;
        clock.Advance(g.Timer1000TimeOut);
    }
    ASSERT_FALSE(session.IsRunning());
    EXPECT_TRUE(Contains(session.RunLog(), "connected to port 1"));
    EXPECT_TRUE(Contains(session.RunLog(), "run started (0 of 6 points measured)"));
    // Three samples per temperature, so finishing 300 K leaves 3 of 6 measured.
    EXPECT_TRUE(Contains(session.RunLog(), "reference temperature 300 K finished (3 of 6 points measured)"));
    EXPECT_TRUE(Contains(session.RunLog(), "run finished (6 of 6 points measured)"));

    const std::vector<std::string> lines = Lines(TempDir::Read(dir / "t.csv"));
    // One row per tick that read a record, plus the header.
    ASSERT_EQ(lines.size(), std::size_t(records) + 1);
    // Every sample in use was logged in every mode while it was measured, at 300 K.
    std::set<std::string> measured;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = Cells(lines[i]);
        // Cell 12, the sample, is empty on rows taken outside a point.
        ASSERT_EQ(cells.size(), 14u) << lines[i];
        if (!cells[12].empty()) {
            EXPECT_TRUE(cells[11] == "300" || cells[11] == "310") << lines[i];
            measured.insert(cells[12] + " " + cells[13]);
        }
    }
    // Checks all four modes of sample 0 and DC- of sample 2 among the logged sample and mode
    // pairs.
    for (const char* expected : {"0 OFF", "0 DC+", "0 AC", "0 DC-", "2 DC-"})
        EXPECT_TRUE(measured.count(expected)) << expected;
}
