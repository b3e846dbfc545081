#pragma once

// The temperature log: every telemetry record as it arrives, one CSV line each, appended to a file
// and flushed at once, so that a crash of the program loses at most the line being written. The
// file is the CSV itself; exporting copies it (without a last line cut short by a crash).
//
//   time,elapsed_s,T1_K,T2_K,U_uV,I_mA,tamb_K,pid1_flags,pid2_T_K,pid2_flags,status_b,tref_K,sample,mode
//
// time is the local date and time with milliseconds ("2026-12-13 23:01:05.250"), elapsed_s the
// seconds since the log's first row. tamb_K is PID channel 1's temperature (the window's Tamb),
// pid1_flags and pid2_flags the channels' flag bytes and status_b the instrument's status byte B,
// in decimal. tref_K, sample and mode name the point being measured, empty while none is. Lines end
// with LF; numbers use a point as decimal separator and are the shortest text that reads back as the
// instrument's value.

#include "base/uatomicfile.h"
#include "instrument/cqm4750device.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace qm {

struct _sTelemetryRow {
    std::int64_t TimeMs = 0; // ms since the epoch
    _sTelemetry Record{};
    // The point being measured: iSample -1 while none is.
    double dTref = 0.0;
    int iSample = -1;
    int iMode = 0;
};

extern const char* const TelemetryCsvHeader;

// One line of the log, without its line end; elapsed from firstMs.
std::string FormatTelemetryRow(const _sTelemetryRow& row, std::int64_t firstMs);

class CTelemetryLog {
public:
    // Creates file (an existing one is replaced) and writes the header line.
    FileResult Open(const std::filesystem::path& file);
    // Appends one line and flushes it. After a failure the log is closed and says why.
    FileResult Append(const _sTelemetryRow& row);
    void Close();
    bool IsOpen() const { return m_file.is_open(); }
    const std::filesystem::path& File() const { return m_path; }
    std::uint64_t Rows() const { return m_rows; }

private:
    std::ofstream m_file;
    std::filesystem::path m_path;
    std::uint64_t m_rows = 0;
    std::int64_t m_firstMs = 0;
};

// Copies the log to target atomically, leaving out a last line without its line end (cut short by a
// crash). Never replaces a measurement file; memory stays small whatever the log's size.
FileResult ExportTelemetryLog(const std::filesystem::path& log, const std::filesystem::path& target);

// "qm4750-telemetry-20261213-231500.csv" for a log begun at timeMs (local time).
std::string TelemetryLogName(const char* prefix, std::int64_t timeMs, const char* extension);

// Keeps the newest keep files of folder whose names begin with prefix and removes the others, so
// that logs of many sessions do not fill the disk.
void RemoveOldLogs(const std::filesystem::path& folder, const std::string& prefix, std::size_t keep);

// Local date and time of ms since the epoch: "2026-12-13 23:01:05"; withDate false "23:01:05",
// withSeconds false without the seconds, withMs with ".250" after them.
std::string FormatLocalTime(std::int64_t timeMs, bool withDate = true, bool withSeconds = true,
                            bool withMs = false);

} // namespace qm
