/*
 * Fits and stores least-squares polynomials and derives the spread of a fit from the fit's own
 * residuals. Fit copies the points and hands them to PolyFit. The helper Covariance builds the
 * normal equations again in a centred and scaled variable z, inverts them and scales the result by
 * the residual variance. GetCoefErrors maps that covariance back to powers of x, and GetBands
 * evaluates it at each requested x. FitHighestUsableDegree refits at lower degrees until Fit
 * accepts one.
 */
#include "evaluation/ccalcpolinom.h"

#include "evaluation/polinom.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qm {

namespace {

// The coefficient covariance of a usable fit, in the variable z = (x - center) / scale where the
// normal equations are well conditioned even for degree 5 over hundreds of kelvin. Highest power
// first, m * m values.
struct TFitCovariance {
    int iDegree = 0;
    double dCenter = 0.0;
    double dScale = 1.0;
    int iDof = 0;
    std::vector<double> Cov;
};

// Inverts the m-by-m matrix a in place (Gauss-Jordan with partial pivoting); false when singular.
bool Invert(int m, std::vector<double>& a) {
    const auto at = [&](int r, int c) -> double& { return a[static_cast<std::size_t>(r * m + c)]; };
    // inv starts as the identity and receives every row operation applied to a, so it holds the
    // inverse once a has become the identity.
    std::vector<double> inv(static_cast<std::size_t>(m * m), 0.0);
    const auto iat = [&](int r, int c) -> double& { return inv[static_cast<std::size_t>(r * m + c)]; };
    for (int i = 0; i < m; ++i)
        iat(i, i) = 1.0;
    for (int col = 0; col < m; ++col) {
        int pivot = col;
        for (int r = col + 1; r < m; ++r)
            if (std::abs(at(r, col)) > std::abs(at(pivot, col)))
                pivot = r;
        // The negated comparison also rejects a NaN pivot, not only an exact zero.
        if (!(std::abs(at(pivot, col)) > 0.0))
            return false;
        for (int c = 0; c < m; ++c) {
            std::swap(at(col, c), at(pivot, c));
            std::swap(iat(col, c), iat(pivot, c));
        }
        // p is a copy, so dividing the row stays correct after at(col, col) itself has become 1
        // partway through the loop.
        const double p = at(col, col);
        for (int c = 0; c < m; ++c) {
            at(col, c) /= p;
            iat(col, c) /= p;
        }
        for (int r = 0; r < m; ++r) {
            if (r == col)
                continue;
            // f is read before the row update because at(r, col) becomes zero once the loop
            // reaches c == col.
            const double f = at(r, col);
            for (int c = 0; c < m; ++c) {
                at(r, c) -= f * at(col, c);
                iat(r, c) -= f * iat(col, c);
            }
        }
    }
    a = std::move(inv);
    // a already holds the inverse at this point, but a non-finite entry still reports failure.
    return std::all_of(a.begin(), a.end(), [](double v) { return std::isfinite(v); });
}

// Needs a usable fit and at least one degree of freedom (n > m). For example, a degree-2 fit
// through 3 points gives false.
bool Covariance(const CCalcPolinom& poly, const std::vector<double>& x, const std::vector<double>& y,
                TFitCovariance& out) {
    const int d = poly.GetDegree();
    const int m = d + 1;
    const auto n = static_cast<int>(x.size());
    if (!poly.IsFitted() || n <= m)
        return false;
    double lo = x[0], hi = x[0], sum = 0.0;
    for (double v : x) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
    }
    out.iDegree = d;
    out.dCenter = sum / n;
    // With the mean as the centre and half the range as the scale, |z| stays at most 2. For x =
    // 300, 350, 400 this gives centre 350, scale 50 and z = -1, 0, 1. When all x are equal the
    // scale is 1.
    out.dScale = hi > lo ? (hi - lo) / 2.0 : 1.0;
    out.iDof = n - m;
    double squares = 0.0;
    std::vector<double> a(static_cast<std::size_t>(m * m), 0.0);
    std::vector<double> row(static_cast<std::size_t>(m));
    for (int k = 0; k < n; ++k) {
        // The residual uses the fitted polynomial in x itself, because the residual sum does not
        // depend on how the curve is parameterised.
        const double r = poly.Calc(x[static_cast<std::size_t>(k)]) - y[static_cast<std::size_t>(k)];
        squares += r * r;
        const double z = (x[static_cast<std::size_t>(k)] - out.dCenter) / out.dScale;
        double power = 1.0;
        // Fills highest power first: row[d] = 1 and row[0] = z^d, matching the coefficient order.
        for (int j = d; j >= 0; --j, power *= z)
            row[static_cast<std::size_t>(j)] = power;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                a[static_cast<std::size_t>(i * m + j)] +=
                    row[static_cast<std::size_t>(i)] * row[static_cast<std::size_t>(j)];
    }
    if (!Invert(m, a))
        return false;
    // s2 is the residual sum of squares over n - m, the variance that scales the inverse normal
    // matrix.
    const double s2 = squares / out.iDof;
    for (double& v : a)
        v *= s2;
    out.Cov = std::move(a);
    // Cov is written even when s2 is not finite; only the return value marks that case.
    return std::isfinite(s2);
}

} // namespace

