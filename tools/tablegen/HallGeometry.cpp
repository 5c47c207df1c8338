#include "HallGeometry.h"

namespace tablegen {

const std::array<std::array<float, 2>, kPositions> kReferencePositions = {{
    {3.77136f, 4.768445f}, {5.290236f, 4.981984f}, {6.896939f, 5.112862f},
    {3.717975f, 8.818783f}, {5.254073f, 8.904887f}, {6.79017f, 8.992713f},
    {3.542323f, 11.78249f}, {5.07842f, 11.87203f}, {6.614518f, 11.95986f},
    {8.989269f, 1.84435f}, {1.809908f, 1.291562f}, {0.8662074f, 7.968074f},
    {9.536891f, 8.284937f},
}};

const std::array<std::array<int, 3>, kTriangles> kTriangleVertices = {{
    {1, 2, 4}, {2, 3, 5}, {4, 2, 5}, {5, 3, 6}, {4, 5, 8}, {7, 4, 8},
    {5, 6, 9}, {8, 5, 9}, {3, 2, 10}, {2, 1, 11}, {10, 2, 11}, {1, 4, 12},
    {11, 1, 12}, {4, 7, 12}, {6, 3, 13}, {3, 10, 13}, {9, 6, 13},
}};

const std::array<int, 7> kBoundaryPositions = {9, 8, 7, 12, 11, 10, 13};

Point2 engineToHall(Point2 engine)
{
    return {(engine.x - 0.8) / 0.85, 22.0 - 14.8 * engine.y / 12.0};
}

} // namespace tablegen
