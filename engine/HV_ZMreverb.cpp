#include "engine/HV_ZMreverb.h"

// Placeholder bodies: replaced by the engine implementation.
HV_ZMreverb::HV_ZMreverb() {}
void HV_ZMreverb::prepare(double) {}
void HV_ZMreverb::reset() {}
void HV_ZMreverb::setDamping(float) {}
void HV_ZMreverb::setBass(float) {}
void HV_ZMreverb::setPosition(float, float) {}
void HV_ZMreverb::processSample(float, float, float, float, bool, float, float& outL, float& outR) { outL = outR = 0.0f; }
void HV_ZMreverb::getPositionCoeffs(float, float, float&, float&, float&, int&, int&, int&) const {}
void HV_ZMreverb::computeVectors(float, float, float, int, int, int, float*, float*, float*, float*, float*) const {}
float HV_ZMreverb::DelayLine::step(float, float) { return 0.0f; }
