#pragma once

#include "base/uatomicfile.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace qm {

// One entry of the run log: when (ms since the epoch, on the session's log clock) and what, in the
// operator's words.
struct _sRunLogEntry {
    std::int64_t TimeMs = 0;
    std::string Text;
};

// What happened while the program ran, with its time: the sequencer's notices, runs started and
// ended, connections, an instrument that stops answering and answers again, files opened and
// saved. Entries are kept whole and in order. Memory stays bounded over a run of days: beyond
// kMaxEntries the oldest leave memory (they are counted, and stay in the log's file when it has one).
class CRunLog {
public:
    static constexpr std::size_t kMaxEntries = 20000;

    void Add(std::int64_t timeMs, std::string text);
    const std::deque<_sRunLogEntry>& Entries() const { return m_entries; }
    // Entries that left memory because of kMaxEntries.
    std::uint64_t Dropped() const { return m_dropped; }
    bool Empty() const { return m_entries.empty(); }

    // A measurement begins here (new, opened, restored): its report lists the entries from here on.
    void MarkMeasurementBegin();
    std::vector<_sRunLogEntry> MeasurementEntries() const;

    // From now on every entry is also appended to file and flushed at once, so that a crash keeps
    // the log. A failure leaves the log in memory only and says why.
    FileResult SetFile(const std::filesystem::path& file);
    const std::filesystem::path& File() const { return m_filePath; }

    // Called after every new entry (the window's log view and status bar follow it).
    void SetListener(std::function<void(const _sRunLogEntry&)> listener) { m_listener = std::move(listener); }

    // "2026-12-13 23:01:05  instrument did not answer; ...", in local time.
    static std::string FormatEntry(const _sRunLogEntry& entry);
    // The whole log in memory, one entry per line (LF), with a first line about dropped entries.
    std::string Text() const;

private:
    std::deque<_sRunLogEntry> m_entries;
    std::uint64_t m_dropped = 0;
    // Counting every entry ever added: where the current measurement began.
    std::uint64_t m_measurementBegin = 0;
    std::ofstream m_file;
    std::filesystem::path m_filePath;
    std::function<void(const _sRunLogEntry&)> m_listener;
};

} // namespace qm
