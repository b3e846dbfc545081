/*
 * Keeps the run log as a bounded deque of timestamped one-line entries, each also appended to an
 * optional file, falling back to memory alone once a write fails. Entries beyond kMaxEntries leave
 * the front and are counted, and MeasurementEntries uses that count to turn the absolute position
 * stored by MarkMeasurementBegin into an index into the deque.
 */
#include "session/crunlog.h"

#include "files/ctelemetrylog.h"

namespace qm {

std::string CRunLog::FormatEntry(const _sRunLogEntry& entry) {
    return FormatLocalTime(entry.TimeMs) + "  " + entry.Text;
}

void CRunLog::Add(std::int64_t timeMs, std::string text) {
    // A notice is one line in the log and in its file.
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    m_entries.push_back({timeMs, std::move(text)});
    // The oldest entry leaves memory and is counted, so dropped plus size stays the total ever
    // added.
    if (m_entries.size() > kMaxEntries) {
        m_entries.pop_front();
        ++m_dropped;
    }
    const _sRunLogEntry& entry = m_entries.back();
    if (m_file.is_open()) {
        m_file << FormatEntry(entry) << '\n';
        m_file.flush();
        // A failed write or flush leaves the stream in a failed state.
        if (!m_file) {
            // Kept in memory from here on; the entry about it goes only there.
            m_file.close();
            m_entries.push_back({timeMs, "the run log cannot be written to " + m_filePath.string() +
                                             " any more; it is kept in memory only"});
        }
    }
    if (m_listener)
        m_listener(m_entries.back());
}

void CRunLog::MarkMeasurementBegin() {
    m_measurementBegin = m_dropped + m_entries.size();
}

std::vector<_sRunLogEntry> CRunLog::MeasurementEntries() const {
    // Example: begin 25000, dropped 10000 gives index 15000; a begin already dropped gives 0, the
    // oldest kept.
    const std::uint64_t first = m_measurementBegin > m_dropped ? m_measurementBegin - m_dropped : 0;
    if (first >= m_entries.size())
        return {};
    return {m_entries.begin() + static_cast<std::ptrdiff_t>(first), m_entries.end()};
}

FileResult CRunLog::SetFile(const std::filesystem::path& file) {
    m_file.close();
    m_file.clear();
    m_file.open(file, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!m_file.is_open()) {
        m_filePath.clear();
        return FileResult::Failure("The run log cannot be written to " + file.string() + ".");
    }
    m_filePath = file;
    return FileResult::Success();
}

std::string CRunLog::Text() const {
    std::string text;
    if (m_dropped > 0) {
        text = std::to_string(m_dropped) + " earlier entries are no longer kept in memory";
        text += m_filePath.empty() ? ".\n" : "; " + m_filePath.string() + " has them.\n";
    }
    for (const _sRunLogEntry& entry : m_entries)
        text += FormatEntry(entry) + '\n';
    return text;
}

} // namespace qm
