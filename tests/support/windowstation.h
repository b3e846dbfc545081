#pragma once

#include "model/uglobal.h"
#include "station/cstation.h"
#include "support/tempdir.h"
#include "ui/uinstrumentthread.h"

#include <memory>
#include <string>

namespace qm {

// The station of a window under test, as the window's program wires it: the session's commands go
// through an instrument thread over the side, whose address lands in thread. Without a thread
// (bThreaded false) every request is answered before it returns, so a test drives the window tick
// by tick. clock, when given, times the acquisition whatever port is open.
inline _sStationSetup WindowStation(TInstrumentThread*& thread, bool bThreaded,
                                    _sSimConfig config = _sSimConfig::Defaults(),
                                    TAcquisitionClock clock = {}) {
    _sStationSetup setup;
    setup.SimConfig = std::move(config);
    setup.AcquisitionClock = std::move(clock);
    setup.MakeCommands = [&thread, bThreaded](CInstrumentSide& side) {
        auto made = std::make_unique<TInstrumentThread>(side, bThreaded);
        thread = made.get();
        return made;
    };
    return setup;
}

// A settings record read from a file of text in folder (the file is written first); it is not
// written back.
inline std::unique_ptr<GlobalValue> WrittenSettings(const TempDir& folder, const std::string& text,
                                                    const std::string& name = "qm4750.INI") {
    TempDir::Write(folder / name, text);
    auto g = std::make_unique<GlobalValue>(folder / name);
    g->bWriteBackAtExit = false;
    return g;
}

} // namespace qm
