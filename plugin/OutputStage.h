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
//
// Two gains meet at the output. The envelope gain holds the level near the
// threshold, but it moves only a tenth of the way per sample, too slowly for
// a sudden transient. The ceiling gain keeps every sample within full scale:
// it stays at 1 until a sample that the envelope gain cannot be sure to hold
// enters the look-ahead, then falls in a straight line to what that sample
// needs by the time it leaves, and rises again over the length of the
// look-ahead once it has left. The smaller of the two is applied, so the
// output changes only within the look-ahead around a sample that the
// envelope gain would let beyond full scale; everything else passes exactly
// as the envelope gain alone would have passed it.
struct OutputLimiter
{
    static constexpr int kLookAhead = 20;
    // Full scale: no output sample goes beyond it.
    static constexpr float kCeiling = 1.0f;
    static_assert(kLookAhead % 4 == 0, "the delayed peaks are scanned four at a time");

    float delayL[kLookAhead] = {};
    float delayR[kLookAhead] = {};
    // The larger magnitude of each delayed pair, slot by slot with the lines.
    float delayPeak[kLookAhead] = {};
    float envelope = 0.0f;
    // The gain applied to the pair that left last, 1.0 = no reduction.
    float gain = 1.0f;
    float envelopeGain = 1.0f;
    float ceilingGain = 1.0f;
    // How far the ceiling gain may rise per sample once nothing holds it down.
    float ceilingRelease = 0.0f;
    // Delayed pairs beyond full scale, which the ceiling may have to catch.
    int loudSlots = 0;
    float threshold = 0.8f;
    float riseCoeff = 0.1f;
    float fallCoeff = 0.00005f;
    int writeIndex = 0;

    // One stereo sample in, the delayed and limited pair out. A non-finite
    // sample enters as silence, and a state that has become non-finite
    // (envelope or a gain) starts again from silence, so the limiter never
    // stays open or closed for good.
    void process(float left, float right, float& outLeft, float& outRight) noexcept;

    // Back to silence: delay lines, envelope and gains; threshold and
    // coefficients stay.
    void clear() noexcept;

private:
    // One sample of the envelope for a pair of the given larger magnitude,
    // and one of the envelope gain for that envelope.
    float nextEnvelope(float current, float peak) const noexcept;
    float nextEnvelopeGain(float current, float envelopeNow) const noexcept;
    // The ceiling gain for the pair leaving now, whose larger magnitude is
    // `leavingPeak`; the pairs still in the lines are in `delayPeak`.
    float followCeiling(float leavingPeak) noexcept;
    float largestDelayedPeak() const noexcept;
};
