#pragma once

// Head-related treatment of the engine: the per-mode ear matrices of the
// reverberant field (HV_ModalHrtf) and the designed filter pair of the
// direct sound (HV_DirectHrtf).

#include "engine/HV_DirectHrtf.h"
#include "engine/HV_ModalHrtf.h"
