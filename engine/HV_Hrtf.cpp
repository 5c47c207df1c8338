#include "engine/HV_Hrtf.h"

// Placeholder bodies: replaced by the head-related implementation.
HV_ModalHrtf::HV_ModalHrtf() = default;
void HV_ModalHrtf::prepare(const double*, int) {}
void HV_ModalHrtf::computeDiffuseField() {}
void HV_ModalHrtf::bakeRange(int, int) {}
bool HV_ModalHrtf::bakeStep(float) { return false; }
void HV_ModalHrtf::bakeAll() {}

HV_DirectHrtf::HV_DirectHrtf() = default;
void HV_DirectHrtf::prepare(double) {}
void HV_DirectHrtf::setDirection(float) {}
void HV_DirectHrtf::processSample(float, float& left, float& right) { left = right = 0.0f; }
void HV_DirectHrtf::clearHistory() {}
void HV_DirectHrtf::snapToDesign() {}
