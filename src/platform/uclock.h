#pragma once

#include <ctime>

namespace qm {

// The wall clock in local time, safe to use from any thread.
namespace Platform {

// Converts t to local time; false when the system cannot.
bool LocalTime(std::time_t t, std::tm& local);

} // namespace Platform

} // namespace qm
