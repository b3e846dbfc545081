#pragma once

#include "simulator/csimconfig.h"

// Settings small enough that a whole run takes a few hundred ticks: short stability stages and
// averaging windows, waits of one record, a 1 ms timer.
inline const char* const FastIni = "[Timers]\nTimer1000TimeOut=1\n"
                                   "[sDataConfig]\nsAvrData_A1=2\nsAvrData_A2=2\nsAvrData_A3=2\n"
                                   "sAvrData_dStabVal=1000\nsAvrPoint=3\nsWaitPoint_Sec=1\n"
                                   "sWaitPointSampleChange_Sec=1\n";

// A simulated instrument whose stage and samples settle within a few records.
inline _sSimConfig FastSimulator() {
    _sSimConfig config = _sSimConfig::Defaults();
    config.StageTau = 2.0;
    config.SampleTau = 1.0;
    config.RampRate = 600.0;
    config.ReadyBand = 0.5;
    return config;
}
