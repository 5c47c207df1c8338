/*
 * Compiles the generated tables once, in their own namespace, and binds the public references of
 * hv_modalTables to them, so every file reads the same arrays at the header's sizes.
 */
#include "engine/HV_ModalTables.h"

namespace hv_modalGenerated
{
#include "hv_modal_tables.inc"
} // namespace hv_modalGenerated

namespace hv_modalTables
{
// Each reference binds only to an array of exactly the declared type and extent, so a table of
// another size fails to compile here.
const double (&hv_fCommon)[kTableModes] = hv_modalGenerated::hv_fCommon;
const double (&hv_cCommon)[kTableModes] = hv_modalGenerated::hv_cCommon;
const float (&hv_aPosL)[kTablePositions][kTableModes] = hv_modalGenerated::hv_aPosL;
const float (&hv_bPosL)[kTablePositions][kTableModes] = hv_modalGenerated::hv_bPosL;
const float (&hv_H)[kTablePositions][kFilterTaps] = hv_modalGenerated::hv_H;
const int (&hv_TRI)[kTriangles][3] = hv_modalGenerated::hv_TRI;
const float (&hv_triAx)[kTriangles] = hv_modalGenerated::hv_triAx;
const float (&hv_triAy)[kTriangles] = hv_modalGenerated::hv_triAy;
const float (&hv_triBx)[kTriangles] = hv_modalGenerated::hv_triBx;
const float (&hv_triBy)[kTriangles] = hv_modalGenerated::hv_triBy;
const float (&hv_triCx)[kTriangles] = hv_modalGenerated::hv_triCx;
const float (&hv_triCy)[kTriangles] = hv_modalGenerated::hv_triCy;
const float (&hv_triInvDet)[kTriangles] = hv_modalGenerated::hv_triInvDet;
} // namespace hv_modalTables
