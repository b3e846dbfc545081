#pragma once

#include "simulator/csimconfig.h"

namespace qm {

// Settings small enough that a whole run takes a few hundred ticks: short stability stages and
// averaging windows, a 1 ms timer, and waits of two records, the least that lets the simulator's
// one second of relay and current source delay pass at a record per second.
inline const char* const FastIni = "[Timers]\nTimer1000TimeOut=1\n"
                                   "[sDataConfig]\nsAvrData_A1=2\nsAvrData_A2=2\nsAvrData_A3=2\n"
                                   "sAvrData_dStabVal=1000\nsAvrPoint=3\nsWaitPoint_Sec=2\n"
                                   "sWaitPointSampleChange_Sec=2\n";

// A simulated instrument whose stage and samples settle within a few records; commands act as late
// as the default description says (a real instrument's pace).
inline _sSimConfig FastSimulator() {
    _sSimConfig config = _sSimConfig::Defaults();
    config.StageTau = 2.0;
    config.SampleTau = 1.0;
    config.RampRate = 600.0;
    config.ReadyBand = 0.5;
    return config;
}

} // namespace qm
