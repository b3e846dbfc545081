#pragma once

#include "model/cmeasuredata.h"

#include <cmath>
#include <cstddef>

namespace qm {

// The spread of the readings behind one mean (any container with size() and operator[], oldest
// first). The standard error is the larger of the plain sd / sqrt(n) and the batch-means estimate:
// about sqrt(n) batches of successive readings, whose means scatter more than sd / sqrt(n) says when
// successive readings are correlated (a sample still settling, slow drifts of the stage). Fewer than
// two readings have no spread (all zero).
template <typename C> _sReadingSpread ReadingSpread(const C& values) {
    const std::size_t n = values.size();
    _sReadingSpread out;
    if (n < 2)
        return out;
    auto meanOf = [&](std::size_t from, std::size_t count) {
        double sum = 0.0;
        for (std::size_t i = from; i < from + count; ++i)
            sum += static_cast<double>(values[i]);
        return sum / static_cast<double>(count);
    };
    const double mean = meanOf(0, n);
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(values[i]) - mean;
        squares += d * d;
    }
    out.dSd = std::sqrt(squares / static_cast<double>(n - 1));
    out.dSem = out.dSd / std::sqrt(static_cast<double>(n));

    // Batches of the newest readings; a remainder at the oldest end is left out.
    const auto batches = static_cast<std::size_t>(std::sqrt(static_cast<double>(n)));
    if (batches < 3)
        return out;
    const std::size_t size = n / batches;
    const std::size_t first = n - batches * size;
    const double batchedMean = meanOf(first, batches * size);
    double batchSquares = 0.0;
    for (std::size_t b = 0; b < batches; ++b) {
        const double d = meanOf(first + b * size, size) - batchedMean;
        batchSquares += d * d;
    }
    const double batchSem =
        std::sqrt(batchSquares / static_cast<double>(batches - 1) / static_cast<double>(batches));
    if (batchSem > out.dSem)
        out.dSem = batchSem;
    return out;
}

} // namespace qm
