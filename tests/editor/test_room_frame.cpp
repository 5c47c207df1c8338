// What one paint of the room view would draw: the projected hall, columns,
// grid, marks, source and listener, filled without a window.

#include "editor/room/RoomFrame.h"
#include "plugin/ZMConstants.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Each call fills a new KW_FrameGeometry, so no state carries over between checks. The camera
// defaults to a value-initialised KW_RoomCamera, the same one expectProjection compares against.
KW_FrameGeometry frameFor(KW_ListenerView listener, const KW_RoomCamera& camera = {})
{
    KW_FrameGeometry frame;
    kw_fillFrameGeometry(frame, camera, listener);
    return frame;
}

// The tolerance is absolute, in canvas pixels, 0.005 by default, which suits expected coordinates
// written to two decimals such as 188.17.
void expectCanvas(juce::Point<float> actual, float x, float y, float tolerance = 0.005f)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

// Compares with EXPECT_FLOAT_EQ against the default camera's own projection. It therefore only
// fits frames filled with the default camera, and the frame must reproduce the camera's arithmetic
// almost exactly.
void expectProjection(juce::Point<float> actual, float x, float y, float z)
{
    const auto expected = KW_RoomCamera {}.project(x, y, z).canvas;
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
}
} // namespace

TEST(RoomFrame, HoldsTheWholeSceneInDrawingOrder)
{
    const auto frame = frameFor({});
    const auto& outline = kw_getRoomOutline();
    // There is one floor point per outline point, in outline order, all at height 0.
    ASSERT_EQ(frame.floorPoints.size(), outline.size());
    for (std::size_t i = 0; i < outline.size(); ++i)
        expectProjection(frame.floorPoints[i], outline[i].x, outline[i].y, 0.0f);

    // 38 wall quads in all, one per edge of the closed 38-point outline, counting the edge from
    // the last point back to the first.
    EXPECT_EQ(frame.farWalls.size() + frame.nearWalls.size(), 38u);
    EXPECT_EQ(frame.gridLines.size(), 8u);
    // Four quads per column, stored one after another, as the column check reads them from column
    // * 4.
    EXPECT_EQ(frame.columnQuads.size(), 24u);
    ASSERT_EQ(frame.marks.size(), kMarks.size());
    for (std::size_t i = 0; i < kMarks.size(); ++i)
    {
        EXPECT_EQ(frame.marks[i].name, kMarks[i].name);
        expectProjection(frame.marks[i].base, kMarks[i].position.x, kMarks[i].position.y, 0.0f);
        expectProjection(frame.marks[i].top, kMarks[i].position.x, kMarks[i].position.y, 1.62f);
        // 2.2 is the smallest radius a mark can get, as the check with a tiny focal length
        // confirms.
        EXPECT_GE(frame.marks[i].radius, 2.2f);
    }

    // Spot checks on the grid: the start of the first line and the end of the fourth, then the
    // start of the fifth and the end of the eighth, all on the floor.
    expectProjection(frame.gridLines[0].start, 2.0f, 5.6f, 0.0f);
    expectProjection(frame.gridLines[3].end, 8.0f, 21.8f, 0.0f);
    expectProjection(frame.gridLines[4].start, 0.2f, 8.0f, 0.0f);
    expectProjection(frame.gridLines[7].end, 9.8f, 20.0f, 0.0f);
}

TEST(RoomFrame, OnlyTheBackWallAndTheCutCornerAreNearWalls)
{
    const auto frame = frameFor({});
    // Of the 38 walls only two are put among the near walls; the other 36 are far walls.
    ASSERT_EQ(frame.nearWalls.size(), 2u);
    EXPECT_EQ(frame.farWalls.size(), 36u);

    // The cut corner from (10, 20.6) to (8.9, 22), then the closing back wall
    // from (8.9, 22) to (0, 22); corners low a, low b, high b, high a.
    const auto& corner = frame.nearWalls[0];
    // Corners run low start, low end, high end, high start, with the walls 6.5 high.
    expectProjection(corner.p0, 10.0f, 20.6f, 0.0f);
    expectProjection(corner.p1, 8.9f, 22.0f, 0.0f);
    expectProjection(corner.p2, 8.9f, 22.0f, 6.5f);
    expectProjection(corner.p3, 10.0f, 20.6f, 6.5f);
    const auto& back = frame.nearWalls[1];
    expectProjection(back.p0, 8.9f, 22.0f, 0.0f);
    expectProjection(back.p2, 0.0f, 22.0f, 6.5f);
    // Near walls get shade 0.03 and far walls 0.075.
    for (const auto& wall : frame.nearWalls)
        EXPECT_FLOAT_EQ(wall.shade, 0.03f);

    // The first far wall is the left wall, from (0, 22) to (0, 5.2).
    expectProjection(frame.farWalls[0].p0, 0.0f, 22.0f, 0.0f);
    // p2 is the high corner above the wall's end point, here (0, 5.2) at height 6.5.
    expectProjection(frame.farWalls[0].p2, 0.0f, 5.2f, 6.5f);
    for (const auto& wall : frame.farWalls)
        EXPECT_FLOAT_EQ(wall.shade, 0.075f);
}

