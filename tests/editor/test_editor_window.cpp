// The plug-in window: its size from the stored scale, the scale written at
// every resize, the main view kept at its design size under one transform,
// and a clean close while updates are pending.

#include "EditorTestSupport.h"

#include "plugin/ZMConstants.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

using namespace zm_test;

namespace
{
// One stored editorscale, the window size it must open at, and the scale written back after
// opening.
struct StoredScaleCase
{
    double stored; // NaN: no property
    int width, height;
    float scaleAfter;
};

void PrintTo(const StoredScaleCase& c, std::ostream* os) { *os << "stored editorscale " << c.stored; }

class WindowOpensAtStoredScale : public testing::TestWithParam<StoredScaleCase>
{
};

// The window takes the scaled size while the view stays at its 900 by 727 design size and is
// scaled only by its transform.
TEST_P(WindowOpensAtStoredScale, SizesItselfAndStoresTheScaleUsed)
{
    const auto c = GetParam();
    OpenWindow open(c.stored);
    EXPECT_EQ(open.window->getWidth(), c.width);
    EXPECT_EQ(open.window->getHeight(), c.height);
    EXPECT_FLOAT_EQ(open.storedScale(), c.scaleAfter);
    EXPECT_EQ(open.view().getBounds(), juce::Rectangle<int>(0, 0, 900, 727));
    EXPECT_EQ(open.view().getTransform(), juce::AffineTransform::scale(c.scaleAfter));
}

// Worked sizes: 0.8 gives 720 wide and 727 x 0.8 = 581.6, shown as 581; a stored 2.0 opens at 1.5,
// 1350 by 1090; a missing property opens at 0.75, 675 by 545; each writes the scale it used.
INSTANTIATE_TEST_SUITE_P(Scales, WindowOpensAtStoredScale,
                         testing::Values(StoredScaleCase { 1.0, 900, 727, 1.0f },
                                         StoredScaleCase { 0.8, 720, 581, 0.8f }, // 581.6 truncated
                                         StoredScaleCase { 2.0, 1350, 1090, 1.5f },
                                         StoredScaleCase { std::numeric_limits<double>::quiet_NaN(), 675, 545, 0.75f }),
                         [](const testing::TestParamInfo<StoredScaleCase>& caseInfo) {
                             // NaN cases are named "missing"; the others use the stored value
                             // times 100, cut to an integer.
                             return std::isnan(caseInfo.param.stored)
                                        ? std::string("missing")
                                        : "stored_" + std::to_string(static_cast<int>(caseInfo.param.stored * 100));
                         });

TEST(EditorWindow, IsTheProcessorsOwnResizableWindowWithTheDesignAspectRatio)
{
    OpenWindow open;
    EXPECT_NE(dynamic_cast<ZMSpatialReverbAudioProcessorEditor*>(open.window.get()), nullptr);
    EXPECT_TRUE(open.window->isResizable());
    auto* constrainer = open.window->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    // An exact comparison of doubles: the ratio must match bit for bit.
    EXPECT_EQ(constrainer->getFixedAspectRatio(), 1.2379642724990845);
    // The limits are the window sizes at scales 0.75 and 1.5 in the cases above.
    EXPECT_EQ(constrainer->getMinimumWidth(), 675);
    EXPECT_EQ(constrainer->getMinimumHeight(), 545);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1350);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1090);
}

// Every setSize writes width divided by 900 as the stored scale, while the view keeps its design
// bounds; 1200 wide stores 1.333.
TEST(EditorWindow, StoresTheWidthOver900AtEveryResize)
{
    OpenWindow open(1.0);
    const struct
    {
        int width, height;
        float stored;
    } cases[] = { { 1350, 1090, 1.5f }, { 675, 545, 0.75f }, { 1200, 969, 1200.0f / 900.0f }, { 900, 727, 1.0f } };
    for (const auto& c : cases)
    {
        open.window->setSize(c.width, c.height);
        EXPECT_FLOAT_EQ(open.storedScale(), c.stored) << c.width;
        EXPECT_EQ(open.view().getBounds(), juce::Rectangle<int>(0, 0, 900, 727)) << c.width;
    }
    // Back at 900 wide from 1200: the identity, exactly.
    EXPECT_TRUE(open.view().getTransform().isIdentity());
    // 900 over 900 is exactly 1, so both the identity transform and an exact float comparison
    // hold.
    EXPECT_EQ(open.storedScale(), 1.0f);
}

// 902 wide stores 902/900 as a float; reopening multiplies 900 by it and truncates, and the test
// expects 901, one pixel short.
TEST(EditorWindow, ReopensAtTheLastWidthOrOnePixelLess)
{
    OpenWindow open(1.0);
    open.window->setSize(902, 729);
    EXPECT_EQ(open.storedScale(), 902.0f / 900.0f);
    open.reopen();
    EXPECT_EQ(open.window->getWidth(), 901); // 900 x (902 / 900) truncates
}

