// The triangle mesh over the 13 reference positions, and the weights by
// which it places a point among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/HV_PositionMesh.h"
#include "hv_modal_tables.inc"

namespace
{

constexpr std::array<std::array<float, 2>, 13> kPositions = { {
    { 3.77136f, 4.768445f },
    { 5.290236f, 4.981984f },
    { 6.896939f, 5.112862f },
    { 3.717975f, 8.818783f },
    { 5.254073f, 8.904887f },
    { 6.79017f, 8.992713f },
    { 3.542323f, 11.78249f },
    { 5.07842f, 11.87203f },
    { 6.614518f, 11.95986f },
    { 8.989269f, 1.84435f },
    { 1.809908f, 1.291562f },
    { 0.8662074f, 7.968074f },
    { 9.536891f, 8.284937f },
} };

constexpr std::array<std::array<int, 3>, 17> kTriangles = { {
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

// Covered area, counter-clockwise.
constexpr std::array<int, 7> kBoundary = { 9, 8, 7, 12, 11, 10, 13 };

double determinant(int t)
{
    return (double(hv_triBx[t]) - hv_triAx[t]) * (double(hv_triCy[t]) - hv_triAy[t])
           - (double(hv_triCx[t]) - hv_triAx[t]) * (double(hv_triBy[t]) - hv_triAy[t]);
}

double boundaryArea()
{
    double twice = 0.0;
    for (std::size_t i = 0; i < kBoundary.size(); ++i)
    {
        const auto& p = kPositions[kBoundary[i] - 1];
        const auto& q = kPositions[kBoundary[(i + 1) % kBoundary.size()] - 1];
        twice += double(p[0]) * q[1] - double(q[0]) * p[1];
    }
    return 0.5 * twice;
}

bool insideBoundary(double x, double y)
{
    bool inside = false;
    for (std::size_t i = 0; i < kBoundary.size(); ++i)
    {
        const auto& a = kPositions[kBoundary[i] - 1];
        const auto& b = kPositions[kBoundary[(i + 1) % kBoundary.size()] - 1];
        if ((a[1] > y) != (b[1] > y) && x < a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]))
            inside = !inside;
    }
    return inside;
}

// A grid of points over the covered area, about 15,000 of them.
std::vector<std::pair<double, double>> gridOverTheCoveredArea()
{
    std::vector<std::pair<double, double>> points;
    for (double x = 0.8; x <= 9.6; x += 0.0731)
        for (double y = 1.2; y <= 12.0; y += 0.0677)
            if (insideBoundary(x, y))
                points.emplace_back(x, y);
    return points;
}

// The smallest barycentric weight of (x, y) in triangle t, from the
// positions' own coordinates: 0 or more inside, the more negative the
// farther outside.
double smallestWeightIn(int t, double x, double y)
{
    const auto& a = kPositions[kTriangles[t][0] - 1];
    const auto& b = kPositions[kTriangles[t][1] - 1];
    const auto& c = kPositions[kTriangles[t][2] - 1];
    const double det = (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(c[0]) - a[0]) * (double(b[1]) - a[1]);
    const double l1 = ((b[0] - x) * (c[1] - y) - (c[0] - x) * (b[1] - y)) / det;
    const double l2 = ((c[0] - x) * (a[1] - y) - (a[0] - x) * (c[1] - y)) / det;
    return std::min({ l1, l2, 1.0 - l1 - l2 });
}

// What the weights of a point say: the point they rebuild from the
// reference positions, their sum, and the smallest of them.
struct Rebuilt
{
    double x = 0.0, y = 0.0, sum = 0.0, smallest = 0.0;
};

Rebuilt rebuild(const HV_MeshWeights& m)
{
    const double w[3] = { m.w0, m.w1, m.w2 };
    const int at[3] = { m.i0, m.i1, m.i2 };
    Rebuilt r;
    r.smallest = std::min({ w[0], w[1], w[2] });
    for (int v = 0; v < 3; ++v)
    {
        r.x += w[v] * kPositions[at[v] - 1][0];
        r.y += w[v] * kPositions[at[v] - 1][1];
        r.sum += w[v];
    }
    return r;
}

// The mesh triangle whose positions the weights name, in its order; -1 when
// they name none.
int triangleOf(const HV_MeshWeights& m)
{
    const auto t = std::find(kTriangles.begin(), kTriangles.end(), std::array<int, 3> { m.i0, m.i1, m.i2 });
    return t == kTriangles.end() ? -1 : static_cast<int>(t - kTriangles.begin());
}

TEST(MeshTables, TrianglesNameTheReferencePositionsAndTheirCoordinates)
{
    for (int t = 0; t < 17; ++t)
    {
        SCOPED_TRACE(t + 1);
        for (int v = 0; v < 3; ++v)
            EXPECT_EQ(hv_TRI[t][v], kTriangles[t][v]);
        const auto& a = kPositions[kTriangles[t][0] - 1];
        const auto& b = kPositions[kTriangles[t][1] - 1];
        const auto& c = kPositions[kTriangles[t][2] - 1];
        EXPECT_EQ(hv_triAx[t], a[0]);
        EXPECT_EQ(hv_triAy[t], a[1]);
        EXPECT_EQ(hv_triBx[t], b[0]);
        EXPECT_EQ(hv_triBy[t], b[1]);
        EXPECT_EQ(hv_triCx[t], c[0]);
        EXPECT_EQ(hv_triCy[t], c[1]);
    }
}

TEST(MeshTables, InverseDeterminantInvertsACounterClockwiseDeterminant)
{
    int smallest = 0, largest = 0;
    for (int t = 0; t < 17; ++t)
    {
        SCOPED_TRACE(t + 1);
        // The engine multiplies in float: the product must be 1 within float rounding.
        const float det = (hv_triBx[t] - hv_triAx[t]) * (hv_triCy[t] - hv_triAy[t])
                          - (hv_triCx[t] - hv_triAx[t]) * (hv_triBy[t] - hv_triAy[t]);
        EXPECT_GT(det, 0.0f);
        EXPECT_NEAR(hv_triInvDet[t] * det, 1.0f, 4e-6f);
        EXPECT_NEAR(hv_triInvDet[t] * determinant(t), 1.0, 1e-7);
        if (hv_triInvDet[t] < hv_triInvDet[smallest])
            smallest = t;
        if (hv_triInvDet[t] > hv_triInvDet[largest])
            largest = t;
    }
    EXPECT_EQ(smallest, 10);
    EXPECT_EQ(largest, 5);
    EXPECT_NEAR(hv_triInvDet[10], 0.04069841f, 1e-7f);
    EXPECT_NEAR(hv_triInvDet[5], 0.2189014f, 1e-6f);
}

TEST(MeshTables, TriangleAreasSumToTheBoundaryPolygon)
{
    double sum = 0.0;
    for (int t = 0; t < 17; ++t)
        sum += 0.5 / hv_triInvDet[t];
    EXPECT_NEAR(boundaryArea(), 74.08, 0.005);
    EXPECT_NEAR(sum, boundaryArea(), 1e-4);
}

TEST(MeshTables, EveryPointOfTheCoveredAreaLiesInExactlyOneTriangle)
{
    int tested = 0;
    for (const auto& [x, y] : gridOverTheCoveredArea())
    {
        int holders = 0;
        bool onEdge = false;
        for (int t = 0; t < 17; ++t)
        {
            const double l1 = ((hv_triBx[t] - x) * (hv_triCy[t] - y) - (hv_triCx[t] - x) * (hv_triBy[t] - y))
                              * hv_triInvDet[t];
            const double l2 = ((hv_triCx[t] - x) * (hv_triAy[t] - y) - (hv_triAx[t] - x) * (hv_triCy[t] - y))
                              * hv_triInvDet[t];
            const double m = std::fmin(std::fmin(l1, l2), 1.0 - l1 - l2);
            if (std::fabs(m) < 1e-6)
                onEdge = true;
            if (m > 0.0)
                ++holders;
        }
        if (onEdge)
            continue;
        ++tested;
        EXPECT_EQ(holders, 1) << "at " << x << ", " << y;
    }
    EXPECT_GT(tested, 1000);
}

// Each reference position is its own field: weight 1 on itself and 0 on the
// other two positions of a triangle that holds it. (Which of those
// triangles is a matter of rounding, in float, where their edges meet.)
TEST(PositionMesh, EachReferencePositionWeighsOneOnItself)
{
    for (int p = 1; p <= 13; ++p)
    {
        SCOPED_TRACE(p);
        const auto m = hv_meshWeights(kPositions[p - 1][0], kPositions[p - 1][1]);
        ASSERT_GE(triangleOf(m), 0);
        const float weights[3] = { m.w0, m.w1, m.w2 };
        const int at[3] = { m.i0, m.i1, m.i2 };
        ASSERT_EQ(std::count(at, at + 3, p), 1);
        for (int v = 0; v < 3; ++v)
            EXPECT_NEAR(weights[v], at[v] == p ? 1.0f : 0.0f, 1e-6f) << "on position " << at[v];
    }
}

// Inside the covered area the weights are a point's barycentric weights in
// a triangle that holds it: none below 0, summing to 1, and rebuilding the
// point from the reference positions.
TEST(PositionMesh, WeightsRebuildThePointInsideTheCoveredArea)
{
    const auto points = gridOverTheCoveredArea();
    for (const auto& [gridX, gridY] : points)
    {
        const float x = static_cast<float>(gridX), y = static_cast<float>(gridY);
        const auto m = hv_meshWeights(x, y);
        const Rebuilt r = rebuild(m);
        ASSERT_GE(triangleOf(m), 0) << "at " << x << ", " << y;
        ASSERT_GE(r.smallest, -1e-6) << "at " << x << ", " << y;
        ASSERT_NEAR(r.sum, 1.0, 1e-6) << "at " << x << ", " << y;
        ASSERT_NEAR(r.x, x, 2e-5) << "at " << x << ", " << y;
        ASSERT_NEAR(r.y, y, 2e-5) << "at " << x << ", " << y;
    }
    EXPECT_GT(points.size(), 10000u);
}

// Outside it, the point lies outside every triangle; it gets the one it lies
// least outside of, whose weights extrapolate: still summing to 1 and
// rebuilding the point, one or two of them negative. (The engine and the
// decay read-out clamp a point onto the area before they ask.)
TEST(PositionMesh, OutsideTheAreaTheTriangleLeastOutsideExtrapolates)
{
    int tested = 0;
    for (float x = -3.0f; x <= 13.0f; x += 0.113f)
        for (float y = -3.0f; y <= 16.0f; y += 0.127f)
        {
            double leastOutside = -1e300;
            for (int t = 0; t < 17; ++t)
                leastOutside = std::max(leastOutside, smallestWeightIn(t, x, y));
            if (insideBoundary(x, y) || leastOutside > -1e-4)
                continue;
            ++tested;
            const auto m = hv_meshWeights(x, y);
            const Rebuilt r = rebuild(m);
            const int chosen = triangleOf(m);
            ASSERT_GE(chosen, 0) << "at " << x << ", " << y;
            ASSERT_NEAR(smallestWeightIn(chosen, x, y), leastOutside, 1e-5) << "at " << x << ", " << y;
            ASSERT_NEAR(r.smallest, leastOutside, 1e-5) << "at " << x << ", " << y;
            ASSERT_NEAR(r.sum, 1.0, 1e-5) << "at " << x << ", " << y;
            ASSERT_NEAR(r.x, x, 1e-4) << "at " << x << ", " << y;
            ASSERT_NEAR(r.y, y, 1e-4) << "at " << x << ", " << y;
        }
    EXPECT_GT(tested, 10000);
}

} // namespace
