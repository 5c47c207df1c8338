#pragma once

// The one way tests look inside the processor's audio-thread state (the
// ramps, the limiter, the meter window, the engine's bookkeeping), by name:
// ZMProcessorTestAccess::limiter(processor).gain. Each function returns a
// reference to the member itself, so a test sees exactly what the audio
// thread holds (and may seed a state that is slow to reach otherwise).

#include "plugin/PluginProcessor.h"

#define ZM_TEST_ROAD_FIELD(name)                                                                                       \
    static auto& name(ZMSpatialReverbAudioProcessor& processor) { return processor.road.name; }                        \
    static const auto& name(const ZMSpatialReverbAudioProcessor& processor) { return processor.road.name; }

struct ZMProcessorTestAccess
{
    ZM_TEST_ROAD_FIELD(rateUnsupported)
    ZM_TEST_ROAD_FIELD(resyncRequested)
    ZM_TEST_ROAD_FIELD(lastDamping)
    ZM_TEST_ROAD_FIELD(lastBass)
    ZM_TEST_ROAD_FIELD(gainRamp)
    ZM_TEST_ROAD_FIELD(dryRamp)
    ZM_TEST_ROAD_FIELD(headAngleRamp)
    ZM_TEST_ROAD_FIELD(limiter)
    ZM_TEST_ROAD_FIELD(peakHistoryL)
    ZM_TEST_ROAD_FIELD(peakHistoryLength)
    ZM_TEST_ROAD_FIELD(peakHistoryIndex)
};

#undef ZM_TEST_ROAD_FIELD
