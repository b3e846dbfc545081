#include "platform/uclock.h"

namespace qm {

namespace Platform {

bool LocalTime(std::time_t t, std::tm& local) {
    return ::localtime_s(&local, &t) == 0;
}

} // namespace Platform

} // namespace qm
