/*
 * Works out the all-pass coefficients for the phase splitter and loads them into a channel.
 * designQuadratureCoefficients computes twelve coefficients for a sample rate.
 * LiveQuadratureChannel::prepare gives the even-indexed ones to the in-phase and high-band
 * cascades and the odd-indexed ones to the quadrature cascade, then clears all filter memory.
 * Every coefficient is clamped to 0..maxCoefficient, which keeps each section's poles, at the
 * square roots of the coefficient, inside the unit circle.
 */
#include "QuadratureSplitter.h"

#include <algorithm>
#include <cmath>

namespace harnsel
{
namespace
{
constexpr double maxCoefficient = 0.999999999;
constexpr double pi = 3.14159265358979323846;

double clampCoefficient (double a) noexcept
{
    // The negated test also catches NaN, so a NaN coefficient becomes 0, which turns the section
    // into an inverted two-sample delay.
    if (! (a > 0.0))
        return 0.0;
    return std::min (a, maxCoefficient);
}

template <typename Term>
double sumSeries (int firstIndex, Term term)
{
    double sum = 0.0;
    // Adds terms until one is at most 1e-100 in size, with 10000 terms as a hard limit.
    for (int n = 0; n < 10000; ++n)
    {
        const double t = term (firstIndex + n);
        sum += t;
        if (std::abs (t) <= 1.0e-100)
            break;
    }
    return sum;
}
} // namespace

void AllpassCascade::reset() noexcept
{
    for (auto& s : sections)
        s.x1 = s.x2 = s.y1 = s.y2 = 0.0;
}

void LiveQuadratureChannel::prepare (const QuadratureCoefficients& coefficients) noexcept
{
    for (size_t j = 0; j < 6; ++j)
    {
        inPhaseCascade.sections[j].coefficient = clampCoefficient (coefficients[2 * j]);
        quadratureCascade.sections[j].coefficient = clampCoefficient (coefficients[2 * j + 1]);
        // The high band reuses the in-phase coefficients, so that, inverted, it follows the same
        // phase as the low band's in-phase path.
        highBandCascade.sections[j].coefficient = clampCoefficient (coefficients[2 * j]);
    }
    // New coefficients make the old section memory meaningless, so it is cleared.
    reset();
}

void LiveQuadratureChannel::reset() noexcept
{
    inPhaseCascade.reset();
    quadratureCascade.reset();
    highBandCascade.reset();
    delayedQuadrature = 0.0f;
}

QuadratureCoefficients designQuadratureCoefficients (double sampleRate)
{
    const double fsd = std::max (sampleRate, 1000.0); // a NaN rate gives 1000 as well
    // At 48000 Hz, t = 40 / 48000, about 0.00083. Rates below 1000 Hz count as 1000, and t is kept
    // within 1e-7..0.49.
    const double t = std::clamp (40.0 / (std::isnan (fsd) ? 1000.0 : fsd), 1.0e-7, 0.49);

    double k = std::tan ((1.0 - 2.0 * t) * pi / 4.0);
    k = k * k;
    const double kk = std::pow (std::max (1.0 - k * k, 0.0), 0.25);
    const double e = 0.5 * (1.0 - kk) / (1.0 + kk);
    const double e4 = e * (e * (e * e));
    // q is a series in e^4 cut after four terms.
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    const double q4 = std::pow (q, 0.25);

    QuadratureCoefficients result {};
    // One coefficient for each c from 1 to 12, stored at result[c - 1]; the 25 in the sine
    // arguments matches the order-25 design.
    for (int c = 1; c <= 12; ++c)
    {
        const double num = sumSeries (0, [&] (int i) {
            const double sign = (i % 2 == 0) ? 1.0 : -1.0;
            return sign * std::pow (q, (double) (i * (i + 1))) * std::sin (c * (2 * i + 1) * pi / 25.0);
        });
        const double den = sumSeries (1, [&] (int i) {
            const double sign = (i % 2 == 0) ? 1.0 : -1.0;
            return sign * std::pow (q, (double) (i * i)) * std::sin (c * 2 * i * pi / 25.0 + pi / 2.0);
        });
        const double w = q4 * num / (den + 0.5);
        const double w2 = w * w;
        const double x = std::sqrt (std::max ((1.0 - w2 * k) * (1.0 - w2 / k), 0.0)) / (1.0 + w2);
        result[(size_t) c - 1] = clampCoefficient ((1.0 - x) / (1.0 + x));
    }
    return result;
}
} // namespace harnsel
