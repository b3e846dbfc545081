/*
 * Keeps temperature records in two forms at once: a ring of the latest records, and a list of
 * buckets that each sum up to m_perBucket consecutive records as means and extremes. Add feeds
 * both forms. When the bucket list is full, Compact halves it by merging neighbours and doubles
 * m_perBucket, so the buckets always span the whole run. Since answers from the ring when the ring
 * reaches back to the asked time, and from the buckets otherwise. All storage is sized in the
 * constructor, and Clear empties it without releasing it.
 */
#include "session/ctelemetryhistory.h"

#include <algorithm>
#include <cmath>

namespace qm {

CTelemetryHistory::CTelemetryHistory() {
    // Reserved once: the history never allocates while a run goes on.
    m_recent.resize(kRecentCapacity);
    // Compact runs before the list would pass kBucketCapacity, so push_back never needs more than
    // this reservation.
    m_buckets.reserve(kBucketCapacity);
    m_bucketCounts.reserve(kBucketCapacity);
}

// Empties both forms but keeps m_recent's size and every reservation, so MemoryBytes does not
// change.
void CTelemetryHistory::Clear() {
    m_recentHead = m_recentSize = 0;
    m_buckets.clear();
    m_bucketCounts.clear();
    m_perBucket = 1;
    m_count = 0;
    m_firstMs = m_lastMs = 0;
}

// Counts capacities, not sizes, so the figure is the reservation: the same for an empty history
// and a full one.
std::size_t CTelemetryHistory::MemoryBytes() const {
    return m_recent.capacity() * sizeof(_sHistoryPoint) + m_buckets.capacity() * sizeof(_sHistoryPoint) +
           m_bucketCounts.capacity() * sizeof(std::uint32_t);
}

void CTelemetryHistory::Add(std::int64_t timeMs, float t1, float t2) {
    // Dropped before anything is counted, so Count, FirstMs and LastMs leave such records out.
    if (!std::isfinite(t1) || !std::isfinite(t2))
        return;
    // The chart's time axis runs forwards only.
    if (m_count > 0 && timeMs < m_lastMs)
        timeMs = m_lastMs;
    // A single record is its own mean, minimum and maximum.
    const _sHistoryPoint point{timeMs, t1, t2, t1, t1, t2, t2};
    if (m_count == 0)
        m_firstMs = timeMs;
    m_lastMs = timeMs;
    ++m_count;

    // Until the ring fills, records go after the last one. After that, each record overwrites the
    // oldest and the head moves on, so reading from m_recentHead is always oldest first.
    if (m_recentSize < kRecentCapacity) {
        m_recent[(m_recentHead + m_recentSize) % kRecentCapacity] = point;
        ++m_recentSize;
    } else {
        m_recent[m_recentHead] = point;
        m_recentHead = (m_recentHead + 1) % kRecentCapacity;
    }

    if (!m_buckets.empty() && m_bucketCounts.back() < m_perBucket) {
        _sHistoryPoint& b = m_buckets.back();
        const float n = static_cast<float>(m_bucketCounts.back());
        // Running mean: a bucket with 3 records and mean 10 that takes 14 becomes (10*3 + 14) / 4
        // = 11.
        b.T1 = (b.T1 * n + t1) / (n + 1.0f);
        b.T2 = (b.T2 * n + t2) / (n + 1.0f);
        b.T1Min = std::min(b.T1Min, t1);
        b.T1Max = std::max(b.T1Max, t1);
        b.T2Min = std::min(b.T2Min, t2);
        b.T2Max = std::max(b.T2Max, t2);
        ++m_bucketCounts.back();
        return;
    }
    // The last bucket is full and so is the list: halve the list first so that the new bucket
    // fits.
    if (m_buckets.size() == kBucketCapacity)
        Compact();
    m_buckets.push_back(point);
    m_bucketCounts.push_back(1);
}

void CTelemetryHistory::Compact() {
    // Every bucket is full here: pairs become one bucket of twice the records.
    std::size_t out = 0;
    for (std::size_t i = 0; i + 1 < m_buckets.size(); i += 2, ++out) {
        const _sHistoryPoint& a = m_buckets[i];
        const _sHistoryPoint& b = m_buckets[i + 1];
        const float na = static_cast<float>(m_bucketCounts[i]);
        const float nb = static_cast<float>(m_bucketCounts[i + 1]);
        // The merged mean weights each side by its record count: counts 2 and 2 with means 10 and
        // 14 give 12. The time is the earlier bucket's.
        _sHistoryPoint merged{a.TimeMs,
                              (a.T1 * na + b.T1 * nb) / (na + nb),
                              (a.T2 * na + b.T2 * nb) / (na + nb),
                              std::min(a.T1Min, b.T1Min),
                              std::max(a.T1Max, b.T1Max),
                              std::min(a.T2Min, b.T2Min),
                              std::max(a.T2Max, b.T2Max)};
        m_buckets[out] = merged;
        m_bucketCounts[out] = m_bucketCounts[i] + m_bucketCounts[i + 1];
    }
    m_buckets.resize(out);
    m_bucketCounts.resize(out);
    m_perBucket *= 2;
}

std::vector<_sHistoryPoint> CTelemetryHistory::Since(std::int64_t fromMs) const {
    std::vector<_sHistoryPoint> points;
    if (m_count == 0)
        return points;
    // A ring that is not full still holds every record since the start or since Clear, so it
    // covers any fromMs. A full ring covers fromMs only if its oldest record is not later than
    // fromMs.
    const bool recentReaches = m_recentSize < kRecentCapacity || m_recent[m_recentHead].TimeMs <= fromMs;
    if (recentReaches) {
        for (std::size_t i = 0; i < m_recentSize; ++i) {
            const _sHistoryPoint& p = m_recent[(m_recentHead + i) % kRecentCapacity];
            if (p.TimeMs >= fromMs)
                points.push_back(p);
        }
        return points;
    }
    // A bucket that began before fromMs but reaches into the span is kept: the line starts at the
    // left edge instead of some way into the chart.
    auto first = std::upper_bound(m_buckets.begin(), m_buckets.end(), fromMs,
                                  [](std::int64_t t, const _sHistoryPoint& p) { return t < p.TimeMs; });
    if (first != m_buckets.begin())
        --first;
    points.assign(first, m_buckets.end());
    return points;
}

} // namespace qm
