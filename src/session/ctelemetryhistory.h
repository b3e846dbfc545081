#pragma once

#include <cstdint>
#include <vector>

namespace qm {

// One point of the temperature history: a single record, or the records of a bucket with their
// means and extremes.
struct _sHistoryPoint {
    std::int64_t TimeMs = 0; // of the (first) record, ms since the epoch
    float T1 = 0.0f;
    float T2 = 0.0f;
    float T1Min = 0.0f;
    float T1Max = 0.0f;
    float T2Min = 0.0f;
    float T2Max = 0.0f;
};

// T1 and T2 of the whole time the program received records, for the telemetry chart, in a fixed
// amount of memory whatever the length of the run: the last kRecentCapacity records one by one, and
// the whole history in at most kBucketCapacity buckets. When the buckets are full, neighbours are
// merged in pairs and each bucket takes twice as many records from then on, so a week at one record
// a second ends with buckets of about a minute.
class CTelemetryHistory {
public:
    static constexpr std::size_t kRecentCapacity = 8192;
    static constexpr std::size_t kBucketCapacity = 8192;

    CTelemetryHistory();

    // Records whose temperatures are not finite are left out (the log file keeps them).
    void Add(std::int64_t timeMs, float t1, float t2);
    void Clear();

    // Records added (and kept in some form).
    std::uint64_t Count() const { return m_count; }
    std::int64_t FirstMs() const { return m_firstMs; }
    std::int64_t LastMs() const { return m_lastMs; }
    // Records per bucket now (1, 2, 4, ...).
    std::uint64_t RecordsPerBucket() const { return m_perBucket; }
    // The memory the history holds, which never grows after construction.
    std::size_t MemoryBytes() const;

    // The points from fromMs on, oldest first: single records while the recent ones reach back that
    // far, buckets otherwise.
    std::vector<_sHistoryPoint> Since(std::int64_t fromMs) const;

private:
    // A ring of the recent records.
    std::vector<_sHistoryPoint> m_recent;
    std::size_t m_recentHead = 0; // index of the oldest
    std::size_t m_recentSize = 0;
    std::vector<_sHistoryPoint> m_buckets;
    std::vector<std::uint32_t> m_bucketCounts;
    std::uint64_t m_perBucket = 1;
    std::uint64_t m_count = 0;
    std::int64_t m_firstMs = 0;
    std::int64_t m_lastMs = 0;

    void Compact();
};

} // namespace qm
