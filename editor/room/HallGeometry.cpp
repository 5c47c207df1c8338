/*
 * Geometry of the hall view. It holds the fixed floor outline in metres and a pinhole camera that
 * projects room points onto the canvas and casts canvas points back onto the floor (z = 0). It
 * also converts between canvas and component coordinates, and between hall metres and the
 * xpos/ypos values. The remaining helpers compute the listener's shown heading, the brightness of
 * marks, and which side of an edge the camera is on. The outline is built once and shared.
 */
#include "editor/room/HallGeometry.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegreesPerRadian = 180.0f / kPi;
constexpr float kRadiansPerDegree = kPi / 180.0f;

float dot(KW_Vec3 a, KW_Vec3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }

void append(std::vector<KW_RoomPoint>& outline, const std::vector<KW_RoomPoint>& points)
{
    outline.insert(outline.end(), points.begin(), points.end());
}

// Runs from (0, 22) down the left wall to the front wall at y = 5.2, along three apses (small,
// large, small) that bulge toward smaller y, up the right wall to 20.6 and across a chamfer to
// (8.9, 22). The reserve of 38 is the exact point count: 5 single points plus 8 + 15 + 8 apse
// points.
std::vector<KW_RoomPoint> buildRoomOutline()
{
    constexpr float frontWallY = 5.2f;
    std::vector<KW_RoomPoint> outline;
    outline.reserve(38);
    outline.push_back({ 0.0f, 22.0f });
    outline.push_back({ 0.0f, frontWallY });
    append(outline, kw_makeApse(1.45f, 1.45f, 0.9f, frontWallY, 7));
    outline.push_back({ 3.4f, frontWallY });
    append(outline, kw_makeApse(5.0f, 1.6f, 3.6f, frontWallY, 14));
    outline.push_back({ 7.1f, frontWallY });
    append(outline, kw_makeApse(8.55f, 1.45f, 0.9f, frontWallY, 7));
    outline.push_back({ 10.0f, frontWallY });
    outline.push_back({ 10.0f, 20.6f });
    outline.push_back({ 8.9f, 22.0f });
    return outline;
}

float roundToCentimetres(float metres) noexcept { return std::round(metres * 100.0f) / 100.0f; }
} // namespace

// A half ellipse from (centreX − halfWidth, wallY) to (centreX + halfWidth, wallY) in segments + 1
// points, deepest at centreX. For example, centre 5, half width 1.6, depth 3.6 and wall 5.2 give
// the ends 3.4 and 6.6 and the midpoint (5, 1.6).
std::vector<KW_RoomPoint> kw_makeApse(float centreX, float halfWidth, float depth, float wallY, int segments)
{
    std::vector<KW_RoomPoint> points;
    points.reserve(static_cast<std::size_t>(segments) + 1);
    for (int i = 0; i <= segments; ++i)
    {
        const float t = (static_cast<float>(i) / static_cast<float>(segments)) * kPi;
        points.push_back({ centreX - halfWidth * std::cos(t), wallY - depth * std::sin(t) });
    }
    return points;
}

const std::vector<KW_RoomPoint>& kw_getRoomOutline()
{
    // A function-local static is built on the first call, and its initialisation is thread-safe in
    // C++11 and later.
    static const std::vector<KW_RoomPoint> outline = buildRoomOutline();
    return outline;
}

KW_Projection KW_RoomCamera::project(float x, float y, float z) const noexcept
{
    const KW_Vec3 d { x - position.x, y - position.y, z - position.z };
    const float along = dot(d, forward);
    // Points at or behind the camera are projected as if just in front of it, which avoids
    // dividing by zero and flipping the image.
    const float depth = along > kNearestDepth ? along : kNearestDepth;
    const float u = focalLength * dot(d, right) / depth;
    const float v = focalLength * dot(d, up) / depth;
    // The screen y grows downward, so the up component is subtracted.
    return { { screenCentre.x + u, screenCentre.y - v }, depth };
}

