/*
 * Implements the measurement store: a list of reference temperatures, each holding one point per
 * sample, with the averages of each current mode and their spread. AddTemperatureWithPoints first
 * pushes a temperature and then lets AddPoint append points to the newest one, so points always
 * join the last temperature added. Every indexed accessor checks the range first, through HasPoint
 * or the item count, and answers with a neutral value or a blank point instead of indexing. The
 * points only refer to samples held by a CSampleList and never own them.
 */
#include "model/cmeasuredata.h"
#include "model/csamplelist.h"

#include <algorithm>

namespace qm {

const char* MeasureModeLabel(int mode) {
    static constexpr const char* labels[MeasureModeCount] = {"OFF", "DC+", "DC-", "AC"};
    // A negative mode or one past the table, such as 4, gives "?" before the table is indexed.
    return mode >= 0 && mode < MeasureModeCount ? labels[mode] : "?";
}

bool _sMeasurePoint::IsComplete() const {
    // A point is complete only when all four modes are measured, so a blank point with nothing
    // measured is never complete.
    return std::all_of(Mode.begin(), Mode.end(), [](const _sModeData& m) { return m.bMeasured; });
}

bool _sMeasurePoint::HasSpread() const {
    return std::all_of(Spread.begin(), Spread.end(), [](const _sModeSpread& m) { return m.bKnown; });
}

const _sMeasurePoint CMeasrueData::BlankPoint{};

void CMeasrueData::AddTemperature(double tref) {
    Items.push_back(_sMeasureArray{tref, {}});
}

void CMeasrueData::AddTemperatureWithPoints(double tref, const CSampleList& samples) {
    // AddPoint appends to Items.back(), so the temperature must be pushed first; each sample of
    // the list then gets one point, in list order.
    AddTemperature(tref);
    for (const auto* sample : samples)
        AddPoint(sample);
}

void CMeasrueData::AddPoint(const CSample* sample) {
    // Points are only ever added right after their temperature; without one there is nowhere to go.
    if (sample == nullptr || Items.empty())
        return;
    _sMeasurePoint point;
    point.pSample = sample;
    Items.back().Points.push_back(point);
}

void CMeasrueData::DeleteTemperature(std::size_t index) {
    if (index < Items.size())
        Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(index));
}

void CMeasrueData::ClearAll() {
    Items.clear();
    Runs.clear();
}

std::size_t CMeasrueData::GetPointCount(std::size_t tempIndex) const {
    return tempIndex < Items.size() ? Items[tempIndex].Points.size() : 0;
}

double CMeasrueData::GetTref(std::size_t tempIndex) const {
    return tempIndex < Items.size() ? Items[tempIndex].dTref : 0.0;
}

double CMeasrueData::GetTrefMin() const {
    // With no temperatures the minimum stays 1000.0 and the maximum below stays 0.0.
    double result = 1000.0;
    for (const auto& item : Items)
        result = std::min(result, item.dTref);
    return result;
}

double CMeasrueData::GetTrefMax() const {
    double result = 0.0;
    for (const auto& item : Items)
        result = std::max(result, item.dTref);
    return result;
}

double CMeasrueData::GetTamb(std::size_t tempIndex, std::size_t pointIndex) const {
    // -1.0 marks a point that is out of range.
    return HasPoint(tempIndex, pointIndex) ? Items[tempIndex].Points[pointIndex].dTamb : -1.0;
}

void CMeasrueData::SetTamb(std::size_t tempIndex, std::size_t pointIndex, double value) {
    if (HasPoint(tempIndex, pointIndex))
        Items[tempIndex].Points[pointIndex].dTamb = value;
}

void CMeasrueData::SetModeData(std::size_t tempIndex, std::size_t pointIndex, int mode, double t1, double t2,
                               double u, double i, bool measured) {
    if (mode < 0 || mode >= MeasureModeCount || !HasPoint(tempIndex, pointIndex))
        return;
    _sMeasurePoint& point = Items[tempIndex].Points[pointIndex];
    // The braces follow the field order of _sModeData: measured flag, T1, T2, U, I.
    point.Mode[static_cast<std::size_t>(mode)] = _sModeData{measured, t1, t2, u, i};
    point.Spread[static_cast<std::size_t>(mode)] = _sModeSpread{};
}

void CMeasrueData::SetModeSpread(std::size_t tempIndex, std::size_t pointIndex, int mode,
                                 const _sModeSpread& spread) {
    if (mode < 0 || mode >= MeasureModeCount || !HasPoint(tempIndex, pointIndex))
        return;
    Items[tempIndex].Points[pointIndex].Spread[static_cast<std::size_t>(mode)] = spread;
}

bool CMeasrueData::IsTemperatureDone(std::size_t tempIndex) const {
    if (tempIndex >= Items.size())
        return true;
    // An empty point list counts as done, because all_of over an empty range is true; a point is
    // needed only when its sample exists and is marked in use.
    return std::all_of(
        Items[tempIndex].Points.begin(), Items[tempIndex].Points.end(),
        [](const _sMeasurePoint& p) { return p.pSample == nullptr || !p.pSample->bUse || p.IsComplete(); });
}

const _sMeasurePoint& CMeasrueData::GetPoint(std::size_t tempIndex, std::size_t pointIndex) const {
    // The const overload returns the shared static blank, which no caller can change.
    return HasPoint(tempIndex, pointIndex) ? Items[tempIndex].Points[pointIndex] : BlankPoint;
}

_sMeasurePoint& CMeasrueData::GetPoint(std::size_t tempIndex, std::size_t pointIndex) {
    if (HasPoint(tempIndex, pointIndex))
        return Items[tempIndex].Points[pointIndex];
    WritableBlank = _sMeasurePoint{};
    return WritableBlank;
}

} // namespace qm
