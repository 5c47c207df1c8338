// The engine's block call against its per-sample road: for every way a host
// may cut its blocks, and through the idle gate, waking, gliding, turning and
// damping changes, processBlock renders bit for bit what processSample
// renders sample by sample.

#include <gtest/gtest.h>

#include "common/EngineFixtures.h"
#include "common/EngineTestAccess.h"
#include "engine/HV_ZMreverb.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using zm_test::Noise;
using zm_test::preparedEngine;
using Inside = HV_EngineTestAccess;

namespace
{
// A scripted session: the per-sample inputs, and engine calls made before
// given samples (as a processor makes them between blocks).
struct Session
{
    std::vector<float> x, in0, in1, headAngle, dry;
    bool pointToSource = false;
    struct Event
    {
        int sample;
        std::function<void(HV_ZMreverb&)> apply;
    };
    std::vector<Event> events;
    int length() const { return static_cast<int>(x.size()); }
};

struct Stereo
{
    std::vector<float> l, r;
};

// Sound with a head turn and a walk, then a damped tail into the idle state,
// a wake by an impulse, quiet noise, and a second turn with point-to-source.
Session makeSession(int wakeAt)
{
    Session s;
    const int n = wakeAt + 30000;
    s.x.assign(n, 0.0f);
    s.in0.assign(n, 0.0f);
    s.in1.assign(n, 0.0f);
    s.headAngle.assign(n, 0.0f);
    s.dry.assign(n, 1.0f);
    Noise noise(99u);
    for (int i = 0; i < n; ++i)
    {
        const bool sounding = i < 12000 || (i >= wakeAt + 5000 && i < wakeAt + 15000);
        const float v = sounding ? noise.next(0.3f) : 0.0f;
        s.x[i] = v;
        s.in0[i] = v;
        s.in1[i] = 0.5f * v;
        s.headAngle[i] = i < 3000 ? 0.0f : (i < 9000 ? 0.02f * static_cast<float>(i - 3000) : 120.0f);
        if (i > wakeAt + 8000)
            s.headAngle[i] = -60.0f + 0.01f * static_cast<float>(i - wakeAt - 8000);
        s.dry[i] = i < 6000 ? 1.0f : 0.6f;
    }
    s.x[wakeAt] = s.in0[wakeAt] = s.in1[wakeAt] = 1.0f;
    s.events.push_back({ 1000, [](HV_ZMreverb& e) { e.setPosition(4.0f, 7.0f); } });
    s.events.push_back({ 5000, [](HV_ZMreverb& e) { e.setDamping(0.7f); } });
    s.events.push_back({ 7000, [](HV_ZMreverb& e) { e.setBass(3.0f); } });
    s.events.push_back({ 12000, [](HV_ZMreverb& e) { e.setDamping(2.0f); } });
    s.events.push_back({ wakeAt + 6000, [](HV_ZMreverb& e) { e.setPosition(7.0f, 9.0f); } });
    s.events.push_back({ wakeAt + 9000, [](HV_ZMreverb& e) { e.setDamping(1.2f); } });
    return s;
}

Stereo renderSampleBySample(HV_ZMreverb& e, const Session& s, std::vector<int>* idleAt = nullptr)
{
    Stereo out { std::vector<float>(s.x.size()), std::vector<float>(s.x.size()) };
    size_t next = 0;
    for (int i = 0; i < s.length(); ++i)
    {
        while (next < s.events.size() && s.events[next].sample == i)
            s.events[next++].apply(e);
        const bool wasActive = e.isActive();
        e.processSample(s.x[i], s.in0[i], s.in1[i], s.headAngle[i], s.pointToSource, s.dry[i], out.l[i], out.r[i]);
        if (idleAt != nullptr && wasActive && !e.isActive())
            idleAt->push_back(i);
    }
    return out;
}

// Two engines that rendered the same session hold the same states, weights
// and position-filter history, bit for bit.
void expectSameInnerState(const HV_ZMreverb& a, const HV_ZMreverb& b)
{
    const size_t row = sizeof(float) * HV_ZMreverb::kModes;
    EXPECT_EQ(std::memcmp(Inside::uPrev(a), Inside::uPrev(b), row), 0);
    EXPECT_EQ(std::memcmp(Inside::wPrev2(a), Inside::wPrev2(b), row), 0);
    EXPECT_EQ(std::memcmp(Inside::weightsCurrent(a), Inside::weightsCurrent(b), sizeof(Inside::weightsCurrent(a))), 0);
    EXPECT_EQ(std::memcmp(Inside::sumHistory(a), Inside::sumHistory(b), sizeof(Inside::sumHistory(a))), 0);
}

// Blocks of the sizes given in turn, each also cut where an event falls.
Stereo renderInBlocks(HV_ZMreverb& e, const Session& s, const std::vector<int>& sizes)
{
    Stereo out { std::vector<float>(s.x.size()), std::vector<float>(s.x.size()) };
    size_t next = 0;
    size_t sizeIndex = 0;
    int i = 0;
    while (i < s.length())
    {
        while (next < s.events.size() && s.events[next].sample == i)
            s.events[next++].apply(e);
        int count = std::min(sizes[sizeIndex++ % sizes.size()], s.length() - i);
        if (next < s.events.size())
            count = std::min(count, s.events[next].sample - i);
        const HV_ZMreverb::BlockInput in { s.x.data() + i,         s.in0.data() + i, s.in1.data() + i,
                                           s.headAngle.data() + i, s.dry.data() + i, s.pointToSource };
        e.processBlock(in, out.l.data() + i, out.r.data() + i, count);
        i += count;
    }
    return out;
}

void expectSameSamples(const Stereo& expected, const Stereo& actual)
{
    ASSERT_EQ(expected.l.size(), actual.l.size());
    for (size_t i = 0; i < expected.l.size(); ++i)
    {
        ASSERT_EQ(std::memcmp(&expected.l[i], &actual.l[i], sizeof(float)), 0)
            << "left " << i << ": " << expected.l[i] << " vs " << actual.l[i];
        ASSERT_EQ(std::memcmp(&expected.r[i], &actual.r[i], sizeof(float)), 0)
            << "right " << i << ": " << expected.r[i] << " vs " << actual.r[i];
    }
}
} // namespace

