#pragma once

// The hall's modal and mesh tables (generated into hv_modal_tables.inc) as
// the engine, the reverberation-time prediction and the mesh search read
// them: compiled once, in HV_ModalTables.cpp. Per mode (ascending frequency)
// its frequency in Hz and decay rate in 1/s; per reference position (rows
// from 0) each mode's two output components and the position filter's taps;
// the mesh's triangles as reference positions numbered from 1, with their
// corners and the inverses of their determinants.

#include "engine/HV_HallGeometry.h"

namespace hv_modalTables
{
constexpr int kTableModes = 5000;
constexpr int kTablePositions = hv_hall::kReferencePositions;
constexpr int kFilterTaps = 256;
constexpr int kTriangles = 17;

extern const double (&hv_fCommon)[kTableModes];
extern const double (&hv_cCommon)[kTableModes];
extern const float (&hv_aPosL)[kTablePositions][kTableModes];
extern const float (&hv_bPosL)[kTablePositions][kTableModes];
extern const float (&hv_H)[kTablePositions][kFilterTaps];
extern const int (&hv_TRI)[kTriangles][3];
extern const float (&hv_triAx)[kTriangles];
extern const float (&hv_triAy)[kTriangles];
extern const float (&hv_triBx)[kTriangles];
extern const float (&hv_triBy)[kTriangles];
extern const float (&hv_triCx)[kTriangles];
extern const float (&hv_triCy)[kTriangles];
extern const float (&hv_triInvDet)[kTriangles];
} // namespace hv_modalTables
