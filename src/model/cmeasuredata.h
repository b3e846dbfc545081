#pragma once

#include "model/csample.h"
#include "model/csamplelist.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm {

// The four current modes of a measurement point. The index is also the instrument's current
// setting; the sequencer measures them in the order OFF, DC+, AC, DC-.
enum TMeasureMode { mmOff = 0, mmDcPlus = 1, mmDcMinus = 2, mmAc = 3 };

inline constexpr int MeasureModeCount = 4;

// "OFF", "DC+", "DC-", "AC"; an index outside 0..3 gives "?".
const char* MeasureModeLabel(int mode);

// Averaged readings of one mode: temperatures in K, voltage in uV, current in mA.
struct _sModeData {
    bool bMeasured = false;
    double dT1 = 0.0;
    double dT2 = 0.0;
    double dU = 0.0;
    double dI = 0.0;
};

// The spread of the readings behind one mean: their standard deviation and the standard error of
// their mean. The error is honest where successive readings are correlated (a settling sample):
// it is never below what batches of successive readings show.
struct _sReadingSpread {
    double dSd = 0.0;  // standard deviation of the readings
    double dSem = 0.0; // standard error of their mean
};

// What the averages of one mode came from: the number of readings, their spread, and the times the
// averaging began and ended (seconds since 1970-01-01 UTC). Not known for points of older files.
struct _sModeSpread {
    bool bKnown = false;
    std::uint32_t iCount = 0;
    _sReadingSpread T1, T2, U, I;
    _sReadingSpread DeltaT; // of T1 - T2 reading by reading: how far T1 and T2 move together
    double dStart = 0.0;
    double dEnd = 0.0;
};

// One sample at one reference temperature. The sample is referred to, not owned.
struct _sMeasurePoint {
    const CSample* pSample = nullptr;
    double dTamb = 0.0;
    std::array<_sModeData, MeasureModeCount> Mode{};
    std::array<_sModeSpread, MeasureModeCount> Spread{};

    // Every mode knows the spread of its readings: the point can carry uncertainties.
    bool HasSpread() const;

    bool IsComplete() const;
};

// One reference temperature with one point per sample, in sample-array order.
struct _sMeasureArray {
    double dTref = 0.0;
    std::vector<_sMeasurePoint> Points;
};

// Something the run had to do or say, with the time it happened (seconds since 1970-01-01 UTC).
struct _sRunNotice {
    double dTime = 0.0;
    std::string Text;
};

// One run of the sequencer over the measurement: the program and the settings that made it, the
// instrument it spoke to, when it began and ended (0: not ended, or not known) and its notices.
struct _sRunRecord {
    std::string Version;
    std::string Endpoint;
    std::string Settings; // one "Section.Key=value" per line, as in force at the start
    double dStart = 0.0;
    double dEnd = 0.0;
    std::vector<_sRunNotice> Notices;
};

// The measurement store: reference temperatures in the order they were added. Reads with an index
// out of range give neutral values; writes with one change nothing.
class CMeasrueData {
public:
    std::vector<_sMeasureArray> Items;
    // The runs that measured it, oldest first.
    std::vector<_sRunRecord> Runs;

    void AddTemperature(double tref);
    void AddPoint(const CSample* sample);
    // A reference temperature with one point for every sample, in sample-array order: how every
    // temperature of a measurement is made (planning pane, command line, file loader).
    void AddTemperatureWithPoints(double tref, const CSampleList& samples);
    void DeleteTemperature(std::size_t index);
    // Empties the store and forgets its runs.
    void ClearAll();

    std::size_t GetTemperatureCount() const { return Items.size(); }
    std::size_t GetPointCount(std::size_t tempIndex) const;
    double GetTref(std::size_t tempIndex) const;
    double GetTrefMin() const;
    double GetTrefMax() const;

    double GetTamb(std::size_t tempIndex, std::size_t pointIndex) const;
    void SetTamb(std::size_t tempIndex, std::size_t pointIndex, double value);
    // Also forgets the mode's spread: new averages come with their own (SetModeSpread).
    void SetModeData(std::size_t tempIndex, std::size_t pointIndex, int mode, double t1, double t2, double u,
                     double i, bool measured);
    void SetModeSpread(std::size_t tempIndex, std::size_t pointIndex, int mode, const _sModeSpread& spread);

    // Points of samples not in use are skipped; a temperature without any needed point is done.
    bool IsTemperatureDone(std::size_t tempIndex) const;

    // Out of range: a blank point (null sample, nothing measured). The writable blank is separate
    // from the read-only one and is made blank again on every call, so writes into it are lost.
    const _sMeasurePoint& GetPoint(std::size_t tempIndex, std::size_t pointIndex) const;
    _sMeasurePoint& GetPoint(std::size_t tempIndex, std::size_t pointIndex);

    bool HasPoint(std::size_t tempIndex, std::size_t pointIndex) const {
        return tempIndex < Items.size() && pointIndex < Items[tempIndex].Points.size();
    }

private:
    static const _sMeasurePoint BlankPoint;
    _sMeasurePoint WritableBlank;
};

} // namespace qm
