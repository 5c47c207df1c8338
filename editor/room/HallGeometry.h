#pragma once

// The ZAMORVA hall as the room view draws it, and the fixed camera that looks
// at it: the floor outline with its three apses, the columns, the source, the
// projection of hall points onto the view's canvas, the canvas's mapping onto
// the component, and the way back from a mouse position to a floor point.
// Plain maths without any framework type, so that tests need no window.
//
// Hall frame, in metres: x runs across the hall from the left wall (0) to the
// right wall (10); y runs from the front, where the apses are and the source
// stands, to the back wall (22); z is the height above the floor. The camera
// looks from above and behind the back wall toward the front.

#include <array>
#include <optional>
#include <vector>

struct KW_RoomPoint
{
    float x;
    float y;
};

struct KW_Vec3
{
    float x;
    float y;
    float z;
};

// A point of the room view's canvas, in canvas pixels (see kw_canvasToLocal).
struct KW_CanvasPoint
{
    float x;
    float y;
};

namespace kw_hall
{
constexpr float kWallHeight = 6.5f;
constexpr float kColumnHalfSide = 0.42f;
constexpr float kColumnHeight = 5.6f;
constexpr float kColumnPlinthHeight = 0.28f;
constexpr float kMarkHeight = 1.62f; // marks and the listener's head
constexpr float kSourceHeight = 1.1f;
constexpr float kDirectionLength = 0.75f; // the listener's facing line

// The source as drawn; distances and pre-delays are measured from it.
constexpr KW_RoomPoint kSource { 5.0f, 3.6f };

// Where the mouse may place the listener: the parameters' range in hall
// metres (y 7.2 to 22), kept 10 cm off the back wall.
constexpr float kPlaceableMinX = 0.0f;
constexpr float kPlaceableMaxX = 10.0f;
constexpr float kPlaceableMinY = 7.2f;
constexpr float kPlaceableMaxY = 21.9f;
} // namespace kw_hall

// Centres of the six square columns, front pair first.
inline constexpr std::array<KW_RoomPoint, 6> kColumns { {
    { 1.35f, 7.0f },
    { 8.65f, 7.0f },
    { 1.35f, 11.6f },
    { 8.65f, 11.6f },
    { 1.35f, 17.2f },
    { 8.65f, 17.2f },
} };

// A half ellipse of segments + 1 points standing on the wall line wallY,
// running from (centreX - halfWidth, wallY) through (centreX, wallY - depth)
// to (centreX + halfWidth, wallY).
std::vector<KW_RoomPoint> kw_makeApse(float centreX, float halfWidth, float depth, float wallY, int segments);

// The floor outline, 38 points: left wall, the front wall line with its three
// apses, right wall, the cut back corner, back wall. Built once per process.
// The apses' end points repeat their neighbours, which gives wall faces of
// (almost) zero length; they are kept so that the outline stays one list.
const std::vector<KW_RoomPoint>& kw_getRoomOutline();

// A hall point seen through the camera: its canvas point and the depth along
// the camera's forward axis that the projection divided by.
struct KW_Projection
{
    KW_CanvasPoint canvas;
    float depth;
};

// The fixed camera of the room view. The three axes are pairwise
// perpendicular; `right` lies in the floor plane, 6 degrees off the x axis;
// `forward` points 31.87 degrees below the horizontal toward the front and
// meets the floor at (5.2354, 11.2606), which lands on `screenCentre`.
struct KW_RoomCamera
{
    KW_Vec3 position { 2.226943f, 39.883873f, 17.894173f };
    KW_Vec3 forward { 0.08876993f, -0.84458935f, -0.52800447f };
    KW_Vec3 right { 0.9945219f, 0.10452848f, 0.0f };
    KW_Vec3 up { 0.05519151f, -0.52511203f, 0.8492416f };
    float focalLength = 760.0f;
    KW_CanvasPoint screenCentre { 194.0f, 250.0f };

    // Points nearer than this along `forward` (or behind the camera) are
    // projected at this depth rather than dropped.
    static constexpr float kNearestDepth = 0.6f;

    KW_Projection project(float x, float y, float z) const noexcept;

    // Casts the canvas point through the camera onto the floor. Empty when
    // the ray does not descend steeply enough to meet the floor ahead.
    std::optional<KW_RoomPoint> floorPointAt(KW_CanvasPoint canvas) const noexcept;
};

// The canvas is 388 x 408 pixels starting at canvas y = 34, stretched over the
// whole component of size w x h. Line widths and radii scale with w / 388.
namespace kw_canvas
{
constexpr float kWidth = 388.0f;
constexpr float kHeight = 408.0f;
constexpr float kTop = 34.0f;
} // namespace kw_canvas

KW_CanvasPoint kw_canvasToLocal(KW_CanvasPoint canvas, float width, float height) noexcept;
KW_CanvasPoint kw_localToCanvas(KW_CanvasPoint local, float width, float height) noexcept;
float kw_canvasScale(float width) noexcept;

// A floor point that the mouse reached, clamped to where the listener may
// stand and rounded to centimetres.
KW_RoomPoint kw_placeableListenerPoint(KW_RoomPoint floor) noexcept;

// The listener in the parameters' frame ("xpos" 0.8 to 9.3, "ypos" 0 to 12)
// and in hall metres (x 0 to 10, y 22 down to 7.2: larger "ypos" is nearer
// the front).
float kw_hallXFromXpos(float xpos) noexcept;
float kw_hallYFromYpos(float ypos) noexcept;
float kw_xposFromHallX(float x) noexcept;
float kw_yposFromHallY(float y) noexcept;

// The direction in which the listener's head is drawn, in degrees: 0 faces
// the front of the hall (smaller y), positive turns toward larger x. With
// point-to-source the head angle is an offset from facing the drawn source.
float kw_shownHeadAngle(float headAngle, bool pointToSource, KW_RoomPoint listener) noexcept;
float kw_headRadians(float degrees) noexcept;

// How strongly a mark is lit for a listener facing the floor direction
// (sine, -cosine) of the shown angle: 1.0 straight ahead, 0.4 beside, behind
// or under the listener.
float kw_markBrightness(KW_RoomPoint mark, KW_RoomPoint listener, float sine, float cosine) noexcept;

// The side test of a vertical face from a to b: true when the camera stands
// on the face's visible side.
bool kw_faceTowardCamera(KW_RoomPoint a, KW_RoomPoint b, const KW_RoomCamera& camera) noexcept;