std::optional<KW_RoomPoint> KW_RoomCamera::floorPointAt(KW_CanvasPoint canvas) const noexcept
{
    const float a = (canvas.x - screenCentre.x) / focalLength;
    const float b = (screenCentre.y - canvas.y) / focalLength;
    // The inverse of project: the ray runs forward plus the canvas offsets along right and up,
    // each scaled by the focal length.
    KW_Vec3 ray { forward.x + a * right.x + b * up.x, forward.y + a * right.y + b * up.y,
                  forward.z + a * right.z + b * up.z };
    const float length = std::sqrt(dot(ray, ray));
    constexpr float kShortestRay = 1.0e-9f;
    const bool normalise = length >= kShortestRay;

    // A ray that hardly descends meets the floor far away, or never.
    if (normalise)
        ray.z /= length;
    if (!(ray.z < -0.01f))
        return std::nullopt;
    if (normalise)
    {
        ray.x /= length;
        ray.y /= length;
    }
    // The distance along the ray down to the floor plane. With ray.z negative and the camera above
    // the floor, t is positive.
    const float t = -position.z / ray.z;
    return KW_RoomPoint { position.x + t * ray.x, position.y + t * ray.y };
}

KW_CanvasPoint kw_canvasToLocal(KW_CanvasPoint canvas, float width, float height) noexcept
{
    return { canvas.x * width / kw_canvas::kWidth, (canvas.y - kw_canvas::kTop) * height / kw_canvas::kHeight };
}

KW_CanvasPoint kw_localToCanvas(KW_CanvasPoint local, float width, float height) noexcept
{
    return { (local.x / width) * kw_canvas::kWidth, (local.y / height) * kw_canvas::kHeight + kw_canvas::kTop };
}

float kw_canvasScale(float width) noexcept { return width / kw_canvas::kWidth; }

// The point is clamped to the placeable range and rounded to centimetres, so 3.14159 becomes 3.14.
KW_RoomPoint kw_placeableListenerPoint(KW_RoomPoint floor) noexcept
{
    using namespace kw_hall;
    return { roundToCentimetres(std::clamp(floor.x, kPlaceableMinX, kPlaceableMaxX)),
             roundToCentimetres(std::clamp(floor.y, kPlaceableMinY, kPlaceableMaxY)) };
}

// The four conversions pair up as inverses. xpos 0.8 gives x 0; ypos 0 gives y 22, and ypos 12
// gives y 7.2, which kw_yposFromHallY maps back to 12.
float kw_hallXFromXpos(float xpos) noexcept { return (xpos - 0.8f) / 0.85f; }

float kw_hallYFromYpos(float ypos) noexcept { return (-14.8f * ypos) / 12.0f + 22.0f; }

float kw_xposFromHallX(float x) noexcept { return x * 0.85f + 0.8f; }

float kw_yposFromHallY(float y) noexcept { return (22.0f - y) * 12.0f / 14.8f; }

float kw_shownHeadAngle(float headAngle, bool pointToSource, KW_RoomPoint listener) noexcept
{
    if (!pointToSource)
        return headAngle;
    // The bearing is zero when the source lies straight ahead toward smaller y; converted to
    // degrees, it is added to the head angle.
    const float bearing = std::atan2(kw_hall::kSource.x - listener.x, listener.y - kw_hall::kSource.y);
    return headAngle + bearing * kDegreesPerRadian;
}

float kw_headRadians(float degrees) noexcept { return degrees * kRadiansPerDegree; }

float kw_markBrightness(KW_RoomPoint mark, KW_RoomPoint listener, float sine, float cosine) noexcept
{
    const float dx = mark.x - listener.x;
    const float dy = mark.y - listener.y;
    const float distance = std::max(std::sqrt(dx * dx + dy * dy), 1.0e-6f);
    // The cosine between the heading (sine, −cosine) and the direction to the mark, clamped at
    // zero for marks behind the listener. Brightness therefore runs from 0.4 to 1.0. The distance
    // floor avoids dividing by zero for a mark on the listener.
    const float facing = std::max((dx * sine - dy * cosine) / distance, 0.0f);
    return 0.4f + 0.6f * facing;
}

bool kw_faceTowardCamera(KW_RoomPoint a, KW_RoomPoint b, const KW_RoomCamera& camera) noexcept
{
    // The sign of the 2D cross product: positive when the camera lies to the right of the edge
    // from a to b. A camera exactly on the edge's line gives false.
    const float cross = (camera.position.x - a.x) * (b.y - a.y) - (camera.position.y - a.y) * (b.x - a.x);
    return cross > 0.0f;
}