double CCalcPolinom::GetX(std::size_t index) const {
    if (index >= iCount)
        throw std::out_of_range("Index out of the range");
    return pX[index];
}

double CCalcPolinom::GetY(std::size_t index) const {
    if (index >= iCount)
        throw std::out_of_range("Index out of the range");
    return pY[index];
}

void CCalcPolinom::GetCoefs(double* coefs) const {
    // Only coefficients of the current degree: after SetDegree without a new fit the caller's array
    // is sized for a degree these coefficients do not have.
    if (HoldsCurrentDegree())
        std::copy(pCoef.begin(), pCoef.end(), coefs);
}

bool CCalcPolinom::Fit(int degree, const double* x, std::size_t n, const double* y) {
    // Missing or empty input counts as no points, and n is reset so that iCount matches the
    // cleared vectors.
    if (n == 0 || x == nullptr || y == nullptr) {
        pX.clear();
        pY.clear();
        n = 0;
    } else {
        pX.assign(x, x + n);
        pY.assign(y, y + n);
    }
    iDegree = degree;
    iCount = n;
    if (degree < 0 || degree > MaxDegree) {
        pCoef.clear();
        bFitted = false;
        // PolyValue returns 0 for a negative degree, so the null coefficient pointer is never
        // read.
        PolyFit(-1, pX, pY, nullptr, dRms); // the residual of "no curve": the rms of y
        return false;
    }
    // Sized before PolyFit writes into it; PolyFit zeroes the coefficients again on failure.
    pCoef.assign(static_cast<std::size_t>(degree) + 1, 0.0);
    bFitted = PolyFit(degree, pX, pY, pCoef.data(), dRms);
    return bFitted;
}

bool CCalcPolinom::Fit(int degree, std::span<const double> x, std::span<const double> y) {
    return Fit(degree, x.data(), std::min(x.size(), y.size()), y.data());
}

bool CCalcPolinom::GetCoefErrors(std::vector<double>& errors) const {
    errors.clear();
    TFitCovariance f;
    if (!Covariance(*this, pX, pY, f))
        return false;
    // p(x) = sum_k b_k z^k with z = (x - c) / s: the coefficient of x^i is
    // sum over k >= i of b_k C(k, i) (-c)^(k - i) / s^k, a linear map M from b to the coefficients.
    const int d = f.iDegree;
    const int m = d + 1;
    std::vector<double> map(static_cast<std::size_t>(m * m), 0.0); // rows: x^(d - r), cols: z^(d - c)
    for (int k = 0; k <= d; ++k) {
        // Starts at C(k, k) = 1 and steps to C(k, i - 1) = C(k, i) * i / (k - i + 1). For k = 3
        // this gives 1, 3, 3, 1.
        double binomial = 1.0; // C(k, i), i counting down from k
        for (int i = k; i >= 0; --i) {
            // Row d - i belongs to x^i and column d - k to z^k, both highest power first.
            map[static_cast<std::size_t>((d - i) * m + (d - k))] =
                binomial * std::pow(-f.dCenter, k - i) / std::pow(f.dScale, k);
            binomial = binomial * i / (k - i + 1);
        }
    }
    errors.assign(static_cast<std::size_t>(m), 0.0);
    for (int r = 0; r < m; ++r) {
        // The variance of coefficient r is row r of M times Cov times that row again, the diagonal
        // of M Cov M^T.
        double v = 0.0;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                v += map[static_cast<std::size_t>(r * m + i)] * f.Cov[static_cast<std::size_t>(i * m + j)] *
                     map[static_cast<std::size_t>(r * m + j)];
        // Clamping at 0 keeps small negative rounding results from producing a NaN in sqrt.
        errors[static_cast<std::size_t>(r)] = std::sqrt(std::max(v, 0.0));
    }
    return std::all_of(errors.begin(), errors.end(), [](double e) { return std::isfinite(e); });
}

