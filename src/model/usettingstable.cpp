/*
 * Binds every settings-file key to its field in a GlobalValue and renders a bound field's value as
 * text. Each entry gives the section, the key, the stored integer that a missing key stands for,
 * and a factor. Double fields are stored as integers in hundredths or thousandths: Tmin's default
 * 22000 × 0.01 is 220 K, and sAvrData_dStabVal's 300 × 0.001 is 0.3 K, matching GlobalValue's
 * initial values. The entries hold pointers into g, so the table is usable only while g lives.
 */
#include "model/usettingstable.h"

#include "base/unumtext.h"
#include "model/uglobal.h"

namespace qm {

std::vector<SettingField> SettingFields(GlobalValue& g) {
    auto& d = g.sDataConfig;
    // Entries appear in file order. The degree keys, added next in property-table order with
    // MaxPolynomialDegree as their default, fall between KappaIteration and bUseCorrection.
    std::vector<SettingField> fields({
        {"Timers", "Timer1000TimeOut", 1000, 1.0, &g.Timer1000TimeOut},
        {"Samples", "SampleCount", 3, 1.0, &g.SampleCount},
        {"TRange", "Tmin", 22000, 0.01, &g.TRange.Tmin},
        {"TRange", "Tmax", 40000, 0.01, &g.TRange.Tmax},
        {"sTrackBar", "TStepMin", 1, 1.0, &g.sTrackBar.TStepMin},
        {"sTrackBar", "TStepMax", 20, 1.0, &g.sTrackBar.TStepMax},
        {"sDataConfig", "sAvrData_A1", 10, 1.0, &d.sAvrData_A1},
        {"sDataConfig", "sAvrData_A2", 5, 1.0, &d.sAvrData_A2},
        {"sDataConfig", "sAvrData_A3", 3, 1.0, &d.sAvrData_A3},
        {"sDataConfig", "sAvrData_dStabVal", 300, 0.001, &d.sAvrData_dStabVal},
        {"sDataConfig", "sAvrPoint", 50, 1.0, &d.sAvrPoint},
        {"sDataConfig", "sWaitPoint_Sec", 20, 1.0, &d.sWaitPoint_Sec},
        {"sDataConfig", "sWaitPointSampleChange_Sec", 30, 1.0, &d.sWaitPointSampleChange_Sec},
        {"sDataConfig", "KappaIteration", 1, 1.0, &d.KappaIteration},
    });
    // The polynomial degree of every property, in the order of the property table.
    for (int k = 0; k < PropertyCount; ++k)
        fields.push_back({"sDataConfig", PropertyInfo(k).DegreeKey, MaxPolynomialDegree, 1.0,
                          &d.Degree[static_cast<std::size_t>(k)]});
    // Appended after the degree keys so that bUseCorrection follows them, as in sDataConfig. Flags
    // default to the integers 1 or 0. SetPointTolerance's 200 × 0.01 gives 2.0 K.
    fields.insert(fields.end(),
                  {
                      {"sDataConfig", "bUseCorrection", 1, 1.0, &d.bUseCorrection},
                      {"sRunCheck", "SetPointTolerance", 200, 0.01, &g.sRunCheck.SetPointTolerance},
                      {"sRunCheck", "CurrentTolerance", 5, 1.0, &g.sRunCheck.CurrentTolerance},
                      {"sRunCheck", "CommandGrace_Sec", 5, 1.0, &g.sRunCheck.CommandGrace_Sec},
                      {"sRunCheck", "InterruptionsPerPoint", 10, 1.0, &g.sRunCheck.InterruptionsPerPoint},
                      {"sTreeView", "TPointPenColor", 16711680, 1.0, &g.sTreeView.TPointPenColor},
                      {"sTreeView", "TPointBrushColor", 255, 1.0, &g.sTreeView.TPointBrushColor},
                      {"sTreeView", "SamplePenColor", 16711680, 1.0, &g.sTreeView.SamplePenColor},
                      {"sTreeView", "SampleBrushColor", 255, 1.0, &g.sTreeView.SampleBrushColor},
                      {"sChart", "iVisiblePoints", 1200, 1.0, &g.sChart.iVisiblePoints},
                      {"sChart", "iInVisiblePoints", 1200, 1.0, &g.sChart.iInVisiblePoints},
                      {"sChart", "bShowPol", 0, 1.0, &g.sChart.bShowPol},
                      {"sChart", "iPolOffset", 20, 1.0, &g.sChart.iPolOffset},
                      {"sPID", "ColorHeat", 255, 1.0, &g.sPID.ColorHeat},
                      {"sPID", "ColorCool", 16711680, 1.0, &g.sPID.ColorCool},
                      {"sPID", "ColorIdle", 12632256, 1.0, &g.sPID.ColorIdle},
                  });
    return fields;
}

// Dereferences whichever pointer Target holds, so Target must point at a live field. Doubles print
// in their own unit, so Tmin prints as 220 rather than the stored 22000.
std::string FormatSettingValue(const SettingField& field) {
    struct Visitor {
        std::string operator()(int* v) const { return std::to_string(*v); }
        std::string operator()(double* v) const { return ShortestDouble(*v); }
        std::string operator()(bool* v) const { return *v ? "1" : "0"; }
    };
    return std::visit(Visitor{}, field.Target);
}

} // namespace qm
