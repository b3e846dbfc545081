/*
 * Writes the temperature log as CSV text: FormatTelemetryRow turns one record into a line, using
 * FormatLocalTime for the time column, and CTelemetryLog writes the header on Open, then appends
 * and flushes one line per Append. The first row appended after Open fixes m_firstMs, from which
 * every elapsed_s is counted. ExportTelemetryLog copies the log chunk by chunk into an atomic
 * writer, passing on only whole lines. TelemetryLogName stamps a log's name with its start time,
 * and RemoveOldLogs prunes logs by that name order.
 */
#include "files/ctelemetrylog.h"

#include "files/ureportdata.h"
#include "model/cmeasuredata.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <vector>

namespace qm {

// The column order must match the order in which FormatTelemetryRow appends its fourteen fields.
const char* const TelemetryCsvHeader =
    "time,elapsed_s,T1_K,T2_K,U_uV,I_mA,tamb_K,pid1_flags,pid2_T_K,pid2_flags,status_b,tref_K,sample,mode";

namespace {
// to_chars without a precision gives the shortest text that reads back as the same value, always
// with a point as the decimal separator.
void AppendNumber(std::string& line, float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    line.append(buffer, result.ptr);
}

void AppendNumber(std::string& line, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    line.append(buffer, result.ptr);
}
} // namespace

std::string FormatLocalTime(std::int64_t timeMs, bool withDate, bool withSeconds, bool withMs) {
    // Rounds toward minus infinity so the millisecond part stays in 0..999: -1 ms gives (-1 - 999)
    // / 1000 = -1 s and 999 ms, and -1000 ms gives -1 s and 0 ms.
    const std::int64_t wholeSeconds = timeMs >= 0 ? timeMs / 1000 : (timeMs - 999) / 1000;
    const std::time_t seconds = static_cast<std::time_t>(wholeSeconds);
    // Called on the thread that owns the session only.
    const std::tm* local = std::localtime(&seconds);
    // localtime yields null when the time cannot be converted; the caller then gets "?" instead of
    // a stamp.
    if (!local)
        return "?";
    const char* format = withDate ? (withSeconds ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M")
                                  : (withSeconds ? "%H:%M:%S" : "%H:%M");
    char buffer[48];
    std::size_t n = std::strftime(buffer, sizeof(buffer), format, local);
    // Milliseconds are written only after seconds, so 1250 ms past a whole second reads ".250".
    if (withMs && withSeconds)
        n += static_cast<std::size_t>(std::snprintf(buffer + n, sizeof(buffer) - n, ".%03d",
                                                    static_cast<int>(timeMs - wholeSeconds * 1000)));
    return std::string(buffer, n);
}

std::string FormatTelemetryRow(const _sTelemetryRow& row, std::int64_t firstMs) {
    const _sTelemetry& r = row.Record;
    std::string line = FormatLocalTime(row.TimeMs, true, true, true);
    line += ',';
    char elapsed[32];
    // Three decimals: a row at 5250 ms after a first row at 2000 ms gives "3.250".
    std::snprintf(elapsed, sizeof(elapsed), "%.3f", static_cast<double>(row.TimeMs - firstMs) / 1000.0);
    line += elapsed;
    // Pid[0].T fills the tamb_K column.
    for (float value : {r.T1, r.T2, r.U, r.I, r.Pid[0].T}) {
        line += ',';
        AppendNumber(line, value);
    }
    line += ',' + std::to_string(r.Pid[0].Flags) + ',';
    AppendNumber(line, r.Pid[1].T);
    line += ',' + std::to_string(r.Pid[1].Flags) + ',' + std::to_string(r.StatusB) + ',';
    // Without a point the line already ends with status_b's comma, and two more commas leave
    // tref_K, sample and mode empty.
    if (row.iSample >= 0) {
        AppendNumber(line, row.dTref);
        line += ',' + std::to_string(row.iSample) + ',' + MeasureModeLabel(row.iMode);
    } else {
        line += ",,";
    }
    return line;
}

FileResult CTelemetryLog::Open(const std::filesystem::path& file) {
    // clear() resets error flags left by an earlier failed write, which would otherwise survive
    // the reopen.
    Close();
    m_file.clear();
    m_file.open(file, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!m_file.is_open())
        return FileResult::Failure("The telemetry log " + file.string() + " cannot be created.");
    m_path = file;
    // A zero row count makes the next Append take its time as the new m_firstMs.
    m_rows = 0;
    m_file << TelemetryCsvHeader << '\n';
    m_file.flush();
    if (!m_file) {
        Close();
        return FileResult::Failure("The telemetry log " + file.string() + " cannot be written.");
    }
    return FileResult::Success();
}

FileResult CTelemetryLog::Append(const _sTelemetryRow& row) {
    if (!m_file.is_open())
        return FileResult::Failure("The telemetry log is not open.");
    // The first row's elapsed_s is therefore 0.000.
    if (m_rows == 0)
        m_firstMs = row.TimeMs;
    m_file << FormatTelemetryRow(row, m_firstMs) << '\n';
    // Handed to the system at once: a crash of the program keeps every row written so far.
    m_file.flush();
    // A failed row is not counted, and the closed log makes every later Append fail with "not
    // open".
    if (!m_file) {
        const std::string name = m_path.string();
        Close();
        return FileResult::Failure("The telemetry log " + name + " cannot be written (is the disk full?).");
    }
    ++m_rows;
    return FileResult::Success();
}

void CTelemetryLog::Close() {
    if (m_file.is_open())
        m_file.close();
}

FileResult ExportTelemetryLog(const std::filesystem::path& log, const std::filesystem::path& target) {
    std::error_code ec;
    // With an error code, equivalent returns false when the target does not exist yet, so a new
    // name passes.
    if (std::filesystem::equivalent(log, target, ec))
        return FileResult::Failure(target.string() + " is the telemetry log itself; choose another name.");
    if (FileResult checked = CheckNotMeasureFile(target); !checked)
        return checked;
    CInputFile in;
    if (FileResult opened = in.Open(log); !opened)
        return FileResult::Failure("The telemetry log " + log.string() + " cannot be read: " + in.Reason() +
                                   ".");
    CAtomicWriter out;
    if (FileResult opened = out.Open(target); !opened)
        return opened;
    std::string pending;
    constexpr std::size_t Chunk = std::size_t{1} << 20;
    // What the log held when the export began; rows appended meanwhile are left for the next one.
    std::uint64_t left = in.Size();
    while (left > 0) {
        const std::size_t before = pending.size();
        if (FileResult read =
                in.Read(pending, static_cast<std::size_t>(std::min<std::uint64_t>(left, Chunk)));
            !read)
            return read;
        // Nothing read means the file ended early; whatever is pending is then dropped.
        if (pending.size() == before)
            break;
        left -= pending.size() - before;
        // Only whole lines: a last line without its end was cut short by a crash.
        const std::size_t end = pending.rfind('\n');
        // No line end yet: the next chunk is appended to pending until one arrives.
        if (end == std::string::npos)
            continue;
        if (FileResult written = out.Write(std::string_view(pending).substr(0, end + 1)); !written)
            return written;
        // The unfinished tail is carried over; a tail still without a line end when reading stops
        // is never written.
        pending.erase(0, end + 1);
    }
    return out.Commit();
}

std::string TelemetryLogName(const char* prefix, std::int64_t timeMs, const char* extension) {
    // The default stamp's '-' and ':' are dropped and its space becomes '-', so date digits, a
    // dash, then time digits remain.
    std::string stamp = FormatLocalTime(timeMs);
    std::string compact;
    for (char c : stamp) {
        if (c == ' ')
            compact += '-';
        else if (c != ':' && c != '-')
            compact += c;
    }
    return std::string(prefix) + compact + extension;
}

void RemoveOldLogs(const std::filesystem::path& folder, const std::string& prefix, std::size_t keep) {
    std::error_code ec;
    std::vector<std::filesystem::path> logs;
    // Any iteration error ends the scan quietly; a missing folder leaves no logs and nothing is
    // removed.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // rfind at position 0 tests whether the name begins with prefix.
        if (name.rfind(prefix, 0) == 0 && it->is_regular_file(ec))
            logs.push_back(it->path());
    }
    if (logs.size() <= keep)
        return;
    // The names carry their time stamp, so the name order is the age order.
    std::sort(logs.begin(), logs.end());
    // Removes the oldest size - keep paths: with 7 logs and keep 5, indices 0 and 1; keep 0
    // removes them all.
    for (std::size_t i = 0; i + keep < logs.size(); ++i)
        std::filesystem::remove(logs[i], ec);
}

} // namespace qm
