// The room view as a component: placing the listener with the mouse inside
// change gestures, the setters, and what a paint puts on the screen.

#include "plugin/ProcessorTestSupport.h"
#include "editor/room/KW_RoomView.h"
#include "plugin/ZMConstants.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace zm_test;

namespace
{
// Records, in order, every gesture and every value the host would see.
class HostRecorder : public juce::AudioProcessorListener
{
public:
    // The recorder registers with the processor for its whole lifetime. The fixture declares it
    // after the processor, so it is destroyed and unregistered first.
    explicit HostRecorder(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostRecorder() override { processor.removeListener(this); }

    // Only the parameter's ID is kept here; the written values are caught by TreeRecorder.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        events.push_back("value " + idOf(index));
    }
    // The interface requires this override; nothing it would receive is checked.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back("begin " + idOf(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back("end " + idOf(index));
    }

    // Counts exact matches, such as "begin xpos".
    int count(const std::string& event) const
    {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    std::vector<std::string> events;

private:
    std::string idOf(int index) const
    {
        // This assumes every parameter carries an ID.
        const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]);
        return parameter->paramID.toStdString();
    }

    juce::AudioProcessor& processor;
};

// Records the values written into the parameter tree, as written.
class TreeRecorder : public juce::ValueTree::Listener
{
public:
    // The copy refers to the same state tree, and a listener on it also hears property changes in
    // the per-parameter child trees.
    explicit TreeRecorder(juce::ValueTree tree) : state(std::move(tree)) { state.addListener(this); }
    ~TreeRecorder() override { state.removeListener(this); }

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override
    {
        // Only the "value" property is recorded, together with the child's "id". Values are kept
        // as written, before the parameter snaps them to its step.
        if (property == juce::Identifier("value"))
            writes.push_back({ tree.getProperty("id").toString(), static_cast<double>(tree.getProperty(property)) });
    }

    struct Write
    {
        juce::String id;
        double value;
    };
    std::vector<Write> writes;

private:
    juce::ValueTree state;
};

// Builds a left-button event with the same position for the event and its mouse-down, and a click
// count of 1; the dragged flag marks drag and release events.
juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                            juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                            juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component,
                            &component, now, position, now, 1, dragged);
}

class RoomViewTest : public ::testing::Test
{
protected:
    // The view gets the main view's size, so positions map as in the geometry tests: (204, 227.12)
    // is the screen centre.
    RoomViewTest() { view.setSize(408, 429); }

    // The handlers are called directly, so no window or real mouse is needed.
    void press(float x, float y) { view.mouseDown(mouseEventAt(view, { x, y }, false)); }
    void drag(float x, float y) { view.mouseDrag(mouseEventAt(view, { x, y }, true)); }
    void release(float x, float y) { view.mouseUp(mouseEventAt(view, { x, y }, true)); }

    // The last value written to the parameter, and what the parameter holds.
    double lastWrite(const juce::String& id) const
    {
        // Searches newest first. A missing write adds a failure and returns -1, which matches no
        // expected value.
        for (auto it = tree.writes.rbegin(); it != tree.writes.rend(); ++it)
            if (it->id == id)
                return it->value;
        ADD_FAILURE() << "no write to " << id;
        return -1.0;
    }

    // Members are destroyed in reverse order, so both recorders detach before the view and the
    // processor go.
    std::unique_ptr<ZMSpatialReverbAudioProcessor> processor = makeProcessor();
    KW_RoomView view { processor->apvts };
    HostRecorder host { *processor };
    TreeRecorder tree { processor->apvts.state };
};
} // namespace

TEST_F(RoomViewTest, PressAndReleaseWritesThePressedFloorPointInsideOneGesturePerParameter)
{
    // The centre picks the floor point (5.2354, 11.2606), which is placed at (5.24, 11.26); the
    // inverse maps turn that into xpos 5.254 and ypos 8.708108.
    press(204.0f, 227.12f);
    release(204.0f, 227.12f);

    EXPECT_NEAR(lastWrite(kParam_Xpos_ID), 5.254, 1e-6);
    EXPECT_NEAR(lastWrite(kParam_Ypos_ID), 8.708108, 1e-6);
    // The parameters keep their 0.01 step.
    EXPECT_NEAR(parameterValue(*processor, kParam_Xpos_ID), 5.25f, 1e-5f);
    EXPECT_NEAR(parameterValue(*processor, kParam_Ypos_ID), 8.71f, 1e-5f);

    // Both gestures open before any value is written, and each step goes xpos first, then ypos.
    const std::vector<std::string> expected { "begin xpos", "begin ypos", "value xpos",
                                              "value ypos", "end xpos",   "end ypos" };
    EXPECT_EQ(host.events, expected);
    // The drawn listener waits for the main view to pass the values back.
    EXPECT_FLOAT_EQ(view.listenerX(), 5.0f);
    EXPECT_FLOAT_EQ(view.listenerY(), 11.0f);
}

TEST_F(RoomViewTest, DragWritesEveryPositionAndClosesBothGesturesOnRelease)
{
    // The press and the three drags each write both parameters, and the release writes nothing,
    // hence eight writes.
    press(100.0f, 300.0f);
    drag(150.0f, 280.0f);
    drag(200.0f, 250.0f);
    drag(260.0f, 200.0f);
    release(260.0f, 200.0f);

    for (const auto* id : { "xpos", "ypos" })
    {
        EXPECT_EQ(host.count(std::string("begin ") + id), 1) << id;
        EXPECT_EQ(host.count(std::string("end ") + id), 1) << id;
    }
    EXPECT_EQ(host.events.front(), "begin xpos");
    EXPECT_EQ(host.events.back(), "end ypos");
    EXPECT_EQ(tree.writes.size(), 8u); // both parameters at each of four positions
    for (std::size_t i = 0; i < tree.writes.size(); ++i)
        EXPECT_EQ(tree.writes[i].id, i % 2 == 0 ? "xpos" : "ypos") << "xpos is written first";

    // Moving right and up the screen moves the listener right and forward.
    EXPECT_GT(tree.writes[6].value, tree.writes[0].value);
    // A larger ypos means a smaller hall y, which is forward; index 7 holds the last ypos and
    // index 1 the first.
    EXPECT_GT(tree.writes[7].value, tree.writes[1].value);
}