TEST(ReverbBlock, RendersBitForBitAsSampleBySampleForEveryBlockSize)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE(rate);
        // Where the reference falls idle decides where the wake goes: three
        // samples later, inside the bank's run of the idle sample.
        std::vector<int> idleAt;
        {
            auto probe = preparedEngine(rate);
            Session dry = makeSession(400000);
            for (auto* v : { &dry.x, &dry.in0, &dry.in1, &dry.headAngle, &dry.dry })
                v->resize(140000);
            renderSampleBySample(*probe, dry, &idleAt);
        }
        ASSERT_FALSE(idleAt.empty()) << "the tail must reach the idle state";
        const Session session = makeSession(idleAt.front() + 3);

        auto reference = preparedEngine(rate);
        std::vector<int> idles;
        const Stereo expected = renderSampleBySample(*reference, session, &idles);
        ASSERT_GE(idles.size(), 1u);

        std::vector<std::vector<int>> cuts = { { 1 }, { 64, 1, 7, 300, 13, 2048, 5, 9 } };
        if (rate == 44100.0)
            cuts.insert(cuts.end(), { { 37 }, { 100 }, { 512 }, { 4096 } });
        for (const auto& sizes : cuts)
        {
            SCOPED_TRACE(testing::Message()
                         << "block size " << sizes.front() << (sizes.size() > 1 ? " and others" : ""));
            auto blocks = preparedEngine(rate);
            expectSameSamples(expected, renderInBlocks(*blocks, session, sizes));
            expectSameInnerState(*reference, *blocks);
        }
    }
}

// The two roads mix: a block after single samples and single samples after
// a block continue each other's states.
TEST(ReverbBlock, BlocksAndSingleSamplesContinueEachOther)
{
    const Session session = makeSession(20000);
    auto reference = preparedEngine(44100.0);
    const Stereo expected = renderSampleBySample(*reference, session);

    auto mixed = preparedEngine(44100.0);
    Stereo out { std::vector<float>(session.x.size()), std::vector<float>(session.x.size()) };
    size_t next = 0;
    int i = 0;
    bool block = false;
    while (i < session.length())
    {
        while (next < session.events.size() && session.events[next].sample == i)
            session.events[next++].apply(*mixed);
        int count = std::min(block ? 61 : 3, session.length() - i);
        if (next < session.events.size())
            count = std::min(count, session.events[next].sample - i);
        if (block)
        {
            const HV_ZMreverb::BlockInput in { session.x.data() + i,   session.in0.data() + i,
                                               session.in1.data() + i, session.headAngle.data() + i,
                                               session.dry.data() + i, session.pointToSource };
            mixed->processBlock(in, out.l.data() + i, out.r.data() + i, count);
        }
        else
        {
            for (int j = i; j < i + count; ++j)
                mixed->processSample(session.x[j], session.in0[j], session.in1[j], session.headAngle[j],
                                     session.pointToSource, session.dry[j], out.l[j], out.r[j]);
        }
        i += count;
        block = !block;
    }
    expectSameSamples(expected, out);
}
