#pragma once

#include <cstdint>
#include <iterator>

namespace qm {

// Unit selector of the CSample accessors: the model holds SI units, dialogs, files and the
// export speak millimetres and milliamperes.
enum TUnitScale { usBase, usMilli };

// The fields of a sample's description, in the order every list of them keeps (the measurement file
// and its extension, the results export, the report, the sample dialog, the stored sample list).
enum TSampleField { sfA, sfB, sfL, sfWireL, sfWireD, sfCurrent };

// One sample mounted in the instrument. Lengths are held in metres, the current in amperes.
class CSample {
public:
    bool bUse = false;
    std::int32_t iDevId = 0;
    double dA = 0.0;
    double dB = 0.0;
    double dL = 0.0;
    double dWireL = 0.0;
    double dWireD = 0.0;
    double dCurrent = 0.0;
    // Standard uncertainties (k = 1) of the sizes, metres; 0: not given.
    double dUA = 0.0;
    double dUB = 0.0;
    double dUL = 0.0;
    double dUWireL = 0.0;
    double dUWireD = 0.0;

    double GetA(TUnitScale unit) const { return FromBase(dA, unit); }
    double GetB(TUnitScale unit) const { return FromBase(dB, unit); }
    double GetL(TUnitScale unit) const { return FromBase(dL, unit); }
    double GetWireL(TUnitScale unit) const { return FromBase(dWireL, unit); }
    double GetWireD(TUnitScale unit) const { return FromBase(dWireD, unit); }
    double GetCurrent(TUnitScale unit) const { return FromBase(dCurrent, unit); }
    double GetArea(TUnitScale unit) const { return GetA(unit) * GetB(unit); }
    double GetUA(TUnitScale unit) const { return FromBase(dUA, unit); }
    double GetUB(TUnitScale unit) const { return FromBase(dUB, unit); }
    double GetUL(TUnitScale unit) const { return FromBase(dUL, unit); }
    double GetUWireL(TUnitScale unit) const { return FromBase(dUWireL, unit); }
    double GetUWireD(TUnitScale unit) const { return FromBase(dUWireD, unit); }

    void SetA(double value, TUnitScale unit) { dA = ToBase(value, unit); }
    void SetB(double value, TUnitScale unit) { dB = ToBase(value, unit); }
    void SetL(double value, TUnitScale unit) { dL = ToBase(value, unit); }
    void SetWireL(double value, TUnitScale unit) { dWireL = ToBase(value, unit); }
    void SetWireD(double value, TUnitScale unit) { dWireD = ToBase(value, unit); }
    void SetCurrent(double value, TUnitScale unit) { dCurrent = ToBase(value, unit); }
    void SetUA(double value, TUnitScale unit) { dUA = ToBase(value, unit); }
    void SetUB(double value, TUnitScale unit) { dUB = ToBase(value, unit); }
    void SetUL(double value, TUnitScale unit) { dUL = ToBase(value, unit); }
    void SetUWireL(double value, TUnitScale unit) { dUWireL = ToBase(value, unit); }
    void SetUWireD(double value, TUnitScale unit) { dUWireD = ToBase(value, unit); }

    // Any field of the description by the sample field table (SampleFields); the uncertainty of a
    // field without one (the current) is 0 and is not set.
    double Get(TSampleField field, TUnitScale unit) const;
    void Set(TSampleField field, double value, TUnitScale unit);
    double GetU(TSampleField field, TUnitScale unit) const;
    void SetU(TSampleField field, double value, TUnitScale unit);

    bool GetUse() const { return bUse; }
    void SetUse(bool use) { bUse = use; }
    std::int32_t GetDevId() const { return iDevId; }
    void SetDevId(std::int32_t id) { iDevId = id; }

private:
    // Reading multiplies by 1000 and writing by 0.001, exactly as the stored files expect.
    static double FromBase(double value, TUnitScale unit) { return unit == usMilli ? value * 1000.0 : value; }
    static double ToBase(double value, TUnitScale unit) { return unit == usMilli ? value * 0.001 : value; }
};

struct _sSampleFieldInfo {
    TSampleField Field;
    const char* Key;   // "WireL": its name in the results export and in `info`
    const char* Title; // "Wire L": its column in the report
    const char* Noun;  // "the lead wire's length": in messages ("the uncertainty of " it)
    const char* Unit;  // of the usMilli scale: "mm" or "mA"
    double CSample::*Value;
    double CSample::*Uncertainty; // null: no tolerance is given for it
    // The sizes of a sample carry tolerances, its current does not.
    constexpr bool IsSize() const { return Uncertainty != nullptr; }
};

inline constexpr _sSampleFieldInfo SampleFields[] = {
    {sfA, "A", "A", "A", "mm", &CSample::dA, &CSample::dUA},
    {sfB, "B", "B", "B", "mm", &CSample::dB, &CSample::dUB},
    {sfL, "L", "L", "L", "mm", &CSample::dL, &CSample::dUL},
    {sfWireL, "WireL", "Wire L", "the lead wire's length", "mm", &CSample::dWireL, &CSample::dUWireL},
    {sfWireD, "WireD", "Wire D", "the lead wire's diameter", "mm", &CSample::dWireD, &CSample::dUWireD},
    {sfCurrent, "I", "Current", "the current", "mA", &CSample::dCurrent, nullptr},
};

inline constexpr int SampleFieldCount = static_cast<int>(std::size(SampleFields));
// The sizes come first, the current last.
inline constexpr int SampleSizeCount = SampleFieldCount - 1;

static_assert(
    [] {
        for (int i = 0; i < SampleFieldCount; ++i)
            if (SampleFields[i].Field != i || SampleFields[i].IsSize() != (i < SampleSizeCount))
                return false;
        return true;
    }(),
    "the table is in the order of TSampleField, the sizes first");

inline double CSample::Get(TSampleField field, TUnitScale unit) const {
    return FromBase(this->*SampleFields[field].Value, unit);
}
inline void CSample::Set(TSampleField field, double value, TUnitScale unit) {
    this->*SampleFields[field].Value = ToBase(value, unit);
}
inline double CSample::GetU(TSampleField field, TUnitScale unit) const {
    const auto u = SampleFields[field].Uncertainty;
    return u != nullptr ? FromBase(this->*u, unit) : 0.0;
}
inline void CSample::SetU(TSampleField field, double value, TUnitScale unit) {
    if (const auto u = SampleFields[field].Uncertainty; u != nullptr)
        this->*u = ToBase(value, unit);
}

} // namespace qm
