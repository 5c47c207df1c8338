#pragma once

// The test entry point turns every assertion the framework logs into a test
// failure. A test that plays a misbehaving host on purpose (a parameter set
// to NaN, which the framework's own range checks assert on in debug builds)
// holds one of these while it does, and the assertions it provokes pass.

namespace zm_test
{
class FrameworkAssertionsExpected
{
public:
    FrameworkAssertionsExpected();
    ~FrameworkAssertionsExpected();
    FrameworkAssertionsExpected(const FrameworkAssertionsExpected&) = delete;
    FrameworkAssertionsExpected& operator=(const FrameworkAssertionsExpected&) = delete;
};
} // namespace zm_test
