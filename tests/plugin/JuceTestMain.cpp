// GoogleTest entry point for tests that run framework code: sets up the
// framework's message handling headless, turns the framework's assertion
// messages into test failures, and points the per-user data folder at a
// temporary folder so that no test touches the real home.

#include "FrameworkAssertions.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include <unistd.h>

namespace
{
std::atomic<std::size_t> messageCount { 0 };
std::atomic<int> expectedAssertionScopes { 0 };

class AssertionFailingLogger : public juce::Logger
{
    void logMessage(const juce::String& message) override
    {
        ++messageCount;
        if (message.contains("JUCE Assertion failure") && expectedAssertionScopes.load() == 0)
            ADD_FAILURE() << message;
    }
};
} // namespace

namespace zm_test
{
std::size_t loggedMessages() { return messageCount.load(); }

FrameworkAssertionsExpected::FrameworkAssertionsExpected() { ++expectedAssertionScopes; }
FrameworkAssertionsExpected::~FrameworkAssertionsExpected() { --expectedAssertionScopes; }
} // namespace zm_test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // Each process works in a scratch folder of its own (test processes run
    // side by side under ctest -j): its temporary files, since a name found
    // free in a shared folder may be taken by another process before it is
    // written, and its home.
    const auto scratch = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getNonexistentChildFile("zm_test_" + juce::String(::getpid()), "", false);
    scratch.createDirectory();
    ::setenv("TMPDIR", scratch.getFullPathName().toRawUTF8(), 1);

    // The framework's per-user application-data folder on Linux is
    // ~/.config, with "~" taken from HOME: a scratch HOME keeps every
    // processor's data-folder work away from the real one.
    const auto home = scratch.getChildFile("home");
    home.getChildFile(".config").createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        AssertionFailingLogger logger;
        juce::Logger::setCurrentLogger(&logger);
        result = RUN_ALL_TESTS();
        juce::Logger::setCurrentLogger(nullptr);
    }
    scratch.deleteRecursively();
    return result;
}
