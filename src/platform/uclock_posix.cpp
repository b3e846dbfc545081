#include "platform/uclock.h"

namespace qm {

namespace Platform {

bool LocalTime(std::time_t t, std::tm& local) {
    return ::localtime_r(&t, &local) != nullptr;
}

} // namespace Platform

} // namespace qm