TEST_F(RoomViewTest, CornersAndDragsOutsideTheViewAreClampedToTheHall)
{
    struct Case
    {
        juce::Point<float> position;
        double xpos, ypos;
    };
    // The view's top-left corner clamps to hall (0, 7.2), which is xpos 0.8 and ypos 12; the
    // bottom-right corner clamps to (10, 21.9), which is 9.3 and 0.0810814.
    const Case cases[] = {
        { { 0.0f, 0.0f }, 0.8, 12.0 },
        { { 408.0f, 429.0f }, 9.3, 0.0810814 },
        { { -300.0f, 900.0f }, 0.8, 0.0810814 },
        { { 1000.0f, -100.0f }, 9.3, 12.0 },
    };
    // One press opens the gestures, and every later drag reuses them.
    press(204.0f, 214.0f);
    for (const auto& c : cases)
    {
        drag(c.position.x, c.position.y);
        EXPECT_NEAR(lastWrite(kParam_Xpos_ID), c.xpos, 1e-5) << c.position.toString();
        EXPECT_NEAR(lastWrite(kParam_Ypos_ID), c.ypos, 1e-5) << c.position.toString();
    }
    release(0.0f, 0.0f);
    EXPECT_EQ(host.count("begin xpos"), 1);
    EXPECT_EQ(host.count("end ypos"), 1);
}

TEST_F(RoomViewTest, PositionsWhoseRayMissesTheFloorWriteNothingAndKeepTheGestures)
{
    // Both -5000 and -300 lie beyond where the rays meet the floor, so nothing is written, yet the
    // press still opens both gestures, as the event list shows.
    press(204.0f, -5000.0f);
    EXPECT_TRUE(tree.writes.empty());
    drag(204.0f, -300.0f);
    EXPECT_TRUE(tree.writes.empty());
    drag(204.0f, 200.0f); // back over the hall
    EXPECT_EQ(tree.writes.size(), 2u);
    release(204.0f, 200.0f);

    const std::vector<std::string> expected { "begin xpos", "begin ypos", "value xpos",
                                              "value ypos", "end xpos",   "end ypos" };
    EXPECT_EQ(host.events, expected);
}

TEST_F(RoomViewTest, DragOrReleaseWithoutAPressDoesNothing)
{
    // With no press in progress, drag and release are ignored.
    drag(204.0f, 227.12f);
    release(204.0f, 227.12f);
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(tree.writes.empty());

    // A second release after a full gesture ends nothing more.
    press(204.0f, 227.12f);
    release(204.0f, 227.12f);
    // The first release has already closed the gestures, so this one has nothing to end.
    release(204.0f, 227.12f);
    EXPECT_EQ(host.count("end xpos"), 1);
    EXPECT_EQ(host.count("end ypos"), 1);
}

TEST_F(RoomViewTest, GesturesStayBalancedWhenPressedTwiceOrClosedMidDrag)
{
    press(204.0f, 227.12f);
    // The second press writes its own values inside the open gestures instead of beginning new
    // ones: two presses with two writes each.
    press(150.0f, 300.0f); // a second touch while the first is down
    release(150.0f, 300.0f);
    EXPECT_EQ(host.count("begin xpos"), 1);
    EXPECT_EQ(host.count("end xpos"), 1);
    EXPECT_EQ(tree.writes.size(), 4u);

    {
        // This view is destroyed in the middle of a drag, and its open gestures are still ended,
        // which brings each count to 2.
        KW_RoomView closing { processor->apvts };
        closing.setSize(408, 429);
        closing.mouseDown(mouseEventAt(closing, { 204.0f, 227.12f }, false));
        closing.mouseDrag(mouseEventAt(closing, { 210.0f, 220.0f }, true));
    }
    EXPECT_EQ(host.count("begin xpos"), 2);
    EXPECT_EQ(host.count("begin ypos"), 2);
    EXPECT_EQ(host.count("end xpos"), 2);
    EXPECT_EQ(host.count("end ypos"), 2);
}

TEST_F(RoomViewTest, SettersChangeOnlyTheDrawnListener)
{
    view.setListenerX(2.5f);
    view.setListenerY(18.25f);
    view.setHeadAngle(-120.0f);
    view.setPointToSource(true);
    EXPECT_FLOAT_EQ(view.listenerX(), 2.5f);
    EXPECT_FLOAT_EQ(view.listenerY(), 18.25f);
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(tree.writes.empty());

    // The setters leave the mapping unchanged: canvas (194, 250) maps to (204, 216 * 429 / 408 ≈
    // 227.118).
    const auto centre = view.canvasToLocal(juce::Point<float>(194.0f, 250.0f));
    EXPECT_NEAR(centre.x, 204.0f, 1e-4f);
    EXPECT_NEAR(centre.y, 227.11765f, 1e-4f);
    // projectPoint uses the default camera, so its result matches the geometry tests.
    const auto projected = view.projectPoint(5.2354f, 11.2606f, 0.0f);
    EXPECT_NEAR(projected.x, 194.0f, 0.01f);
    EXPECT_NEAR(projected.y, 250.0f, 0.01f);
}
