#pragma once

// The perspective drawing of the hall on which the user places the listener.
// The main view sets the listener it shows (setters below); a press and drag
// on the floor writes "xpos" and "ypos" inside one change gesture each, and
// the written values come back through the main view's setters.

#include "editor/room/HallGeometry.h"
#include "editor/room/RoomFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class KW_RoomView : public juce::Component
{
public:
    explicit KW_RoomView(juce::AudioProcessorValueTreeState& apvts);
    ~KW_RoomView() override;

    // The listener as shown, in hall metres (see kw_hallXFromXpos and
    // kw_hallYFromYpos); each setter repaints the view.
    void setListenerX(float x);
    void setListenerY(float y);
    // The parameter "headangle" in degrees, unchanged.
    void setHeadAngle(float degrees);
    // True when the parameter "pointtosource" is on.
    void setPointToSource(bool shouldPointToSource);

    float listenerX() const noexcept { return listener.x; }
    float listenerY() const noexcept { return listener.y; }
    float headAngle() const noexcept { return listener.headAngle; }
    bool pointsToSource() const noexcept { return listener.pointToSource; }

    // A hall point on the canvas, and a canvas point in this component's
    // own coordinates at its current size.
    juce::Point<float> projectPoint(float x, float y, float z) const noexcept;
    juce::Point<float> canvasToLocal(juce::Point<float> canvas) const noexcept;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

private:
    void moveHeadFromEvent(const juce::MouseEvent& event);
    void writePosition(const juce::String& parameterID, float value);
    void setGesture(bool begin);

    struct HallLayer;
    void updateHallLayers(float pixelScale);
    template <typename DrawLayers>
    HallLayer renderHallLayer(juce::Rectangle<float> canvasBounds, float pixelScale, DrawLayers&& drawLayers);
    void drawHallLayer(juce::Graphics& g, const HallLayer& layer) const;
    void fillQuad(juce::Graphics& g, juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2,
                  juce::Point<float> p3, juce::Colour fill, juce::Colour outline, float thickness);
    void drawWalls(juce::Graphics& g, const std::vector<KW_WallQuad>& walls, juce::Colour outline, float thickness);
    void drawFloor(juce::Graphics& g);
    void drawGrid(juce::Graphics& g);
    void drawColumns(juce::Graphics& g);
    void drawMarks(juce::Graphics& g);
    void drawSource(juce::Graphics& g);
    void drawListener(juce::Graphics& g);

    juce::AudioProcessorValueTreeState& apvts;
    const KW_RoomCamera camera;
    KW_ListenerView listener;
    bool dragging = false;

    // Reused by every paint so that repainting allocates nothing once the
    // first frame has sized them.
    KW_FrameGeometry frame;
    juce::Path scratchPath;
    float scale = 1.0f;
    juce::Font labelFont;

    // The hall itself (walls, floor, grid, columns) does not move with the
    // listener. It is rendered once per size and device pixel scale into two
    // layers of device pixels, each cropped to what it covers: the one under
    // the figures and the near walls over them.
    struct HallLayer
    {
        juce::Image image;
        juce::Point<int> origin; // device pixels from the view's top-left
    };
    struct HallLayers
    {
        HallLayer below;
        HallLayer above;
        int width = 0;
        int height = 0;
        float pixelScale = 0.0f;
    };
    HallLayers hallLayers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KW_RoomView)
};
