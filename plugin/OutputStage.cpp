#include "plugin/OutputStage.h"

#include "engine/HV_Maths.h"

#include <algorithm>
#include <cmath>
#include <iterator>

void LinearRamp::advance(float target) noexcept
{
    if (++counter != period)
        return;

    hv_glideStep(current, target, target - current, step);
    counter = 0;
}

void LinearRamp::advanceAngle(float targetDegrees) noexcept
{
    if (++counter != period)
        return;

    float distance = targetDegrees - current;
    if (distance > 180.0f)
        distance -= 360.0f;
    else if (distance < -180.0f)
        distance += 360.0f;

    hv_glideStep(current, targetDegrees, distance, step);
    if (current > 180.0f)
        current -= 360.0f;
    else if (current < -180.0f)
        current += 360.0f;
    counter = 0;
}

void OutputLimiter::process(float left, float right, float& outLeft, float& outRight) noexcept
{
    if (!std::isfinite(envelope) || !std::isfinite(gain))
        clear();
    if (!std::isfinite(left))
        left = 0.0f;
    if (!std::isfinite(right))
        right = 0.0f;

    const float peak = std::max(std::fabs(left), std::fabs(right));
    const float envelopeCoeff = peak > envelope ? riseCoeff : fallCoeff;
    envelope = (1.0f - envelopeCoeff) * envelope + envelopeCoeff * peak;

    // threshold / envelope capped at 1; the comparison also keeps a silent
    // (zero) envelope away from the division.
    const float target = envelope > threshold ? threshold / envelope : 1.0f;
    const float gainCoeff = gain > target ? riseCoeff : fallCoeff;
    gain = (1.0f - gainCoeff) * gain + gainCoeff * target;

    const float delayedLeft = delayL[writeIndex];
    const float delayedRight = delayR[writeIndex];
    delayL[writeIndex] = left;
    delayR[writeIndex] = right;
    if (++writeIndex == kLookAhead)
        writeIndex = 0;

    outLeft = delayedLeft * gain;
    outRight = delayedRight * gain;
}

void OutputLimiter::clear() noexcept
{
    std::fill(std::begin(delayL), std::end(delayL), 0.0f);
    std::fill(std::begin(delayR), std::end(delayR), 0.0f);
    writeIndex = 0;
    envelope = 0.0f;
    gain = 1.0f;
}
