#pragma once

#include "sequencer/cacquisitionloop.h"

#include <functional>

namespace qm {

// Where the instrument's half of an acquisition tick is done (CMeasureSession::BeginTick asks for
// it): on the caller's thread (CInstrumentSide), or on the thread that owns the device (the
// window's instrument thread). Each request is answered exactly once, by value, on the thread that
// owns the session: before the request returns, or later. An answer that can no longer be
// delivered (the program is closing) is dropped.
class CTickInstrument {
public:
    using TReadAnswer = std::function<void(const _sCycleRead&)>;
    using TStartAnswer = std::function<void(const _sCycleStart&)>;

    virtual ~CTickInstrument() = default;

    // Reads the cycle state and, on 7, the telemetry record unless bRecordTaken (ReadCycle).
    virtual void RequestCycleRead(bool bRecordTaken, TReadAnswer answer) = 0;
    // StartCycle with its attempts, and the acquisition clock then.
    virtual void RequestCycleStart(TStartAnswer answer) = 0;
};

} // namespace qm
