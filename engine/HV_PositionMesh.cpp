/*
 * Finds the mesh triangle that best holds a floor point and its barycentric weights. Two weights
 * come from each triangle's corners and inverse determinant, and the third makes them sum to one.
 * The triangle with the largest smallest weight wins, otherwise the nearest reference position.
 */
#include "engine/HV_PositionMesh.h"

#include "engine/HV_HallGeometry.h"
#include "engine/HV_ModalTables.h"

#include <algorithm>
#include <iterator>

using namespace hv_modalTables;

HV_MeshWeights hv_meshWeights(float x, float y)
{
    float best = -1e18f;
    int chosen = -1;
    float bestL1 = 0.0f, bestL2 = 0.0f, bestL3 = 0.0f;
    for (int t = 0; t < static_cast<int>(std::size(hv_TRI)); ++t)
    {
        const float l1 = hv_triInvDet[t]
                         * ((hv_triBx[t] - x) * (hv_triCy[t] - y) - (hv_triCx[t] - x) * (hv_triBy[t] - y));
        const float l2 = hv_triInvDet[t]
                         * ((hv_triCx[t] - x) * (hv_triAy[t] - y) - (hv_triAx[t] - x) * (hv_triCy[t] - y));
        const float l3 = 1.0f - l1 - l2;
        const float m = std::min(l3, std::min(l1, l2));
        // The strict comparison keeps the earlier triangle on a tie, as on a shared edge.
        if (m > best)
        {
            best = m;
            chosen = t;
            bestL1 = l1;
            bestL2 = l2;
            bestL3 = l3;
        }
    }
    // Stays -1 only when no minimum beat the start, as when a NaN coordinate makes every
    // comparison false.
    if (chosen >= 0)
        return { bestL1, bestL2, bestL3, hv_TRI[chosen][0], hv_TRI[chosen][1], hv_TRI[chosen][2] };

    float bestD2 = 1e18f;
    int nearest = 1;
    for (int p = 1; p <= hv_hall::kReferencePositions; ++p)
    {
        const float dx = x - hv_hall::reference(p).x;
        const float dy = y - hv_hall::reference(p).y;
        const float d2 = dx * dx + dy * dy;
        if (d2 < bestD2)
        {
            bestD2 = d2;
            nearest = p;
        }
    }
    return { 1.0f, 0.0f, 0.0f, nearest, nearest, nearest };
}
