#pragma once

#include <array>

namespace harnsel
{
using QuadratureCoefficients = std::array<double, 12>;

// Six second-order all-pass sections H(z) = (a - z^-2) / (1 - a z^-2) in series. Samples pass
// between sections in single precision; each section's output history is kept in double.
class AllpassCascade
{
public:
    struct Section
    {
        double coefficient = 0.0;
        double x1 = 0.0;
        double x2 = 0.0;
        double y1 = 0.0;
        double y2 = 0.0;
    };

    float process (float input) noexcept
    {
        double u = input;
        double y = 0.0;
        for (auto& s : sections)
        {
            y = s.coefficient * (u + s.y2) - s.x2;
            s.x2 = s.x1;
            s.x1 = u;
            s.y2 = s.y1;
            s.y1 = y;
            u = (double) (float) y;
        }
        return (float) y;
    }

    void reset() noexcept;

    std::array<Section, 6> sections {};
};

// One channel of the 90-degree phase splitter: an in-phase and a quadrature branch for the low
// band, and the in-phase response for the (inverted) high band, so that the unrotated bands sum
// to an all-pass.
class LiveQuadratureChannel
{
public:
    void prepare (const QuadratureCoefficients& coefficients) noexcept;
    void reset() noexcept;

    float processSample (float lowBand, float highBand, float cosTheta, float sinTheta) noexcept
    {
        const float i = inPhaseCascade.process (lowBand);
        const float qNew = quadratureCascade.process (lowBand);
        const float q = delayedQuadrature;
        delayedQuadrature = qNew;
        const float h = highBandCascade.process (-highBand);
        return h + (cosTheta * i + sinTheta * q);
    }

    AllpassCascade inPhaseCascade;
    AllpassCascade quadratureCascade;
    AllpassCascade highBandCascade;
    float delayedQuadrature = 0.0f;
};

// Coefficients of the order-25 polyphase half-band design (40 Hz transition) for a sample rate.
QuadratureCoefficients designQuadratureCoefficients (double sampleRate);
} // namespace harnsel
