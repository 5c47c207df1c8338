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
    if (!std::isfinite(envelope) || !std::isfinite(envelopeGain) || !std::isfinite(ceilingGain)
        || !std::isfinite(ceilingRelease))
        clear();
    if (!std::isfinite(left))
        left = 0.0f;
    if (!std::isfinite(right))
        right = 0.0f;

    const float peak = std::max(std::fabs(left), std::fabs(right));
    envelope = nextEnvelope(envelope, peak);
    envelopeGain = nextEnvelopeGain(envelopeGain, envelope);

    const float delayedLeft = delayL[writeIndex];
    const float delayedRight = delayR[writeIndex];
    const float leavingPeak = delayPeak[writeIndex];
    delayL[writeIndex] = left;
    delayR[writeIndex] = right;
    delayPeak[writeIndex] = peak;
    loudSlots += (peak > kCeiling ? 1 : 0) - (leavingPeak > kCeiling ? 1 : 0);
    if (++writeIndex == kLookAhead)
        writeIndex = 0;

    gain = envelopeGain;
    if (loudSlots > 0 || leavingPeak > kCeiling || ceilingGain < 1.0f)
        gain = std::min(gain, followCeiling(leavingPeak));

    // What rounding leaves of a caught peak: a few units in the last place.
    outLeft = std::clamp(delayedLeft * gain, -kCeiling, kCeiling);
    outRight = std::clamp(delayedRight * gain, -kCeiling, kCeiling);
}

float OutputLimiter::nextEnvelope(float current, float peak) const noexcept
{
    const float coeff = peak > current ? riseCoeff : fallCoeff;
    return (1.0f - coeff) * current + coeff * peak;
}

float OutputLimiter::nextEnvelopeGain(float current, float envelopeNow) const noexcept
{
    // threshold / envelope capped at 1; the comparison also keeps a silent
    // (zero) envelope away from the division.
    const float target = envelopeNow > threshold ? threshold / envelopeNow : 1.0f;
    const float coeff = current > target ? riseCoeff : fallCoeff;
    return (1.0f - coeff) * current + coeff * target;
}

float OutputLimiter::followCeiling(float leavingPeak) noexcept
{
    float next = std::min(1.0f, ceilingGain + ceilingRelease);

    // A pair that leaves after `remaining` more samples and that the envelope
    // gain may then let beyond full scale: the ceiling gain goes a straight
    // line from where it is to what the pair needs when it leaves.
    const auto holdFor = [&](float pairPeak, float envelopeGainThen, int remaining) {
        if (pairPeak * envelopeGainThen <= kCeiling)
            return;
        const float needed = kCeiling / pairPeak;
        const float reach = static_cast<float>(remaining);
        next = std::min(next, needed + (ceilingGain - needed) * (reach / (reach + 1.0f)));
    };
    holdFor(leavingPeak, envelopeGain, 0);

    // The envelope gain that a pair meets when it leaves is at most what it
    // would be if only silence followed: anything louder lowers it. In
    // silence it rises by at most fallCoeff of its distance to 1 per sample,
    // which rules most pairs out without following it sample by sample.
    const float risenAtMost = envelopeGain + static_cast<float>(kLookAhead) * fallCoeff * (1.0f - envelopeGain);
    float envelopeThen = envelope;
    float envelopeGainThen = envelopeGain;
    int followed = 0;
    const bool anyPairMayPass = largestDelayedPeak() * risenAtMost > kCeiling;
    for (int age = 1; anyPairMayPass && age <= kLookAhead; ++age)
    {
        // The pair that leaves after `age` more samples; the oldest one
        // sits at the write index.
        int slot = writeIndex + age - 1;
        if (slot >= kLookAhead)
            slot -= kLookAhead;
        const float pairPeak = delayPeak[slot];
        if (pairPeak * risenAtMost <= kCeiling)
            continue;
        for (; followed < age; ++followed)
        {
            envelopeThen = nextEnvelope(envelopeThen, 0.0f);
            envelopeGainThen = nextEnvelopeGain(envelopeGainThen, envelopeThen);
        }
        holdFor(pairPeak, envelopeGainThen, age);
    }

    if (next < ceilingGain)
        ceilingRelease = (1.0f - next) / static_cast<float>(kLookAhead);
    ceilingGain = next;
    return ceilingGain;
}

float OutputLimiter::largestDelayedPeak() const noexcept
{
    // Four running maxima: no chain of dependent comparisons.
    float largest[4] = {};
    for (int slot = 0; slot < kLookAhead; slot += 4)
        for (int lane = 0; lane < 4; ++lane)
            largest[lane] = std::max(largest[lane], delayPeak[slot + lane]);
    return std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
}

void OutputLimiter::clear() noexcept
{
    std::fill(std::begin(delayL), std::end(delayL), 0.0f);
    std::fill(std::begin(delayR), std::end(delayR), 0.0f);
    std::fill(std::begin(delayPeak), std::end(delayPeak), 0.0f);
    writeIndex = 0;
    loudSlots = 0;
    envelope = 0.0f;
    gain = 1.0f;
    envelopeGain = 1.0f;
    ceilingGain = 1.0f;
    ceilingRelease = 0.0f;
}
