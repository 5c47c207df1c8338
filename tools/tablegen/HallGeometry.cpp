/*
 * Builds the tablegen copies of the engine's hall geometry: the reference positions and the
 * boundary walk are expanded from hv_hall at compile time through index sequences, while the
 * seventeen mesh triangles are listed here by their 1-based position numbers.
 */
#include "HallGeometry.h"

#include <utility>

namespace tablegen
{

namespace
{
// One {x, y} pair per index 0..kPositions-1, in the engine's order.
template <std::size_t... I>
constexpr std::array<std::array<float, 2>, kPositions> referencePositions(std::index_sequence<I...>)
{
    return { { { hv_hall::kReference[I].x, hv_hall::kReference[I].y }... } };
}

template <std::size_t... I>
constexpr std::array<int, hv_hall::kBoundaryLength> boundaryPositions(std::index_sequence<I...>)
{
    return { hv_hall::kBoundary[I]... };
}
} // namespace

const std::array<std::array<float, 2>, kPositions> kReferencePositions = referencePositions(
    std::make_index_sequence<kPositions>());

const std::array<std::array<int, 3>, kTriangles> kTriangleVertices = { {
    { 1, 2, 4 },
    { 2, 3, 5 },
    { 4, 2, 5 },
    { 5, 3, 6 },
    { 4, 5, 8 },
    { 7, 4, 8 },
    { 5, 6, 9 },
    { 8, 5, 9 },
    { 3, 2, 10 },
    { 2, 1, 11 },
    { 10, 2, 11 },
    { 1, 4, 12 },
    { 11, 1, 12 },
    { 4, 7, 12 },
    { 6, 3, 13 },
    { 3, 10, 13 },
    { 9, 6, 13 },
} };

const std::array<int, 7> kBoundaryPositions = boundaryPositions(std::make_index_sequence<hv_hall::kBoundaryLength>());

// Example: engine (0.8, 0) maps to hall (0, 22), the left wall at the back; engine y = 12 maps to
// hall y = 7.2.
Point2 engineToHall(Point2 engine) { return { (engine.x - 0.8) / 0.85, 22.0 - 14.8 * engine.y / 12.0 }; }

} // namespace tablegen
