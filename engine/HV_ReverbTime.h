#pragma once

// The reverberation time the modal tables give a listener: the mid-band T30
// (the mean of the 500 Hz and 1 kHz octaves, ISO 3382-1) that a measurement
// on the engine's impulse response finds, predicted from every mode's decay
// rate and its energy at the listener's position. Cheap enough for a window's
// update (a few milliseconds per new position), never for the audio thread.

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

private:
    bool cached = false;
    float cachedX = 0.0f;
    float cachedY = 0.0f;
    double cachedRate = 0.0;
    double cachedSeconds = 0.0;
};
