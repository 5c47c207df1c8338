#include <gtest/gtest.h>
#include "engine/HV_ZMreverb.h"

TEST(EngineSmoke, Constructs)
{
    auto* e = new HV_ZMreverb();
    delete e;
    SUCCEED();
}
