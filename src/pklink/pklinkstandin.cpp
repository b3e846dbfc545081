// A stand-in for the instrument's frame-link library, PKLINK32.DLL, made from the built-in
// simulator: the Windows tests and a trial of the Windows program without an instrument use it.
// It is built twice, with QM_PKLINK_CALL __stdcall and __cdecl, since the real library's
// convention is not known and the program must work with either.
//
// One interface, "QM4750 simulator (stand-in library)". The simulated instrument runs in real time,
// QM_PKLINK_SPEED times faster when that environment variable is set (as qm4750-sim --speed).

#include "simulator/cqm4750sim.h"
#include "simulator/csimclock.h"
#include "simulator/csimlink.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

using namespace qm;

#ifndef QM_PKLINK_CALL
#error "QM_PKLINK_CALL names the calling convention (__stdcall or __cdecl)"
#endif

#define QM_PKLINK_EXPORT extern "C" __declspec(dllexport)

namespace {
struct CStandIn {
    CRealTimeClock Clock;
    CQm4750Sim Sim;
    CSimLink Link;
    CStandIn() : Clock(Speed()), Sim(Clock), Link(Sim) {}
    static double Speed() {
        const char* text = std::getenv("QM_PKLINK_SPEED");
        const double speed = text != nullptr ? std::atof(text) : 1.0;
        return speed > 0.0 ? speed : 1.0;
    }
};

std::mutex g_mutex;
CStandIn& StandIn() {
    static CStandIn standIn;
    return standIn;
}
} // namespace

QM_PKLINK_EXPORT std::int32_t QM_PKLINK_CALL GetIntrCount(std::int32_t* count) {
    std::lock_guard lock(g_mutex);
    StandIn().Link.GetIntrCount(*count);
    return 0;
}

QM_PKLINK_EXPORT std::int32_t QM_PKLINK_CALL GetIntrDescription(std::int32_t index, char* text) {
    if (index == 0)
        std::strcpy(text, "QM4750 simulator (stand-in library)");
    return 0;
}

QM_PKLINK_EXPORT std::uint8_t QM_PKLINK_CALL OpenIntr(std::int32_t index) {
    std::lock_guard lock(g_mutex);
    return StandIn().Link.OpenIntr(index) ? 1 : 0;
}

QM_PKLINK_EXPORT std::uint8_t QM_PKLINK_CALL CloseIntr() {
    std::lock_guard lock(g_mutex);
    return StandIn().Link.CloseIntr() ? 1 : 0;
}

QM_PKLINK_EXPORT std::int32_t QM_PKLINK_CALL PurgeIntr() {
    std::lock_guard lock(g_mutex);
    StandIn().Link.PurgeIntr();
    return 0;
}

QM_PKLINK_EXPORT std::uint8_t QM_PKLINK_CALL TxFrame(std::uint8_t id, std::uint8_t length,
                                                     const std::uint8_t* payload) {
    std::lock_guard lock(g_mutex);
    return StandIn().Link.TxFrame(id, length, payload) ? 1 : 0;
}

QM_PKLINK_EXPORT std::uint8_t QM_PKLINK_CALL RxFrame(std::int32_t timeout, std::uint8_t* statusA,
                                                     std::uint8_t* statusB, std::uint8_t* id,
                                                     std::uint8_t* length, std::uint8_t* payload) {
    std::lock_guard lock(g_mutex);
    return StandIn().Link.RxFrame(static_cast<std::uint32_t>(timeout), *statusA, *statusB, *id, *length,
                                  payload)
               ? 1
               : 0;
}
