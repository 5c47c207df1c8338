// The hall's outline, the camera's projection, the canvas mapping and the
// way from a mouse position back to the floor: plain maths, no window.

#include "editor/room/HallGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A tolerance of 0 demands exact equality, which is used for the outline's fixed corners; computed
// apse points get a small tolerance.
void expectPoint(KW_RoomPoint actual, float x, float y, float tolerance)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

// A plain dot product, used to check that the camera axes are unit length and perpendicular to
// each other.
float dot(KW_Vec3 a, KW_Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
} // namespace

TEST(HallOutline, HasThirtyEightPointsWithTheApsesInPlace)
{
    const auto& outline = kw_getRoomOutline();
    ASSERT_EQ(outline.size(), 38u);
    // Equal addresses show that each call returns the same object.
    EXPECT_EQ(&outline, &kw_getRoomOutline()) << "built once and shared";

    // The outline starts at the back-left corner (0, 22), runs up the left wall to y 5.2, then
    // goes left to right along the front wall through three apses, down the right wall to (10,
    // 20.6), and ends at the cut corner (8.9, 22).
    expectPoint(outline[0], 0.0f, 22.0f, 0.0f);
    expectPoint(outline[1], 0.0f, 5.2f, 0.0f);
    // Index 1 is the exact wall corner and index 2 the first apse's computed start; the two agree
    // within 1e-6.
    expectPoint(outline[2], 0.0f, 5.2f, 1e-6f);
    expectPoint(outline[9], 2.9f, 5.2f, 1e-6f);
    expectPoint(outline[10], 3.4f, 5.2f, 0.0f);
    expectPoint(outline[11], 3.4f, 5.2f, 1e-6f);
    // The first and third apses take 8 points each (indices 2 to 9 and 27 to 34) and the middle
    // one takes 15 (11 to 25), with plain wall points at 10 and 26 between them.
    expectPoint(outline[18], 5.0f, 1.6f, 1e-6f); // the middle apse's deepest point
    expectPoint(outline[25], 6.6f, 5.2f, 1e-6f);
    expectPoint(outline[26], 7.1f, 5.2f, 0.0f);
    expectPoint(outline[27], 7.1f, 5.2f, 1e-6f);
    expectPoint(outline[34], 10.0f, 5.2f, 1e-6f);
    expectPoint(outline[35], 10.0f, 5.2f, 0.0f);
    expectPoint(outline[36], 10.0f, 20.6f, 0.0f);
    expectPoint(outline[37], 8.9f, 22.0f, 0.0f);

    // The interior points of the first apse are symmetric about x = 1.45 and reach down to y
    // 4.3226.
    const KW_RoomPoint firstApse[] = { { 0.1436f, 4.8095f }, { 0.5459f, 4.4964f }, { 1.1273f, 4.3226f },
                                       { 1.7727f, 4.3226f }, { 2.3541f, 4.4964f }, { 2.7564f, 4.8095f } };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i + 3);
        expectPoint(outline[static_cast<std::size_t>(i + 3)], firstApse[i].x, firstApse[i].y, 0.5e-4f);
    }
}

TEST(HallOutline, ApseIsAHalfEllipseOnItsWallLine)
{
    // The arguments, as the checks below use them: centre x 5, half-width 1.6, depth 3.6, wall
    // line y 5.2 and 14 segments. That gives 15 points, with index 7 at the deepest.
    const auto apse = kw_makeApse(5.0f, 1.6f, 3.6f, 5.2f, 14);
    ASSERT_EQ(apse.size(), 15u);
    expectPoint(apse.front(), 3.4f, 5.2f, 1e-6f);
    expectPoint(apse[7], 5.0f, 1.6f, 1e-6f);
    expectPoint(apse.back(), 6.6f, 5.2f, 1e-6f);
    for (const auto& p : apse)
    {
        // Dividing by the half-width and the depth puts every point on the unit circle; for
        // example, the deepest point (5, 1.6) gives 0 + 1.
        const float ex = (p.x - 5.0f) / 1.6f;
        const float ey = (5.2f - p.y) / 3.6f;
        EXPECT_NEAR(ex * ex + ey * ey, 1.0f, 1e-5f);
        // No point lies behind the wall line, because the apse only bulges toward smaller y.
        EXPECT_LE(p.y, 5.2f + 1e-6f);
    }
}

