#pragma once

// The reverberation time the modal tables give a listener: the mid-band T30
// (the mean of the 500 Hz and 1 kHz octaves, ISO 3382-1) that a measurement
// on the engine's impulse response finds, predicted from every mode's decay
// rate and its energy at the listener's position. For the message thread,
// never the audio thread: about 10 ms on one core per new position, more
// the first time in a process, while the tables come into memory.

#include <vector>

class HV_ReverbTime
{
public:
    // Mid-band T30 in seconds at a damping above 0, for a listener at (x, y)
    // of the parameters' frame and the engine running at sampleRate. Only a
    // new position or rate costs a new prediction; a new damping is a
    // division.
    double midBandSeconds(float damping, float x, float y, double sampleRate);

    // The same at damping 1. The modes' energies do not depend on the
    // damping and their decay rates are proportional to it, so the decay time
    // at any damping is this one divided by the damping.
    static double midBandSecondsAtUnitDamping(float x, float y, double sampleRate);

    // T30 in seconds of incoherent decaying modes (what each band of the
    // prediction comes to): mode k's amplitude falls at rate[k] per second
    // from an initial energy weight[k]. The slope of a straight line fitted
    // to their backward-integrated energy from -5 to -35 dB, taken to 60 dB.
    static double decayTimeT30(const std::vector<double>& rate, const std::vector<double>& weight);

private:
    bool cached = false;
    float cachedX = 0.0f;
    float cachedY = 0.0f;
    double cachedRate = 0.0;
    double cachedSeconds = 0.0;
};
