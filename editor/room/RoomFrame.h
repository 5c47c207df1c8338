#pragma once

// One frame of the room view: the hall, the marks, the source and the
// listener projected through the camera into canvas points, in the order in
// which the view draws them. Filled without any window, so tests can check
// what a paint would draw.

#include "editor/room/HallGeometry.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// A vertical face from floor point a to floor point b: p0 = a at the floor,
// p1 = b at the floor, p2 = b at the top, p3 = a at the top. For a column's
// horizontal square, its four corners in the column's corner order. `shade`
// is the fill alpha.
struct KW_Quad
{
    juce::Point<float> p0, p1, p2, p3;
    float shade;
};
using KW_WallQuad = KW_Quad;
using KW_ColumnQuad = KW_Quad;

struct KW_GridLine
{
    juce::Point<float> start, end;
};

struct KW_MarkVal
{
    juce::String name;
    juce::Point<float> base;
    juce::Point<float> top;
    float radius;     // half the size of the mark's cross, canvas pixels
    float brightness; // 0.4 to 1.0
};

struct KW_FrameGeometry
{
    std::vector<juce::Point<float>> floorPoints;
    std::vector<KW_WallQuad> farWalls;
    std::vector<KW_WallQuad> nearWalls;
    std::vector<KW_GridLine> gridLines;
    std::vector<KW_ColumnQuad> columnQuads;
    std::vector<KW_MarkVal> marks;
    juce::Point<float> sourceBase, sourceTop;
    float sourceRadius = 0.0f;
    juce::Point<float> listenerFloor, headCentre, directionEnd;
    float shadowRadiusX = 0.0f;
    float shadowRadiusY = 0.0f;
    float headRadius = 0.0f;
};

// What the room view shows of the listener, in hall metres and degrees.
struct KW_ListenerView
{
    float x = 5.0f;
    float y = 11.0f;
    float headAngle = 0.0f;
    bool pointToSource = false;
};

// Replaces the frame's content with the scene seen through the camera. The
// vectors keep their capacity, so a frame that is filled again and again
// allocates only the first time.
void kw_fillFrameGeometry(KW_FrameGeometry& frame, const KW_RoomCamera& camera, const KW_ListenerView& listener);
