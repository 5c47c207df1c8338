#pragma once

// Where a floor point lies among the reference positions of the measured
// field: the mesh triangle that holds it best and its barycentric weights
// there, which mix the three positions' tables into the listener's.

struct HV_MeshWeights
{
    float w0, w1, w2;
    int i0, i1, i2; // reference positions, numbered from 1
};

// The triangle whose smallest weight is largest: the one that holds (x, y),
// the first in table order on a shared edge, and outside the mesh the one
// it lies least outside of. A non-finite point gets the nearest reference
// position alone.
HV_MeshWeights hv_meshWeights(float x, float y);
