#pragma once

// The per-sample pieces around the engine: the fixed-step smoothers of the
// output gain, direct level and head angle, and the look-ahead peak limiter.
// Plain structs with fixed-size state: nothing here allocates.

// Moves toward a target by a fixed step every `period` samples and lands on
// it once no more than a step remains, so a glide is a straight line in the
// value's own units that ends exactly where it was sent.
struct LinearRamp
{
    float step = 0.001f;
    float current = 0.0f;
    int period = 8;
    int counter = 0;

    void advance(float target) noexcept;

    // The same for an angle in degrees, within -180 to 180: moves along the
    // shorter arc toward the target (through +-180 when that is shorter) and
    // keeps the value within -180 to 180. Half a turn away either way, it
    // moves as advance() does.
    void advanceAngle(float targetDegrees) noexcept;
};

// Peak limiter with a 20-sample look-ahead: the gain applied to a sample has
// already seen the 20 samples that follow it, so peaks are caught before
// they leave. The delay is not reported to the host.
struct OutputLimiter
{
    static constexpr int kLookAhead = 20;

    float delayL[kLookAhead] = {};
    float delayR[kLookAhead] = {};
    float envelope = 0.0f;
    float gain = 1.0f;
    float threshold = 0.8f;
    float riseCoeff = 0.1f;
    float fallCoeff = 0.00005f;
    int writeIndex = 0;

    // One stereo sample in, the delayed and limited pair out. A non-finite
    // sample enters as silence, and a state that has become non-finite
    // (envelope or gain) starts again from silence, so the limiter never
    // stays open or closed for good.
    void process(float left, float right, float& outLeft, float& outRight) noexcept;

    // Back to silence: delay lines, envelope and gain; threshold and
    // coefficients stay.
    void clear() noexcept;
};
