#pragma once

// Range and default of each float parameter, shared by the parameter layout
// and by the audio thread, which admits every value it reads through them:
// a host may write a NaN or an out-of-range value into a parameter, and
// neither may reach the engine.

#include <algorithm>
#include <cmath>

struct ParameterBounds
{
    float minimum;
    float maximum;
    float fallback; // the parameter's default

    // A finite value clamped into the range; the default for anything else.
    float admit(float value) const noexcept
    {
        return std::isfinite(value) ? std::clamp(value, minimum, maximum) : fallback;
    }
};

inline constexpr ParameterBounds kGainBounds { 0.5f, 1.5f, 1.0f };
inline constexpr ParameterBounds kDryBounds { 0.0f, 1.0f, 1.0f };
inline constexpr ParameterBounds kXposBounds { 0.8f, 9.3f, 5.0f };
inline constexpr ParameterBounds kYposBounds { 0.0f, 12.0f, 11.0f };
inline constexpr ParameterBounds kDampingBounds { 0.3f, 2.0f, 1.0f };
inline constexpr ParameterBounds kBassBounds { 1.0f, 10.0f, 1.0f };
inline constexpr ParameterBounds kHeadAngleBounds { -180.0f, 180.0f, 0.0f };
// The boolean's raw value: 0 (off, the default) or 1 (on).
inline constexpr ParameterBounds kPointToSourceBounds { 0.0f, 1.0f, 0.0f };
