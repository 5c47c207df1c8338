/*
 * Gives tests named static accessors into the engine's three classes. HV_TEST_FIELD generates a
 * const and a non-const overload per member returning auto&, so writes land in the object and
 * arrays keep their extent. HV_TEST_CALL uses decltype(auto) with perfect forwarding, so the
 * member's return category and its overload choice are preserved. Same-named members of different
 * classes, such as prepared or crossfadeLeft, are told apart by the type of the object argument.
 * The macros are undefined afterwards so they do not leak into the tests that include this header.
 */
#pragma once

// The one way tests look inside the engine's classes. Tests use the public
// interface wherever it shows what they check; white-box tests that must
// read or set inner state (a weight row, a bake in progress, the filter in
// use) reach it here, by name: HV_EngineTestAccess::weightsCurrent(engine),
// HV_EngineTestAccess::bakeRange(modal, 0, 10). Every function returns a
// reference to the member itself or forwards to the private function, so a
// test sees exactly what the engine holds.

#include "engine/HV_DirectHrtf.h"
#include "engine/HV_ModalHrtf.h"
#include "engine/HV_ZMreverb.h"

#include <utility>

// A data member of Class, mutable or read-only as the object is.
#define HV_TEST_FIELD(Class, name)                                                                                     \
    static auto& name(Class& object) { return object.name; }                                                           \
    static const auto& name(const Class& object) { return object.name; }

// A member function of Class, called with the arguments after the object.
#define HV_TEST_CALL(Class, name)                                                                                      \
    template <typename... Args>                                                                                        \
    static decltype(auto) name(Class& object, Args&&... args)                                                          \
    {                                                                                                                  \
        return object.name(std::forward<Args>(args)...);                                                               \
    }                                                                                                                  \
    template <typename... Args>                                                                                        \
    static decltype(auto) name(const Class& object, Args&&... args)                                                    \
    {                                                                                                                  \
        return object.name(std::forward<Args>(args)...);                                                               \
    }

// Each line names a member that must exist in its class under exactly that name, so renaming or
// removing one stops the tests from compiling rather than changing what they read. Reaching
// members that are not public also requires each class to grant this struct access. A call
// forwarded with unsuitable arguments fails where the test instantiates it, and a call made on a
// const object reaches only const member functions.
struct HV_EngineTestAccess
{
    // HV_ZMreverb
    HV_TEST_FIELD(HV_ZMreverb, c0)
    HV_TEST_FIELD(HV_ZMreverb, c1)
    HV_TEST_FIELD(HV_ZMreverb, c2)
    HV_TEST_FIELD(HV_ZMreverb, c3)
    HV_TEST_FIELD(HV_ZMreverb, c4)
    HV_TEST_FIELD(HV_ZMreverb, uNew)
    HV_TEST_FIELD(HV_ZMreverb, uPrev)
    HV_TEST_FIELD(HV_ZMreverb, wPrev)
    HV_TEST_FIELD(HV_ZMreverb, wPrev2)
    HV_TEST_FIELD(HV_ZMreverb, weightsCurrent)
    HV_TEST_FIELD(HV_ZMreverb, weightsTarget)
    HV_TEST_FIELD(HV_ZMreverb, sumHistory)
    HV_TEST_FIELD(HV_ZMreverb, tapsTarget)
    HV_TEST_FIELD(HV_ZMreverb, tapsCurrent)
    HV_TEST_FIELD(HV_ZMreverb, delayModalL)
    HV_TEST_FIELD(HV_ZMreverb, delayModalR)
    HV_TEST_FIELD(HV_ZMreverb, delayDirectL)
    HV_TEST_FIELD(HV_ZMreverb, delayDirectR)
    HV_TEST_FIELD(HV_ZMreverb, modalHrtf)
    HV_TEST_FIELD(HV_ZMreverb, directHrtf)
    HV_TEST_FIELD(HV_ZMreverb, samplePeriod)
    HV_TEST_FIELD(HV_ZMreverb, pi)
    HV_TEST_FIELD(HV_ZMreverb, targetX)
    HV_TEST_FIELD(HV_ZMreverb, targetY)
    HV_TEST_FIELD(HV_ZMreverb, currentX)
    HV_TEST_FIELD(HV_ZMreverb, currentY)
    HV_TEST_FIELD(HV_ZMreverb, smoothedDelay)
    HV_TEST_FIELD(HV_ZMreverb, delayPrimed)
    HV_TEST_FIELD(HV_ZMreverb, weightCoeff)
    HV_TEST_FIELD(HV_ZMreverb, weightCoeff8)
    HV_TEST_FIELD(HV_ZMreverb, prevInput)
    HV_TEST_FIELD(HV_ZMreverb, samplesPerMetre)
    HV_TEST_FIELD(HV_ZMreverb, idleEnvelope)
    HV_TEST_FIELD(HV_ZMreverb, bassGain)
    HV_TEST_FIELD(HV_ZMreverb, subBlockCounter)
    HV_TEST_FIELD(HV_ZMreverb, crossfadeLeft)
    HV_TEST_FIELD(HV_ZMreverb, crossfadeLength)
    HV_TEST_FIELD(HV_ZMreverb, vectorsDirty)
    HV_TEST_FIELD(HV_ZMreverb, active)
    HV_TEST_FIELD(HV_ZMreverb, crossfadeActive)
    HV_TEST_FIELD(HV_ZMreverb, newBake)
    HV_TEST_FIELD(HV_ZMreverb, weightsSettled)
    HV_TEST_FIELD(HV_ZMreverb, tapsSettled)
    HV_TEST_CALL(HV_ZMreverb, renderAngle)
    HV_TEST_CALL(HV_ZMreverb, weightStep)
    HV_TEST_CALL(HV_ZMreverb, bankStep)
    HV_TEST_CALL(HV_ZMreverb, bankStepMovingWeights)
    HV_TEST_CALL(HV_ZMreverb, positionFilter)
    HV_TEST_CALL(HV_ZMreverb, computeVectors)