TEST(RoomFrame, EveryColumnShowsItsBackAndTheSideTowardTheCamera)
{
    const auto frame = frameFor({});
    ASSERT_EQ(frame.columnQuads.size(), 24u);
    for (std::size_t column = 0; column < kColumns.size(); ++column)
    {
        SCOPED_TRACE(column);
        const auto centre = kColumns[column];
        // Each column is a square 0.84 on a side around its centre, and 5.6 high.
        const float left = centre.x - 0.42f;
        const float right = centre.x + 0.42f;
        const float front = centre.y - 0.42f;
        const float back = centre.y + 0.42f;
        // The column's four quads start at index column * 4.
        const auto* quads = &frame.columnQuads[column * 4];

        // Left-hand columns show their right side, then the back face; the
        // right-hand ones the back face, then their left side.
        const bool onTheLeft = centre.x < 5.0f;
        const auto& rightSide = quads[onTheLeft ? 0 : 1];
        const auto& backFace = quads[onTheLeft ? 1 : 0];
        if (onTheLeft)
        {
            expectProjection(rightSide.p0, right, front, 0.0f);
            expectProjection(rightSide.p2, right, back, 5.6f);
        }
        else
        {
            // For a right-hand column the quad held in rightSide is its left face, running from
            // back to front.
            expectProjection(rightSide.p0, left, back, 0.0f);
            expectProjection(rightSide.p2, left, front, 5.6f);
        }
        expectProjection(backFace.p0, right, back, 0.0f);
        expectProjection(backFace.p1, left, back, 0.0f);
        expectProjection(backFace.p3, right, back, 5.6f);
        // Both vertical faces share shade 0.5.
        EXPECT_FLOAT_EQ(quads[0].shade, 0.5f);
        EXPECT_FLOAT_EQ(quads[1].shade, 0.5f);

        // quads[2] is the top at height 5.6 with shade 0.72; quads[3] is a horizontal quad at
        // height 0.28 with shade 0.62.
        expectProjection(quads[2].p0, left, front, 5.6f);
        expectProjection(quads[2].p2, right, back, 5.6f);
        EXPECT_FLOAT_EQ(quads[2].shade, 0.72f);
        expectProjection(quads[3].p1, right, front, 0.28f);
        expectProjection(quads[3].p3, left, back, 0.28f);
        EXPECT_FLOAT_EQ(quads[3].shade, 0.62f);
    }
}

TEST(RoomFrame, ListenerAndSourceAtTheDefaultPosition)
{
    const auto frame = frameFor({ 5.0f, 11.0f, 0.0f, false });
    // These are canvas values for the default camera with the listener at (5, 11); the shadow is
    // an ellipse, flattened by the view angle.
    expectCanvas(frame.listenerFloor, 188.17f, 247.24f);
    expectCanvas(frame.headCentre, 188.02f, 215.71f);
    EXPECT_NEAR(frame.shadowRadiusX, 7.58f, 0.005f);
    EXPECT_NEAR(frame.shadowRadiusY, 3.18f, 0.005f);
    EXPECT_NEAR(frame.headRadius, 6.86f, 0.005f);
    expectCanvas(frame.sourceTop, 174.22f, 155.50f);
    EXPECT_NEAR(frame.sourceRadius, 5.35f, 0.005f);
    // The source stands on the floor at (5, 3.6).
    expectProjection(frame.sourceBase, 5.0f, 3.6f, 0.0f);

    // Facing the front wall.
    expectProjection(frame.directionEnd, 5.0f, 11.0f - 0.75f, 1.62f);
}

// The source at (5, 3.6) shares x with a listener at (5, 11), so pointing to it gives the same
// line as head angle 0: 0.75 toward smaller y, ending at y 10.25. Angle 90 without point-to-source
// puts the 0.75 toward larger x instead.
TEST(RoomFrame, DirectionLineFollowsTheShownAngle)
{
    // Pointing to the source from (5, 11): straight to the front as well.
    expectProjection(frameFor({ 5.0f, 11.0f, 0.0f, true }).directionEnd, 5.0f, 10.25f, 1.62f);

    // From (3, 11) the line runs toward the source (5, 3.6).
    {
        const auto frame = frameFor({ 3.0f, 11.0f, 0.0f, true });
        // Source minus listener is (5 - 3, 3.6 - 11) = (2, -7.4), length about 7.666, so the end
        // lies near (3.196, 10.276) at head height 1.62.
        const float dx = 2.0f;
        const float dy = -7.4f;
        const float length = std::hypot(dx, dy);
        const auto expected = KW_RoomCamera {}.project(3.0f + 0.75f * dx / length, 11.0f + 0.75f * dy / length, 1.62f);
        expectCanvas(frame.directionEnd, expected.canvas.x, expected.canvas.y, 1e-3f);
    }

    // Head angle 90 without point-to-source: toward larger x.
    expectProjection(frameFor({ 5.0f, 11.0f, 90.0f, false }).directionEnd, 5.75f, 11.0f, 1.62f);
}

