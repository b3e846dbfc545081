/*
 * Turns steady real time into instrument time. Each speed change folds the scaled real time
 * elapsed so far into m_baseMs, so NowMs scales only the time since that change.
 */
#include "simulator/csimclock.h"

#include <algorithm>

namespace qm {

double CRealTimeClock::GetSpeed() const {
    std::lock_guard lock(m_mutex);
    return m_speed;
}

CRealTimeClock::CRealTimeClock(double speed) : m_base(Clock::now()), m_speed(std::max(speed, 0.001)) {}

std::int64_t CRealTimeClock::NowMs() {
    std::lock_guard lock(m_mutex);
    const double realMs = std::chrono::duration<double, std::milli>(Clock::now() - m_base).count();
    const auto now = static_cast<std::int64_t>(m_baseMs + realMs * m_speed);
    // Keeping the largest value returned so far stops instrument time from ever going backwards.
    m_lastMs = std::max(m_lastMs, now);
    return m_lastMs;
}

void CRealTimeClock::SetSpeed(double speed) {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    m_baseMs += std::chrono::duration<double, std::milli>(now - m_base).count() * m_speed;
    m_base = now;
    m_speed = std::max(speed, 0.001);
}

} // namespace qm
