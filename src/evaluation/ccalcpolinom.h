#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace qm {

// One result series with its least-squares polynomial. The polynomial keeps copies of the points
// of its last fit, the coefficients (highest power first) and the root-mean-square residual.
//
// A fit that cannot be used (fewer distinct x values than degree + 1, a singular system, an
// arithmetic fault) still replaces degree, count and points, but leaves all coefficients 0 and
// IsFitted() false: callers draw the points and no curve. Coefficients are never NaN or infinite.
class CCalcPolinom {
public:
    // Degrees above this are refused by Fit (nothing of that size is allocated).
    static constexpr int MaxDegree = 64;

    void SetDegree(int degree) { iDegree = degree; }
    int GetDegree() const { return iDegree; }
    std::size_t GetCount() const { return iCount; }

    // Throw std::out_of_range("Index out of the range") for an index at or above GetCount().
    double GetX(std::size_t index) const;
    double GetY(std::size_t index) const;

    // Copies the GetDegree() + 1 coefficients, highest power first; copies nothing when it holds no
    // coefficients of that degree (never fitted, a degree Fit refused, or SetDegree since the fit).
    void GetCoefs(double* coefs) const;
    const std::vector<double>& Coefs() const { return pCoef; }

    // Replaces degree, points and coefficients with the fit of the n points (the polynomial keeps
    // copies). Returns IsFitted(). With no points the coefficients are all 0 and the result is
    // false; with a degree outside 0..MaxDegree the points are taken, no coefficients are held and
    // the result is false.
    bool Fit(int degree, const double* x, std::size_t n, const double* y);
    bool Fit(int degree, std::span<const double> x, std::span<const double> y); // the shorter length

    // True when the last fit gave a usable curve of the current degree; false for a new polynomial
    // and after SetDegree changed the degree since the fit.
    bool IsFitted() const;

    // Value at x of the coefficients held (whatever degree they were fitted with); 0 without any.
    double Calc(double x) const;

    // Standard errors of the coefficients (highest power first), from the scatter of the points
    // about the curve: s^2 (X^T X)^-1 with s^2 the squared residuals over n - degree - 1. False (and
    // errors emptied) when the fit is not usable or leaves no degree of freedom.
    bool GetCoefErrors(std::vector<double>& errors) const;
    // Half-width at x of the 95 % confidence band of the curve (Student's t with n - degree - 1
    // degrees of freedom); false under the same conditions as GetCoefErrors.
    bool GetBand(double x, double& half) const;
    // The same for many x at once (the covariance is worked out once).
    bool GetBands(std::span<const double> xs, std::vector<double>& halves) const;

    // Root-mean-square residual of the last fit (of the zero polynomial for an unusable one);
    // 0 for a new polynomial.
    double GetRms() const { return dRms; }

private:
    int iDegree = 0;
    std::size_t iCount = 0;
    std::vector<double> pX;
    std::vector<double> pY;
    std::vector<double> pCoef;
    double dRms = 0.0;
    bool bFitted = false;

    bool HoldsCurrentDegree() const {
        return iDegree >= 0 && pCoef.size() == static_cast<std::size_t>(iDegree) + 1;
    }
};

// Number of distinct x values among the points of poly's last fit.
std::size_t DistinctXCount(const CCalcPolinom& poly);

// When poly holds points but no usable fit of its degree (usually: fewer distinct temperatures than
// the degree needs), fits them again with the highest lower degree that gives a usable curve.
// Returns the degree of the usable fit poly holds now, or -1 when there is none (no points, or not
// even a constant could be fitted). A polynomial already fitted is left as it is.
int FitHighestUsableDegree(CCalcPolinom& poly);

} // namespace qm