    // HV_ModalHrtf
    HV_TEST_FIELD(HV_ModalHrtf, nModes)
    HV_TEST_FIELD(HV_ModalHrtf, prepared)
    HV_TEST_FIELD(HV_ModalHrtf, freq)
    HV_TEST_FIELD(HV_ModalHrtf, modeAzimuth)
    HV_TEST_FIELD(HV_ModalHrtf, diffuseGain)
    HV_TEST_FIELD(HV_ModalHrtf, transfer)
    HV_TEST_FIELD(HV_ModalHrtf, modeK)
    HV_TEST_FIELD(HV_ModalHrtf, pendingModeK)
    HV_TEST_FIELD(HV_ModalHrtf, pendingReady)
    HV_TEST_FIELD(HV_ModalHrtf, activeBank)
    HV_TEST_FIELD(HV_ModalHrtf, stagingBank)
    HV_TEST_FIELD(HV_ModalHrtf, azLookup)
    HV_TEST_FIELD(HV_ModalHrtf, targetAngle)
    HV_TEST_FIELD(HV_ModalHrtf, bakingAngle)
    HV_TEST_FIELD(HV_ModalHrtf, bakedAngle)
    HV_TEST_FIELD(HV_ModalHrtf, baking)
    HV_TEST_FIELD(HV_ModalHrtf, hasBaked)
    HV_TEST_FIELD(HV_ModalHrtf, bakeProgress)
    HV_TEST_CALL(HV_ModalHrtf, computeDiffuseField)
    HV_TEST_CALL(HV_ModalHrtf, bakeRange)

    // HV_DirectHrtf
    HV_TEST_FIELD(HV_DirectHrtf, irLength)
    HV_TEST_FIELD(HV_DirectHrtf, rowLength)
    HV_TEST_FIELD(HV_DirectHrtf, bulkDelay)
    HV_TEST_FIELD(HV_DirectHrtf, prepared)
    HV_TEST_FIELD(HV_DirectHrtf, hrirL)
    HV_TEST_FIELD(HV_DirectHrtf, hrirR)
    HV_TEST_FIELD(HV_DirectHrtf, delayL)
    HV_TEST_FIELD(HV_DirectHrtf, delayR)
    HV_TEST_FIELD(HV_DirectHrtf, fftSize)
    HV_TEST_CALL(HV_DirectHrtf, measuredSpectrum)
    HV_TEST_FIELD(HV_DirectHrtf, fracDelayTable)
    HV_TEST_FIELD(HV_DirectHrtf, newFilter)
    HV_TEST_FIELD(HV_DirectHrtf, filterInUse)
    HV_TEST_FIELD(HV_DirectHrtf, history)
    HV_TEST_FIELD(HV_DirectHrtf, historyPos)
    HV_TEST_FIELD(HV_DirectHrtf, lastAngle)
    HV_TEST_FIELD(HV_DirectHrtf, hasFilter)
    HV_TEST_FIELD(HV_DirectHrtf, crossfadeLeft)
    HV_TEST_FIELD(HV_DirectHrtf, crossfadeLength)
    HV_TEST_FIELD(HV_DirectHrtf, crossfadeCoeff)
    HV_TEST_FIELD(HV_DirectHrtf, callsSinceDesign)
    HV_TEST_FIELD(HV_DirectHrtf, designBins)
    HV_TEST_FIELD(HV_DirectHrtf, polarMagL)
    HV_TEST_FIELD(HV_DirectHrtf, polarMagR)
    HV_TEST_FIELD(HV_DirectHrtf, polarPhaseL)
    HV_TEST_FIELD(HV_DirectHrtf, polarPhaseR)
    HV_TEST_FIELD(HV_DirectHrtf, polarStepL)
    HV_TEST_FIELD(HV_DirectHrtf, polarStepR)
    HV_TEST_FIELD(HV_DirectHrtf, designIm)
    HV_TEST_CALL(HV_DirectHrtf, designJob)
};

#undef HV_TEST_FIELD
#undef HV_TEST_CALL