bool CCalcPolinom::GetBand(double x, double& half) const {
    std::vector<double> halves;
    if (!GetBands(std::span<const double>(&x, 1), halves))
        return false;
    // GetBands pushes one half-width per x whenever it returns true, so halves[0] exists.
    half = halves[0];
    return true;
}

bool CCalcPolinom::GetBands(std::span<const double> xs, std::vector<double>& halves) const {
    halves.clear();
    TFitCovariance f;
    if (!Covariance(*this, pX, pY, f))
        return false;
    const int m = f.iDegree + 1;
    const double t = StudentT975(f.iDof);
    std::vector<double> v(static_cast<std::size_t>(m));
    halves.reserve(xs.size());
    for (double x : xs) {
        // Uses the same centre and scale as Covariance, so Cov applies to this power vector.
        const double z = (x - f.dCenter) / f.dScale;
        double power = 1.0;
        for (int j = f.iDegree; j >= 0; --j, power *= z)
            v[static_cast<std::size_t>(j)] = power;
        double var = 0.0;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                var += v[static_cast<std::size_t>(i)] * f.Cov[static_cast<std::size_t>(i * m + j)] *
                       v[static_cast<std::size_t>(j)];
        const double h = t * std::sqrt(std::max(var, 0.0));
        // A half-width that is not finite becomes 0 instead of failing the whole batch.
        halves.push_back(std::isfinite(h) ? h : 0.0);
    }
    return true;
}

bool CCalcPolinom::IsFitted() const {
    return bFitted && HoldsCurrentDegree();
}

double CCalcPolinom::Calc(double x) const {
    if (pCoef.empty())
        return 0.0;
    // The degree comes from the held coefficients, not from GetDegree().
    return PolyValue(x, static_cast<int>(pCoef.size()) - 1, pCoef.data());
}

std::size_t DistinctXCount(const CCalcPolinom& poly) {
    std::vector<double> x(poly.GetCount());
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = poly.GetX(i);
    std::sort(x.begin(), x.end());
    // Sorting and then unique counts exact duplicates only; values that differ by rounding count
    // as distinct.
    return static_cast<std::size_t>(std::unique(x.begin(), x.end()) - x.begin());
}

int FitHighestUsableDegree(CCalcPolinom& poly) {
    if (poly.IsFitted())
        return poly.GetDegree();
    const std::size_t n = poly.GetCount();
    // A degree of 0 or less has no lower degree to try.
    if (n == 0 || poly.GetDegree() <= 0)
        return -1;
    // Local copies, because every Fit call reassigns pX and pY from these arrays.
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = poly.GetX(i);
        y[i] = poly.GetY(i);
    }
    const int distinct = static_cast<int>(DistinctXCount(poly));
    const int set = std::min(poly.GetDegree(), CCalcPolinom::MaxDegree);
    // Starts one below the chosen degree and no higher than distinct - 1, since degree + 1
    // distinct x values are needed. For degree 3 with 2 distinct temperatures, it starts at 1.
    for (int degree = std::min(set - 1, distinct - 1); degree >= 0; --degree)
        if (poly.Fit(degree, x, y))
            return degree;
    // Nothing usable: keep the points with the degree the operator chose.
    poly.Fit(set, x, y);
    return -1;
}

} // namespace qm
