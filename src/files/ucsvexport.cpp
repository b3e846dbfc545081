/*
 * Builds the CSV results table from a report that includes every sample and uses the corrected
 * values. ExportCsvTable refuses a measurement-file target and then writes the table atomically.
 */
#include "files/ucsvexport.h"

#include "files/ureportdata.h"
#include "model/csamplelist.h"

namespace qm {

std::string ComposeCsvTable(const CMeasrueData& store, const CSampleList& samples) {
    _sReportOptions options;
    options.bEverySample = true;
    options.bSeries = false;
    options.bUseCorrection = true; // zt is ZCorr x Tavr
    const _sReport report = BuildReport(store, samples, options);

    // The header's value columns and then its u_ columns follow column index order, which each
    // row's Values and Uncertainty must match.
    std::string out = "sample,dev_id,in_use,tref_K";
    for (int c = 0; c < ReportColumnCount; ++c)
        out += std::string(",") + ReportColumnInfo(c).CsvName;
    for (int c = 0; c < ReportColumnCount; ++c)
        out += std::string(",") + UncertaintyCsvName(c);
    out += "\n";
    // Reserves about 200 characters per row.
    out.reserve(out.size() + 200 * report.Sections.size() * report.iTemperatureCount);
    for (const _sReportSection& section : report.Sections) {
        const std::string lead = std::to_string(section.Sample.iIndex) + "," +
                                 std::to_string(section.Sample.Sample.GetDevId()) + "," +
                                 (section.Sample.Sample.GetUse() ? "1" : "0") + ",";
        for (const _sReportRow& row : section.Rows) {
            out += lead;
            out += CsvNumberText(row.dTref);
            for (const _sReportValue& v : row.Values) {
                out += ",";
                // An invalid value still gets its comma, so later cells stay in their columns.
                if (v.bValid)
                    out += CsvNumberText(v.dValue);
            }
            for (const _sReportValue& u : row.Uncertainty) {
                out += ",";
                if (u.bValid)
                    out += CsvNumberText(u.dValue);
            }
            out += "\n";
        }
    }
    return out;
}

FileResult ExportCsvTable(const std::filesystem::path& fileName, const CMeasrueData& store,
                          const CSampleList& samples) {
    // The target is checked before anything is composed.
    if (const FileResult target = CheckNotMeasureFile(fileName); !target)
        return target;
    return WriteFileAtomically(fileName, ComposeCsvTable(store, samples));
}

} // namespace qm