TEST(HallCamera, AxesArePerpendicularAndUpIsForwardCrossRight)
{
    const KW_RoomCamera camera;
    EXPECT_NEAR(dot(camera.forward, camera.right), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(camera.forward, camera.up), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(camera.right, camera.up), 0.0f, 1e-6f);
    for (const auto& axis : { camera.forward, camera.right, camera.up })
        EXPECT_NEAR(dot(axis, axis), 1.0f, 1e-6f);

    const auto& f = camera.forward;
    const auto& r = camera.right;
    // These are the components of forward × right, which must equal up.
    EXPECT_NEAR(f.y * r.z - f.z * r.y, camera.up.x, 1e-6f);
    EXPECT_NEAR(f.z * r.x - f.x * r.z, camera.up.y, 1e-6f);
    EXPECT_NEAR(f.x * r.y - f.y * r.x, camera.up.z, 1e-6f);
}

TEST(HallCamera, ForwardLineMeetsTheFloorAtTheScreenCentre)
{
    const KW_RoomCamera camera;
    // This is the floor point under the camera's forward line, and it lands on the screen centre
    // (194, 250) in canvas pixels.
    const auto p = camera.project(5.2354f, 11.2606f, 0.0f);
    EXPECT_NEAR(p.canvas.x, 194.0f, 0.01f);
    EXPECT_NEAR(p.canvas.y, 250.0f, 0.01f);

    const auto local = kw_canvasToLocal(p.canvas, 408.0f, 429.0f);
    // At 408 x 429 the canvas scale is 408 / 388. y first loses the 34-pixel offset, so 250
    // becomes 216, and then 216 * 429 / 408 ≈ 227.12.
    EXPECT_NEAR(local.x, 194.0f * 408.0f / 388.0f, 0.02f);
    EXPECT_NEAR(local.y, 216.0f * 429.0f / 408.0f, 0.02f);
}

TEST(HallCamera, PointsNearOrBehindTheCameraAreProjectedAtTheNearestDepth)
{
    const KW_RoomCamera camera;
    const auto& c = camera.position;
    // On the camera, just in front of it, and behind it (offset sideways so
    // that the projection is not degenerate).
    for (const float along : { 0.0f, 0.3f, -5.0f })
    {
        SCOPED_TRACE(along);
        // The point is moved one metre along right so that x is not degenerate. The clamped depth
        // divides that metre, which puts canvas x focalLength / 0.6 right of the centre for each
        // of the three distances.
        const float x = c.x + along * camera.forward.x + camera.right.x;
        const float y = c.y + along * camera.forward.y + camera.right.y;
        const float z = c.z + along * camera.forward.z;
        const auto p = camera.project(x, y, z);
        EXPECT_FLOAT_EQ(p.depth, KW_RoomCamera::kNearestDepth);
        EXPECT_NEAR(p.canvas.x, camera.screenCentre.x + camera.focalLength / 0.6f, 0.05f);
        EXPECT_TRUE(std::isfinite(p.canvas.y));
    }
}

TEST(CanvasMapping, StretchesTheCanvasOverTheComponentBothWays)
{
    // At the canvas's own size the mapping is a shift of 34 pixels upward.
    const auto shifted = kw_canvasToLocal({ 120.5f, 300.25f }, 388.0f, 408.0f);
    EXPECT_FLOAT_EQ(shifted.x, 120.5f);
    EXPECT_FLOAT_EQ(shifted.y, 266.25f);

    // All three sizes share the canvas's 388:408 aspect, so the single scale w / 388 fits both
    // axes.
    for (const auto& size :
         { std::pair { 388.0f, 408.0f }, std::pair { 408.0f, 429.0f }, std::pair { 612.0f, 643.5f } })
    {
        const auto [w, h] = size;
        EXPECT_FLOAT_EQ(kw_canvasScale(w), w / 388.0f);
        for (const auto canvas :
             { KW_CanvasPoint { 0.0f, 34.0f }, KW_CanvasPoint { 388.0f, 442.0f }, KW_CanvasPoint { 194.0f, 250.0f } })
        {
            // The top-left corner, bottom-right corner and centre of the canvas all survive a
            // round trip to local coordinates and back.
            const auto back = kw_localToCanvas(kw_canvasToLocal(canvas, w, h), w, h);
            EXPECT_NEAR(back.x, canvas.x, 1e-4f);
            EXPECT_NEAR(back.y, canvas.y, 1e-4f);
        }
    }
    const auto corner = kw_canvasToLocal({ 388.0f, 442.0f }, 408.0f, 429.0f);
    EXPECT_FLOAT_EQ(corner.x, 408.0f);
    EXPECT_FLOAT_EQ(corner.y, 429.0f);
}

