// The hall's reference positions and the triangle mesh over them, in the
// engine's listener frame (metres), plus the mapping into the drawn hall.
#pragma once

#include "engine/HV_HallGeometry.h"

#include <array>

namespace tablegen
{

constexpr int kPositions = hv_hall::kReferencePositions;
constexpr int kTriangles = 17;

struct Point2
{
    double x, y;
};

// Reference positions 1..13 (index 0..12), the engine's.
extern const std::array<std::array<float, 2>, kPositions> kReferencePositions;
// Triangles 1..17: the position numbers (1..13) of vertices A, B, C, counter-clockwise.
extern const std::array<std::array<int, 3>, kTriangles> kTriangleVertices;
// The boundary of the covered area, counter-clockwise, as position numbers
// (the engine's walk).
extern const std::array<int, 7> kBoundaryPositions;

// The drawn hall uses its own frame: x across from the left wall (0..10 m), y
// along from the front (apses, source) to the back wall at 22 m.
Point2 engineToHall(Point2 engine);

} // namespace tablegen
