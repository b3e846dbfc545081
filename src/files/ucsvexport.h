#pragma once

// The results as a table for plotting tools and spreadsheets (*.csv): one row per sample and
// reference temperature, named columns with their units in the header, a point as decimal
// separator whatever the locale, and an empty cell for a value that cannot be computed.
//
//   sample,dev_id,in_use,tref_K,tavr_K,alpha_uV_per_K,sigma_S_per_cm,kappa_W_per_mK,
//   kappa_corr_W_per_mK,z_1e-3_per_K,z_corr_1e-3_per_K,zt,
//   u_tavr_K,u_alpha_uV_per_K,u_sigma_S_per_cm,u_kappa_W_per_mK,u_kappa_corr_W_per_mK,
//   u_z_1e-3_per_K,u_z_corr_1e-3_per_K,u_zt
//
// Units are those of the results page; zt is ZCorr x Tavr (dimensionless). The u_ columns are the
// standard uncertainties (k = 1) of the values, empty where not known. Every sample of the
// measurement is listed, used or not. Lines end with LF; numbers are the shortest text that reads
// back as the computed double.

#include "base/uatomicfile.h"
#include "model/cmeasuredata.h"
#include "model/csamplelist.h"

#include <filesystem>
#include <string>

namespace qm {

std::string ComposeCsvTable(const CMeasrueData& store, const CSampleList& samples);

// Writes the table atomically: a failed export leaves a previous file of that name as it was, and
// a measurement file is never replaced.
FileResult ExportCsvTable(const std::filesystem::path& fileName, const CMeasrueData& store,
                          const CSampleList& samples);

} // namespace qm