TEST(FloorPicking, TheScreenCentreMeetsTheFloorUnderTheForwardLine)
{
    const KW_RoomCamera camera;
    // This is the view's centre at 408 x 429, which maps back to the canvas screen centre.
    const auto canvas = kw_localToCanvas({ 204.0f, 227.12f }, 408.0f, 429.0f);
    EXPECT_NEAR(canvas.x, 194.0f, 1e-3f);
    EXPECT_NEAR(canvas.y, 250.0f, 0.005f);

    const auto floor = camera.floorPointAt(canvas);
    ASSERT_TRUE(floor.has_value());
    expectPoint(*floor, 5.2354f, 11.2606f, 1e-3f);
    // Placing rounds to whole centimetres: 5.2354 becomes 5.24 and 11.2606 becomes 11.26.
    expectPoint(kw_placeableListenerPoint(*floor), 5.24f, 11.26f, 1e-6f);
}

TEST(FloorPicking, ProjectionAndPickingAreInverse)
{
    const KW_RoomCamera camera;
    // The points are the back-left corner, a point on the right wall, the source's spot and an
    // inside point; picking recovers each within 2 mm.
    for (const auto point : { KW_RoomPoint { 0.0f, 22.0f }, KW_RoomPoint { 10.0f, 7.2f }, KW_RoomPoint { 5.0f, 3.6f },
                              KW_RoomPoint { 3.3f, 15.7f } })
    {
        const auto floor = camera.floorPointAt(camera.project(point.x, point.y, 0.0f).canvas);
        ASSERT_TRUE(floor.has_value());
        expectPoint(*floor, point.x, point.y, 2e-3f);
    }
}

TEST(FloorPicking, OnlyRaysFarAboveTheViewMissTheFloor)
{
    const KW_RoomCamera camera;
    // The view's corners, edge midpoints and centre all hit the floor.
    const float w = 408.0f;
    const float h = 429.0f;
    // Every point of the view meets the floor.
    for (const float x : { 0.0f, 204.0f, 408.0f })
        for (const float y : { 0.0f, 214.5f, 429.0f })
            EXPECT_TRUE(camera.floorPointAt(kw_localToCanvas({ x, y }, w, h)).has_value()) << x << ", " << y;

    // Straight up from the view's horizontal centre the ray flattens out
    // about 259 pixels above the top edge.
    EXPECT_TRUE(camera.floorPointAt(kw_localToCanvas({ 204.0f, -255.0f }, w, h)).has_value());
    // Above the view the rays flatten toward the horizon: -255 still hits, while -263 and anything
    // higher miss and return no value.
    EXPECT_FALSE(camera.floorPointAt(kw_localToCanvas({ 204.0f, -263.0f }, w, h)).has_value());
    EXPECT_FALSE(camera.floorPointAt(kw_localToCanvas({ 204.0f, -5000.0f }, w, h)).has_value());
}

TEST(FloorPicking, PlacesTheListenerInsideTheHallOnWholeCentimetres)
{
    struct Case
    {
        KW_RoomPoint floor;
        KW_RoomPoint placed;
    };
    // x is clamped to 0..10 and y to 7.2..21.9, then both are rounded to 0.01. The 21.9 limit
    // keeps the listener 0.1 off the back wall at y 22.
    const Case cases[] = {
        { { -3.0f, 40.0f }, { 0.0f, 21.9f } }, // behind and left of the hall
        { { 14.0f, -2.0f }, { 10.0f, 7.2f } }, // in front and right of it
        { { 5.2354f, 11.2606f }, { 5.24f, 11.26f } },
        { { 2.345f, 9.995f }, { 2.35f, 10.0f } }, // halves round away from zero
        { { 7.0f, 21.95f }, { 7.0f, 21.9f } },    // kept off the back wall
    };
    for (const auto& c : cases)
        expectPoint(kw_placeableListenerPoint(c.floor), c.placed.x, c.placed.y, 1e-6f);
}

