// What a paint of the room view puts on the screen, checked on a few pixels
// of a snapshot at the main view's size and at 1.5 times it. With
// ZM_ROOM_SNAPSHOT_DIR set, the snapshots are also written there as PNGs.

#include "plugin/ProcessorTestSupport.h"
#include "editor/room/KW_RoomView.h"
#include "plugin/ZMConstants.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zm_test;

namespace
{
// The view paints no background of its own: snapshots sit on the window's
// background colour, as in the main view.
class Backdrop : public juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(hv_backfillcolour); }
};

struct Snapshot
{
    juce::Image image;
    float scale;

    juce::Colour at(juce::Point<float> local) const
    {
        return image.getPixelAt(juce::roundToInt(local.x * scale), juce::roundToInt(local.y * scale));
    }
};

void writeIfAsked(const juce::Image& image, const juce::String& name)
{
    const char* folder = std::getenv("ZM_ROOM_SNAPSHOT_DIR");
    if (folder == nullptr)
        return;
    const auto file = juce::File(folder).getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

float distance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getFloatRed() - b.getFloatRed()) + std::abs(a.getFloatGreen() - b.getFloatGreen())
           + std::abs(a.getFloatBlue() - b.getFloatBlue());
}

class RoomDrawingTest : public ::testing::TestWithParam<float>
{
protected:
    RoomDrawingTest()
    {
        backdrop.setSize(408, 429);
        backdrop.addAndMakeVisible(view);
        view.setBounds(backdrop.getLocalBounds());
    }

    Snapshot snapshot(const juce::String& name)
    {
        const float scale = GetParam();
        auto image = backdrop.createComponentSnapshot(backdrop.getLocalBounds(), true, scale);
        writeIfAsked(image, name + "@" + juce::String(scale, 1) + ".png");
        return { image, scale };
    }

    juce::Point<float> local(juce::Point<float> canvas) const { return view.canvasToLocal(canvas); }
    juce::Point<float> local(KW_CanvasPoint canvas) const { return local(juce::Point<float>(canvas.x, canvas.y)); }

    std::unique_ptr<ZMSpatialReverbAudioProcessor> processor = makeProcessor();
    Backdrop backdrop;
    KW_RoomView view { processor->apvts };
};
} // namespace

TEST_P(RoomDrawingTest, DrawsTheListenerOverTheHall)
{
    view.setListenerX(5.0f);
    view.setListenerY(11.0f);
    const auto shot = snapshot("room-default");
    ASSERT_EQ(shot.image.getWidth(), juce::roundToInt(408 * shot.scale));

    KW_FrameGeometry frame;
    kw_fillFrameGeometry(frame, {}, { 5.0f, 11.0f, 0.0f, false });

    // The head is a solid disc in the head colour.
    EXPECT_LT(distance(shot.at(local(frame.headCentre)), hv_headcolour), 0.06f);
    // The facing line is in the accent colour, just beyond the head.
    const auto head = local(frame.headCentre);
    const auto end = local(frame.directionEnd);
    const auto beyondHead = head + (end - head) * 0.85f;
    EXPECT_LT(distance(shot.at(beyondHead), hv_accent), 0.25f);
    // Outside the hall only the background shows.
    EXPECT_EQ(shot.at({ 2.0f, 427.0f }), hv_backfillcolour);
    // The floor lifts the background with its light gradient.
    const auto floorPoint = local(KW_RoomCamera {}.project(5.0f, 16.5f, 0.0f).canvas);
    EXPECT_GT(shot.at(floorPoint).getBrightness(), hv_backfillcolour.getBrightness());
}

TEST_P(RoomDrawingTest, HeadTurnsWithTheHeadAngleAndTowardTheSource)
{
    // Sideways turns draw the longest facing lines on screen.
    view.setListenerX(3.0f);
    view.setListenerY(15.0f);
    view.setHeadAngle(90.0f);
    const auto turned = snapshot("room-turned");
    // From (5, 11) the source lies straight ahead; -90 from there faces the
    // left wall.
    view.setListenerX(5.0f);
    view.setListenerY(11.0f);
    view.setHeadAngle(-90.0f);
    view.setPointToSource(true);
    const auto offset = snapshot("room-to-source-offset");

    const KW_RoomCamera camera;
    const auto sampleBeyondHead = [&](const Snapshot& shot, KW_RoomPoint listener, KW_RoomPoint facing) {
        const auto head = local(camera.project(listener.x, listener.y, 1.62f).canvas);
        const auto end = local(
            camera.project(listener.x + 0.75f * facing.x, listener.y + 0.75f * facing.y, 1.62f).canvas);
        return shot.at(head + (end - head) * 0.85f);
    };
    EXPECT_LT(distance(sampleBeyondHead(turned, { 3.0f, 15.0f }, { 1.0f, 0.0f }), hv_accent), 0.25f);
    EXPECT_LT(distance(sampleBeyondHead(offset, { 5.0f, 11.0f }, { -1.0f, 0.0f }), hv_accent), 0.25f);
}

TEST_P(RoomDrawingTest, RepaintsAfterAResizeOrInsideTheWindowMatchAFreshView)
{
    const float scale = GetParam();
    const auto reference = snapshot("room-reference").image;
    const auto doubleReference = [&] {
        Backdrop fresh;
        KW_RoomView view2 { processor->apvts };
        fresh.setSize(408, 429);
        fresh.addAndMakeVisible(view2);
        view2.setBounds(fresh.getLocalBounds());
        return fresh.createComponentSnapshot(fresh.getLocalBounds(), true, 2.0f);
    }();
    const auto samePixels = [](const juce::Image& image, const juce::Image& expected) {
        if (image.getBounds() != expected.getBounds())
            return false;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt(x, y) != expected.getPixelAt(x, y))
                    return false;
        return true;
    };

    // Painted at another size first, then at another pixel scale.
    Backdrop resized;
    KW_RoomView other { processor->apvts };
    resized.addAndMakeVisible(other);
    const auto paintAt = [&](int width, int height, float pixelScale) {
        resized.setSize(width, height);
        other.setBounds(resized.getLocalBounds());
        return resized.createComponentSnapshot(resized.getLocalBounds(), true, pixelScale);
    };
    paintAt(300, 315, scale);
    EXPECT_TRUE(samePixels(paintAt(408, 429, scale), reference));
    EXPECT_TRUE(samePixels(paintAt(408, 429, 2.0f), doubleReference));

    // At its place in the 900 x 727 main view.
    Backdrop window;
    KW_RoomView placed { processor->apvts };
    window.setSize(900, 727);
    window.addAndMakeVisible(placed);
    placed.setBounds(246, 258, 408, 429);
    EXPECT_TRUE(samePixels(window.createComponentSnapshot(placed.getBounds(), true, scale), reference));
}

INSTANTIATE_TEST_SUITE_P(Scales, RoomDrawingTest, ::testing::Values(1.0f, 1.5f));
