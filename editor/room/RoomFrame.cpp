/*
 * Builds one frame of the room view: every hall point it draws, projected through the camera into
 * canvas pixels. kw_fillFrameGeometry clears the frame, derives the listener's facing once as a
 * sine and cosine, and hands these to the fillers. Floor, walls, columns and grid use the camera
 * alone, so they are the same for any listener. Figure sizes are focalLength × size / depth, with
 * a minimum in canvas pixels.
 */
#include "editor/room/RoomFrame.h"

#include "plugin/ZMConstants.h"

namespace
{
// Shades are fill alphas; the near walls are drawn over the figures and get the smallest.
constexpr float kFarWallShade = 0.075f;
constexpr float kNearWallShade = 0.03f;
constexpr float kColumnSideShade = 0.5f;
constexpr float kColumnTopShade = 0.72f;
constexpr float kColumnPlinthShade = 0.62f;

// Sizes of the drawn figures in metres seen at their depth, with floors in
// canvas pixels so that nothing shrinks to a dot.
constexpr float kMarkCrossSize = 0.18f;
// A mark cross at depth 20 gets 760 × 0.18 / 20 = 6.84 pixels; beyond a depth of about 62 it would
// fall below 2.2 and take this floor.
constexpr float kMarkCrossFloor = 2.2f;
constexpr float kSourceRingSize = 0.28f;
constexpr float kSourceRingFloor = 2.5f;
constexpr float kShadowSize = 0.34f;
constexpr float kShadowFloorX = 3.0f;
// The shadow's vertical radius is the horizontal one times this factor, with its own floor.
constexpr float kShadowFlattening = 0.42f;
constexpr float kShadowFloorY = 1.4f;
constexpr float kHeadSize = 0.3f;
constexpr float kHeadFloor = 3.0f;

juce::Point<float> toPoint(KW_CanvasPoint p) noexcept { return { p.x, p.y }; }

// A NaN value also returns the floor, because the comparison fails.
float atLeast(float value, float floor) noexcept { return value >= floor ? value : floor; }

// Binds the camera for the hall parts and drops the depth, which only the figure sizes need.
struct Projector
{
    const KW_RoomCamera& camera;

    juce::Point<float> operator()(KW_RoomPoint p, float z) const noexcept
    {
        return toPoint(camera.project(p.x, p.y, z).canvas);
    }