TEST(ListenerFrames, ParametersAndHallMetresConvertBothWays)
{
    // The maps are linear: hallX = (xpos - 0.8) * 10 / 8.5 and hallY = 22 - ypos * 14.8 / 12. For
    // example, xpos 5 gives 4.2 * 10 / 8.5 ≈ 4.941, and ypos 11 gives 22 - 13.567 ≈ 8.433.
    EXPECT_FLOAT_EQ(kw_hallXFromXpos(0.8f), 0.0f);
    EXPECT_NEAR(kw_hallXFromXpos(9.3f), 10.0f, 1e-5f);
    EXPECT_FLOAT_EQ(kw_hallYFromYpos(0.0f), 22.0f);
    EXPECT_NEAR(kw_hallYFromYpos(12.0f), 7.2f, 1e-5f);
    EXPECT_NEAR(kw_hallXFromXpos(5.0f), 4.9411764f, 1e-5f);
    EXPECT_NEAR(kw_hallYFromYpos(11.0f), 8.4333333f, 1e-5f);

    // The inverses are xpos = 0.8 + 0.85 * hallX, so 5.24 gives 5.254, and ypos = (22 - hallY) *
    // 12 / 14.8, so 11.26 gives 8.7081 and 21.9 gives 0.0811.
    EXPECT_NEAR(kw_xposFromHallX(5.24f), 5.254f, 1e-5f);
    EXPECT_NEAR(kw_yposFromHallY(11.26f), 8.708108f, 1e-5f);
    EXPECT_NEAR(kw_yposFromHallY(21.9f), 0.0810814f, 1e-5f);
    EXPECT_FLOAT_EQ(kw_xposFromHallX(0.0f), 0.8f);
    EXPECT_FLOAT_EQ(kw_yposFromHallY(7.2f), 12.0f);
}

TEST(ShownHeadAngle, FollowsTheHeadOrTurnsTowardTheSource)
{
    struct Case
    {
        float headAngle;
        bool pointToSource;
        KW_RoomPoint listener;
        float shown;
    };
    // Without point-to-source the head angle passes through unchanged. With it, the angle is added
    // to the bearing toward the source (5, 3.6): from (3, 11), atan(2 / 7.4) ≈ 15.12 degrees plus
    // 10 gives 25.12.
    const Case cases[] = {
        { 0.0f, false, { 3.0f, 11.0f }, 0.0f }, { -47.5f, false, { 3.0f, 11.0f }, -47.5f },
        { 0.0f, true, { 5.0f, 11.0f }, 0.0f },  { 10.0f, true, { 3.0f, 11.0f }, 25.12f },
        { 0.0f, true, { 9.0f, 3.6f }, -90.0f }, // source straight to the left
        { 0.0f, true, { 5.0f, 1.0f }, 180.0f }, // source behind
    };
    for (const auto& c : cases)
        EXPECT_NEAR(kw_shownHeadAngle(c.headAngle, c.pointToSource, c.listener), c.shown, 0.005f)
            << c.headAngle << " " << c.pointToSource << " (" << c.listener.x << ", " << c.listener.y << ")";
}

TEST(MarkBrightness, IsFullStraightAheadAndDimBesideBehindOrUnderfoot)
{
    // The facing is given as the sine and cosine of its angle: angle 0 faces smaller y, and sine 1
    // faces larger x.
    const KW_RoomPoint listener { 5.0f, 11.0f };
    const float sine = 0.0f; // facing the front (toward smaller y)
    const float cosine = 1.0f;
    // The cases fit 0.4 + 0.6 times the cosine of the angle to the mark, cut off at 0.4. That
    // gives 1 straight ahead, 0.4 beside or behind, and also 0.4 for a mark at the listener's own
    // spot.
    EXPECT_FLOAT_EQ(kw_markBrightness({ 5.0f, 7.1f }, listener, sine, cosine), 1.0f);
    EXPECT_FLOAT_EQ(kw_markBrightness({ 9.4f, 11.0f }, listener, sine, cosine), 0.4f);
    EXPECT_FLOAT_EQ(kw_markBrightness({ 5.0f, 14.9f }, listener, sine, cosine), 0.4f);
    EXPECT_FLOAT_EQ(kw_markBrightness(listener, listener, sine, cosine), 0.4f);
    // Half-way round: 45 degrees off the facing direction.
    EXPECT_NEAR(kw_markBrightness({ 7.0f, 9.0f }, listener, sine, cosine), 0.4f + 0.6f * std::sqrt(0.5f), 1e-6f);
    // Turned toward larger x, a mark on that side is straight ahead.
    EXPECT_FLOAT_EQ(kw_markBrightness({ 9.4f, 11.0f }, listener, 1.0f, 0.0f), 1.0f);
}