TEST(RoomFrame, MarksLightUpInTheShownDirection)
{
    // Facing the front from (5, 11): "R8" at (5.0, 7.1) is straight ahead,
    // "R2" behind, "R6" beside and a little behind.
    const auto frame = frameFor({ 5.0f, 11.0f, 0.0f, false });
    // The name must belong to a mark, since the found iterator is dereferenced as it is.
    const auto brightnessOf = [&](const char* name) {
        const auto found = std::find_if(frame.marks.begin(), frame.marks.end(),
                                        [&](const KW_MarkVal& mark) { return mark.name == name; });
        return found->brightness;
    };
    // Brightness runs from 1 straight ahead down to a floor of 0.4 beside and behind.
    EXPECT_FLOAT_EQ(brightnessOf("R8"), 1.0f);
    EXPECT_FLOAT_EQ(brightnessOf("R2"), 0.4f);
    EXPECT_FLOAT_EQ(brightnessOf("R6"), 0.4f);
    EXPECT_GT(brightnessOf("R13"), 0.4f); // beside, a little ahead

    // Standing on "R5" and facing it makes no difference: it is underfoot.
    const auto onMark = frameFor({ 5.0f, 10.9f, 0.0f, false });
    // Index 4 is "R5" in kMarks order. With the listener standing on it there is no direction to
    // it, so it keeps the 0.4 floor.
    EXPECT_FLOAT_EQ(onMark.marks[4].brightness, 0.4f);
}

TEST(RoomFrame, FloorSpansFromTheMiddleApseToTheBackCorner)
{
    const auto frame = frameFor({});
    // Points are compared by canvas y, so top is the highest point on screen and bottom the
    // lowest.
    const auto [top, bottom] = std::minmax_element(frame.floorPoints.begin(), frame.floorPoints.end(),
                                                   [](auto a, auto b) { return a.y < b.y; });
    // Index 18 is the middle apse's deepest point (5, 1.6), and index 0 is the back corner (0,
    // 22).
    EXPECT_EQ(top - frame.floorPoints.begin(), 18);
    EXPECT_EQ(bottom - frame.floorPoints.begin(), 0);
}

TEST(RoomFrame, RadiiNeverFallBelowTheirFloors)
{
    // A camera with a tiny focal length makes every figure minute.
    KW_RoomCamera distant;
    // A focal length of 1 shrinks every projected size below its floor, so each radius reports its
    // minimum.
    distant.focalLength = 1.0f;
    const auto frame = frameFor({ 5.0f, 21.0f, 0.0f, false }, distant);
    for (const auto& mark : frame.marks)
        EXPECT_FLOAT_EQ(mark.radius, 2.2f);
    EXPECT_FLOAT_EQ(frame.sourceRadius, 2.5f);
    EXPECT_FLOAT_EQ(frame.shadowRadiusX, 3.0f);
    EXPECT_FLOAT_EQ(frame.shadowRadiusY, 1.4f);
    EXPECT_FLOAT_EQ(frame.headRadius, 3.0f);
}

TEST(RoomFrame, RefillingReplacesTheSceneWithoutGrowing)
{
    KW_FrameGeometry frame;
    kw_fillFrameGeometry(frame, {}, { 2.0f, 9.0f, 30.0f, false });
    // Keeping the capacity shows that the second fill reuses the first fill's storage instead of
    // appending to it.
    const auto capacity = frame.farWalls.capacity();
    kw_fillFrameGeometry(frame, {}, { 5.0f, 11.0f, 0.0f, false });
    // The counts and the listener position match a first fill at (5, 11), so nothing from the
    // earlier fill at (2, 9) and 30 degrees remains.
    EXPECT_EQ(frame.floorPoints.size(), 38u);
    EXPECT_EQ(frame.columnQuads.size(), 24u);
    EXPECT_EQ(frame.marks.size(), 13u);
    EXPECT_EQ(frame.farWalls.capacity(), capacity);
    expectCanvas(frame.listenerFloor, 188.17f, 247.24f);
}