    // A vertical face from a to b between the floor and the height.
    KW_Quad face(KW_RoomPoint a, KW_RoomPoint b, float height, float shade) const noexcept
    {
        // Corner order matches KW_Quad: both floor points first, then b and a at the top.
        return { (*this)(a, 0.0f), (*this)(b, 0.0f), (*this)(b, height), (*this)(a, height), shade };
    }
};

void fillFloorAndWalls(KW_FrameGeometry& frame, const Projector& project)
{
    const auto& outline = kw_getRoomOutline();
    // Reserving after a clear keeps the capacity, so only the first fill allocates.
    frame.floorPoints.reserve(outline.size());
    for (const auto& point : outline)
        frame.floorPoints.push_back(project(point, 0.0f));

    // i runs up to outline.size() so that the last face closes the outline: with 38 points, the
    // last face joins point 37 to point 0.
    for (std::size_t i = 1; i <= outline.size(); ++i)
    {
        const auto a = outline[i - 1];
        const auto b = outline[i % outline.size()];
        // Faces whose visible side turns to the camera go above the figures; the rest go below
        // them.
        if (kw_faceTowardCamera(a, b, project.camera))
            frame.nearWalls.push_back(project.face(a, b, kw_hall::kWallHeight, kNearWallShade));
        else
            frame.farWalls.push_back(project.face(a, b, kw_hall::kWallHeight, kFarWallShade));
    }
}

void fillColumns(KW_FrameGeometry& frame, const Projector& project)
{
    using namespace kw_hall;
    for (const auto& centre : kColumns)
    {
        // The corners go round the square in order, so consecutive pairs are its four sides.
        const std::array<KW_RoomPoint, 4> corners { {
            { centre.x - kColumnHalfSide, centre.y - kColumnHalfSide },
            { centre.x + kColumnHalfSide, centre.y - kColumnHalfSide },
            { centre.x + kColumnHalfSide, centre.y + kColumnHalfSide },
            { centre.x - kColumnHalfSide, centre.y + kColumnHalfSide },
        } };
        for (std::size_t i = 0; i < corners.size(); ++i)
        {
            const auto a = corners[i];
            const auto b = corners[(i + 1) % corners.size()];
            if (kw_faceTowardCamera(a, b, project.camera))
                frame.columnQuads.push_back(project.face(a, b, kColumnHeight, kColumnSideShade));
        }
        const auto square = [&](float z, float shade) {
            return KW_ColumnQuad { project(corners[0], z), project(corners[1], z), project(corners[2], z),
                                   project(corners[3], z), shade };
        };
        // The top and plinth squares come after the sides, so they are drawn over them.
        frame.columnQuads.push_back(square(kColumnHeight, kColumnTopShade));
        frame.columnQuads.push_back(square(kColumnPlinthHeight, kColumnPlinthShade));
    }
}

void fillGrid(KW_FrameGeometry& frame, const Projector& project)
{
    // Four lines at x = 2, 4, 6 and 8 from y 5.6 to 21.8, and four at y = 8, 12, 16 and 20 from x
    // 0.2 to 9.8, all at floor height.
    for (const float x : { 2.0f, 4.0f, 6.0f, 8.0f })
        frame.gridLines.push_back({ project({ x, 5.6f }, 0.0f), project({ x, 21.8f }, 0.0f) });
    for (const float y : { 8.0f, 12.0f, 16.0f, 20.0f })
        frame.gridLines.push_back({ project({ 0.2f, y }, 0.0f), project({ 9.8f, y }, 0.0f) });
}

void fillMarks(KW_FrameGeometry& frame, const KW_RoomCamera& camera, KW_RoomPoint listener, float sine, float cosine)
{
    frame.marks.reserve(kMarks.size());
    for (const auto& mark : kMarks)
    {
        const KW_RoomPoint position { mark.position.x, mark.position.y };
        const auto base = camera.project(position.x, position.y, 0.0f);
        const auto top = camera.project(position.x, position.y, kw_hall::kMarkHeight);
        // The cross's radius comes from the depth of its top, where the cross is drawn.
        frame.marks.push_back({ mark.name, toPoint(base.canvas), toPoint(top.canvas),
                                atLeast(camera.focalLength * kMarkCrossSize / top.depth, kMarkCrossFloor),
                                kw_markBrightness(position, listener, sine, cosine) });
    }
}

void fillSource(KW_FrameGeometry& frame, const KW_RoomCamera& camera)
{
    const auto source = kw_hall::kSource;
    const auto top = camera.project(source.x, source.y, kw_hall::kSourceHeight);
    frame.sourceBase = toPoint(camera.project(source.x, source.y, 0.0f).canvas);
    frame.sourceTop = toPoint(top.canvas);
    frame.sourceRadius = atLeast(camera.focalLength * kSourceRingSize / top.depth, kSourceRingFloor);
}

void fillListener(KW_FrameGeometry& frame, const KW_RoomCamera& camera, KW_RoomPoint listener, float sine, float cosine)
{
    using namespace kw_hall;
    const auto floor = camera.project(listener.x, listener.y, 0.0f);
    const auto head = camera.project(listener.x, listener.y, kMarkHeight);
    // The line ends kDirectionLength along (sine, −cosine) at head height: angle 0 ends 0.75 m
    // toward smaller y, 90 degrees 0.75 m toward larger x.
    const auto end = camera.project(listener.x + kDirectionLength * sine, listener.y - kDirectionLength * cosine,
                                    kMarkHeight);
    frame.listenerFloor = toPoint(floor.canvas);
    frame.headCentre = toPoint(head.canvas);
    frame.directionEnd = toPoint(end.canvas);

    // At a floor depth of 20, 760 × 0.34 / 20 gives 12.92 pixels across and 0.42 × 12.92 = 5.43
    // pixels tall.
    const float shadow = camera.focalLength * kShadowSize / floor.depth;
    frame.shadowRadiusX = atLeast(shadow, kShadowFloorX);
    frame.shadowRadiusY = atLeast(kShadowFlattening * shadow, kShadowFloorY);
    frame.headRadius = atLeast(camera.focalLength * kHeadSize / head.depth, kHeadFloor);
}
} // namespace

void kw_fillFrameGeometry(KW_FrameGeometry& frame, const KW_RoomCamera& camera, const KW_ListenerView& listener)
{
    frame.floorPoints.clear();
    frame.farWalls.clear();
    frame.nearWalls.clear();
    frame.gridLines.clear();
    frame.columnQuads.clear();
    frame.marks.clear();

    // Computed once, so the marks' brightness and the facing line use the same shown angle.
    const float angle = kw_shownHeadAngle(listener.headAngle, listener.pointToSource, { listener.x, listener.y });
    const float radians = kw_headRadians(angle);
    const float sine = std::sin(radians);
    const float cosine = std::cos(radians);

    const Projector project { camera };
    fillFloorAndWalls(frame, project);
    fillColumns(frame, project);
    fillGrid(frame, project);
    fillMarks(frame, camera, { listener.x, listener.y }, sine, cosine);
    fillSource(frame, camera);
    fillListener(frame, camera, { listener.x, listener.y }, sine, cosine);
}
