#pragma once

// What a measurement file keeps beyond its described content: the spread and times of the readings
// behind every mode, the samples' size tolerances and the runs that made the measurement (version,
// settings, endpoint, times, notices). It follows the last sample block, where a reader of the
// described format never looks (it reads the counts and the blocks and stops), so such a file stays
// readable by every reader of that format. Little-endian, no gaps:
//
//   magic      7 bytes   "QM47EXT"
//   version    u8        1
//   L          u32       length of the body
//   body       L bytes
//   crc        u32       CRC-32 (IEEE) of magic, version, L and body
//
// Body of version 1 (N samples and P reference temperatures, as in the file before it):
//   u32 N, u32 P
//   N tolerances         5 doubles each: standard uncertainties of A, B, L, WireL, WireD in mm
//                        (0: not given)
//   N * P spreads        sample-major as the file's blocks; for each point the modes OFF, DC+, DC-,
//                        AC of 101 bytes each: u8 known (1), u32 readings, then standard deviation
//                        and standard error of the mean of T1, T2 (K), U (uV), I (mA) and T1 - T2
//                        (K) (10 doubles), then the start and the end of the averaging (2 doubles,
//                        seconds since 1970-01-01 UTC)
//   u32 R, R runs        each: text version, text endpoint, text settings ("Section.Key=value"
//                        lines), double start, double end (0: not ended), u32 notices, each a
//                        double time and a text
//   A text is a u32 byte count and that many bytes of UTF-8.
//
// A reader that finds bytes after the described content that do not begin with the magic ignores
// them. An extension that begins with the magic but is damaged (check sum, counts that do not fit,
// counts that differ from the file's) is ignored with a warning; the measurement still loads.

#include "model/cmeasuredata.h"
#include "model/csamplelist.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

struct _sMeasureFile;

inline constexpr std::size_t MeasureExtensionSpreadSize = 101;
// Room the runs of one file may take: far beyond years of notices, small enough to read at once.
inline constexpr std::uint64_t MaxMeasureExtensionRunBytes = std::uint64_t{16} << 20;

// Most bytes an extension for n samples and p reference temperatures can take.
std::uint64_t MaxMeasureExtensionSize(std::uint64_t p, std::uint64_t n);

// Whether the store or the samples hold anything the extension keeps.
bool NeedsMeasureExtension(const CMeasrueData& store, const CSampleList& samples);

// The extension of the store and the samples, to append to the described content.
std::string EncodeMeasureExtension(const CMeasrueData& store, const CSampleList& samples);

// Reads trailing (everything after the described content) into file, whose samples, temperatures
// and points are decoded already. Returns "" when it was read or when trailing holds no extension;
// otherwise a warning that says why the extension was ignored (file is then as it was).
std::string DecodeMeasureExtension(std::string_view trailing, _sMeasureFile& file);

} // namespace qm
