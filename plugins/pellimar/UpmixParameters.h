#pragma once

// Where the up-mix takes its parameters from, and Pellimar's rule for reading them once per block:
// a raw value that is not a finite number reads as the parameter's default, any other is limited
// to the parameter's range. The processor caches the raw-value pointers; the engine sees only the
// settings read from them.

#include "UpmixEngine.h"
#include "UpmixFormats.h"

#include <processor/VykParameterReading.h>

#include <algorithm>
#include <atomic>

namespace pellimar
{
// The raw plain values of the parameters the engine uses.
struct ParameterSources
{
    const std::atomic<float>* outputFormat = nullptr;
    const std::atomic<float>* detectThresholdDb = nullptr;
    const std::atomic<float>* centerGainDb = nullptr;
    const std::atomic<float>* surroundGainDb = nullptr;
    const std::atomic<float>* lfeGainDb = nullptr;
    const std::atomic<float>* widthPercent = nullptr;
    const std::atomic<float>* centerDivergence = nullptr;
    const std::atomic<float>* surroundSteering = nullptr;
    const std::atomic<float>* lfeCrossoverHz = nullptr;
    const std::atomic<float>* steeringCurve = nullptr;
};

// The format a raw "outputFormat" value selects: rounded to the nearest index (halves away from
// zero) and limited to the table; a missing or non-finite value selects the default format. The
// processing and the editor both read the format through this, so the roles the editor shows are
// always those the audio carries.
inline int formatIndexOf (const std::atomic<float>* rawValue) noexcept
{
    return vyk::ui::choiceIndexOr (rawValue, numFormats - 1, defaultFormatIndex);
}

// One block's settings, each parameter read once.
inline UpmixEngine::Settings readUpmixSettings (const ParameterSources& sources) noexcept
{
    const auto within = [] (const std::atomic<float>* raw, float low, float high, float byDefault) noexcept {
        return std::clamp (vyk::ui::finiteOr (raw, byDefault), low, high);
    };
    UpmixEngine::Settings s;
    s.formatIndex = formatIndexOf (sources.outputFormat);
    s.detectThresholdDb = within (sources.detectThresholdDb, -120.0f, -20.0f, -90.0f);
    s.centerGainDb = within (sources.centerGainDb, -24.0f, 12.0f, -3.0f);
    s.surroundGainDb = within (sources.surroundGainDb, -24.0f, 12.0f, -3.0f);
    s.lfeGainDb = within (sources.lfeGainDb, -24.0f, 12.0f, -10.0f);
    s.widthPercent = within (sources.widthPercent, 0.0f, 200.0f, 100.0f);
    s.centerDivergence = within (sources.centerDivergence, 0.0f, 100.0f, 50.0f);
    s.surroundSteering = within (sources.surroundSteering, 0.0f, 100.0f, 70.0f);
    s.lfeCrossoverHz = within (sources.lfeCrossoverHz, 40.0f, 200.0f, 120.0f);
    s.steeringCurve = vyk::ui::choiceIndexOr (sources.steeringCurve, 2, 1);
    return s;
}
} // namespace pellimar