// Child bounds are in design coordinates and stay the same at each scale; only their conversion to
// window pixels grows.
TEST(EditorWindow, ChildrenKeepTheirDesignRectanglesAtEveryScale)
{
    for (const double scale : { 0.75, 1.0, 1.5 })
    {
        OpenWindow open(scale);
        auto& view = open.view();
        EXPECT_EQ(view.roomView.getBounds(), juce::Rectangle<int>(246, 258, 408, 429));
        EXPECT_EQ(view.presetsMech.getBounds(), juce::Rectangle<int>(200, 140, 500, 32));
        EXPECT_EQ(view.headAngleSlider.getBounds(), juce::Rectangle<int>(67, 380, 104, 104));
        EXPECT_EQ(view.headAngleLabel.getBounds(), juce::Rectangle<int>(67, 496, 104, 16));
        EXPECT_EQ(view.bassLabel.getBounds(), juce::Rectangle<int>(30, 629, 76, 16));
        EXPECT_EQ(view.gainLabel.getBounds(), juce::Rectangle<int>(794, 467, 76, 16));
        EXPECT_EQ(view.outputMeter.getBounds(), juce::Rectangle<int>(688, 513, 186, 60));
        EXPECT_EQ(view.gainRedLights[0].getBounds(), juce::Rectangle<int>(867, 515, 3, 3));
        EXPECT_EQ(view.gainRedLights[4].getBounds(), juce::Rectangle<int>(839, 515, 3, 3));
        EXPECT_EQ(view.infoLayer.getBounds(), view.getLocalBounds());
        // The room view, in window pixels, scales with the window.
        const auto roomInWindow = open.window->getLocalArea(&view.roomView, view.roomView.getLocalBounds());
        // getLocalArea goes through the view's transform, so the room's 408 design pixels become
        // about 306 at 0.75 and 612 at 1.5, within a pixel for rounding.
        EXPECT_NEAR(roomInWindow.getWidth(), 408 * scale, 1.0) << scale;
    }
}

// Twenty rounds of closing with a tick due and an update posted from another thread; the test
// passes if the posted messages run after the close without failing.
TEST(EditorWindow, ClosingWithATimerTickAndAnUpdatePendingIsClean)
{
    for (int round = 0; round < 20; ++round)
    {
        OpenWindow open(1.0);
        runMessagesFor(45); // a tick is due again soon
        std::thread host([&] { setParameter(*open.processor, kParam_Xpos_ID, 3.0f); });
        host.join(); // an asynchronous update is now pending
        open.close();
        runMessagesFor(50); // whatever was posted must not reach the view
    }
    SUCCEED();
}

TEST(EditorWindow, SurvivesHostAutomationWhileWindowsOpenAndClose)
{
    auto processor = makeProcessor();
    // Cleared after the rounds to end the automation loop, which is joined before the processor is
    // destroyed.
    std::atomic<bool> running { true };
    std::thread automation([&] {
        // Writes ypos 0 through 11 over and over while windows open and close.
        for (int i = 0; running; ++i)
            setParameter(*processor, kParam_Ypos_ID, static_cast<float>(i % 12));
    });
    for (int round = 0; round < 20; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window(processor->createEditorIfNeeded());
        runMessagesFor(5);
        // The processor is told before reset destroys the window.
        processor->editorBeingDeleted(window.get());
        window.reset();
    }
    running = false;
    automation.join();
    // Runs whatever the automation posted after the last window closed.
    runMessagesFor(20);
    SUCCEED();
}
} // namespace

namespace
{
// Paints a snapshot of the whole view on every call and reads one pixel of it.
juce::Colour headerPixel(KW_EditorView& view, int x, int y)
{
    return view.createComponentSnapshot(view.getLocalBounds()).getPixelAt(x, y);
}

// Within a few steps of rounding in every channel.
bool nearlyBackground(juce::Colour c)
{
    return std::abs(c.getRed() - hv_backfillcolour.getRed()) <= 3
           && std::abs(c.getGreen() - hv_backfillcolour.getGreen()) <= 3
           && std::abs(c.getBlue() - hv_backfillcolour.getBlue()) <= 3;
}

TEST(EditorHeader, ShowsThePhotographUnderItsGradientOrTheGradientAlone)
{
    // x = 100: left of the room view and the read-outs, so only the header.
    OpenWindow withPhotograph(1.0);
    // The photograph makes the header brighter than the background by more than 0.1.
    EXPECT_GT(headerPixel(withPhotograph.view(), 100, 150).getBrightness(), hv_backfillcolour.getBrightness() + 0.1f);
    // The bottom of the header fades into the background.
    EXPECT_TRUE(nearlyBackground(headerPixel(withPhotograph.view(), 100, 351)));

    OpenWindow withoutPhotograph(1.0);
    // With the image cleared the snapshot paints the gradient alone, since each snapshot paints
    // the view afresh.
    withoutPhotograph.view().hallImage = {};
    // The gradient is the background colour at every alpha: over the
    // background it is the background.
    for (const int y : { 5, 150, 300 })
        EXPECT_TRUE(nearlyBackground(headerPixel(withoutPhotograph.view(), 100, y))) << y;
}
} // namespace
