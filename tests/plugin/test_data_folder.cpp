// The per-user data folder, the first filling of its preset folder, and the
// factory presets shipped with the plug-in.

#include "ProcessorTestSupport.h"
#include "plugin/ZMConstants.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

using namespace zm_test;

namespace
{
const juce::String kDataFolderTail { "/Application Support/Halvane/ZM Spatial Reverb" };

// A preset-like file whose name holds bytes that are not UTF-8 (an overlong
// null), made through the system's own call: the framework's strings cannot
// hold such a name. Returns the file's path.
std::string makeNotUtf8PresetFile(const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString() + "/A\xC0\x80" + std::string(200, 'B') + ".hvpreset";
    std::ofstream(path) << "x";
    return path;
}

class DataFolderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Below the test's own home, which no other test process shares.
        root = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                   .getNonexistentChildFile("zm_data_folder", "", false);
        userData = root.getChildFile("user");
        factory = root.getChildFile("factory");
        userData.createDirectory();
        factory.createDirectory();
        factory.getChildFile("Warm Stage.hvpreset").replaceWithText("<a/>");
        factory.getChildFile("Far Back.hvpreset").replaceWithText("<b/>");
    }
    void TearDown() override { root.deleteRecursively(); }

    juce::File presetFolder() const { return juce::File(userData.getFullPathName() + kDataFolderTail + "/Presets"); }

    juce::File root, userData, factory;
};
} // namespace

TEST_F(DataFolderTest, IsTheFolderAbovePresetsWithoutATrailingSlash)
{
    const auto path = ZMSpatialReverbAudioProcessor::setUpDataFolder(userData, factory);
    EXPECT_EQ(path, userData.getFullPathName() + kDataFolderTail);
    EXPECT_TRUE(presetFolder().isDirectory());
}

// Factory presets are copied only while the user has no preset of their own.
TEST_F(DataFolderTest, SeedsFactoryPresetsOnlyIntoAFolderWithoutUserPresets)
{
    struct Case
    {
        const char* what;
        std::function<void(const juce::File&)> prepareFolder;
        bool seeded;
    };
    const Case cases[] = {
        { "no preset folder", [](const juce::File&) {}, true },
        { "empty preset folder", [](const juce::File& f) { f.createDirectory(); }, true },
        { "only a file named .hvpreset", [](const juce::File& f) { f.getChildFile(".hvpreset").replaceWithText("x"); },
          true },
        { "only other extensions", [](const juce::File& f) { f.getChildFile("notes.txt").replaceWithText("x"); },
          true },
        // The preset bar lists only the exact extension, so such a file is no preset.
        { "only another letter case", [](const juce::File& f) { f.getChildFile("Loud.HVPRESET").replaceWithText("x"); },
          true },
        { "only a subfolder named like a preset",
          [](const juce::File& f) { f.getChildFile("Hall.hvpreset").createDirectory(); }, true },
        // Bytes that are not UTF-8 (an overlong null) in a name of preset length.
        { "only a name that is not UTF-8", [](const juce::File& f) { makeNotUtf8PresetFile(f); }, true },
        { "a one-letter preset", [](const juce::File& f) { f.getChildFile("a.hvpreset").replaceWithText("x"); },
          false },
        // The bar's own listing decides: what it does not offer is no user preset.
        { "only Default and its look-alikes",
          [](const juce::File& f) {
              for (const auto* name : { "Default", "DEFAULT", " default",
                                        "\xef\xbc\xa4"
                                        "efault" })
                  f.getChildFile(juce::String::fromUTF8(name) + ".hvpreset").replaceWithText("x");
          },
          true },
        { "only a link whose file is gone",
          [](const juce::File& f) {
              f.getChildFile("gone.txt").createSymbolicLink(f.getChildFile("Shared.hvpreset"), true);
          },
          true },
        { "only names a stored state cannot carry",
          [](const juce::File& f) {
              for (const juce::juce_wchar c : { 0x01, 0x1b, 0xfffe, 0xffff })
                  f.getChildFile("Hall" + juce::String::charToString(c) + ".hvpreset").replaceWithText("x");
          },
          true },
        { "only a link to a file",
          [](const juce::File& f) {
              f.getChildFile("shared.txt").replaceWithText("x");
              f.getChildFile("shared.txt").createSymbolicLink(f.getChildFile("Shared.hvpreset"), true);
          },
          false },
        { "Default beside a preset",
          [](const juce::File& f) {
              f.getChildFile("Default.hvpreset").replaceWithText("x");
              f.getChildFile("Hall.hvpreset").replaceWithText("x");
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        userData.deleteRecursively();
        userData.createDirectory();
        if (juce::String(c.what) != "no preset folder")
            presetFolder().createDirectory();
        c.prepareFolder(presetFolder());

        ZMSpatialReverbAudioProcessor::setUpDataFolder(userData, factory);
        EXPECT_EQ(presetFolder().getChildFile("Warm Stage.hvpreset").existsAsFile(), c.seeded);
        EXPECT_EQ(presetFolder().getChildFile("Far Back.hvpreset").existsAsFile(), c.seeded);
    }
}

TEST_F(DataFolderTest, WithoutAFactoryFolderThePresetFolderStaysEmpty)
{
    factory.deleteRecursively();
    const auto path = ZMSpatialReverbAudioProcessor::setUpDataFolder(userData, factory);
    EXPECT_EQ(path, userData.getFullPathName() + kDataFolderTail);
    EXPECT_TRUE(presetFolder().isDirectory());
    EXPECT_EQ(presetFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// One factory file that cannot be copied (here: the preset folder holds a
// subfolder of its name) costs only itself; the others are still copied.
TEST_F(DataFolderTest, OneFactoryFileThatCannotBeCopiedCostsOnlyItself)
{
    factory.getChildFile("Balcony.hvpreset").replaceWithText("<c/>");
    for (const char* blocked : { "Far Back.hvpreset", "Warm Stage.hvpreset", "Balcony.hvpreset" })
    {
        SCOPED_TRACE(blocked);
        root.getChildFile("user").deleteRecursively();
        presetFolder().getChildFile(blocked).createDirectory();
        ZMSpatialReverbAudioProcessor::setUpDataFolder(userData, factory);
        for (const auto& file : factory.findChildFiles(juce::File::findFiles, false))
        {
            if (file.getFileName() != blocked)
            {
                EXPECT_TRUE(presetFolder().getChildFile(file.getFileName()).existsAsFile())
                    << file.getFileName() << " was not copied";
            }
        }
    }
}

// Deleting every user preset brings the factory set back next time.
TEST_F(DataFolderTest, FactoryPresetsComeBackAfterTheUserDeletedAll)
{
    ZMSpatialReverbAudioProcessor::setUpDataFolder(userData, factory);
    for (const auto& file : presetFolder().findChildFiles(juce::File::findFiles, false, "*.hvpreset"))
        file.deleteFile();
    ZMSpatialReverbAudioProcessor::setUpDataFolder(userData, factory);
    EXPECT_TRUE(presetFolder().getChildFile("Warm Stage.hvpreset").existsAsFile());
}

// The processor works below the framework's per-user folder, which the test
// main points at a temporary folder.
TEST(DataFolder, ProcessorUsesThePerUserApplicationDataFolder)
{
    auto processor = makeProcessor();
    const auto base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    EXPECT_EQ(processor->dataFolder, base.getFullPathName() + kDataFolderTail);
    EXPECT_TRUE(
        processor->dataFolder.startsWith(juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName()))
        << "tests must not work in the real home";
    EXPECT_TRUE(juce::File(processor->dataFolder + "/Presets").isDirectory());
}

// A preset folder holding a name that is not UTF-8 must not harm the
// processor's start, nor give names that misstate their own length.
TEST(DataFolder, ProcessorStartsBesideAFileNameThatIsNotUtf8)
{
    const juce::File presets(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getFullPathName()
                             + kDataFolderTail + "/Presets");
    presets.createDirectory();
    const auto path = makeNotUtf8PresetFile(presets);
    ASSERT_TRUE(std::ifstream(path).good());

    auto processor = makeProcessor();
    EXPECT_TRUE(juce::File(processor->dataFolder + "/Presets").isDirectory());
    for (const auto& file : presets.findChildFiles(juce::File::findFiles, false))
        EXPECT_EQ(file.getFileName().getNumBytesAsUTF8(), file.getFileName().toStdString().size());
    std::remove(path.c_str());
}

// Every shipped preset is the state tree without the two state properties,
// byte for byte as the framework writes it, with all eight parameters inside
// their ranges.
TEST(FactoryPresets, AreStateTreesAsTheFrameworkWritesThem)
{
    const juce::File folder(ZM_FACTORY_PRESETS_SOURCE);
    const auto files = folder.findChildFiles(juce::File::findFiles, false, "*.hvpreset");
    ASSERT_GE(files.size(), 3);
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.getFileName());
        const auto xml = juce::parseXML(file);
        ASSERT_NE(xml, nullptr);
        EXPECT_TRUE(xml->hasTagName(statevts.toString()));
        EXPECT_EQ(xml->getNumChildElements(), 8);

        auto processor = makeProcessor();
        processor->apvts.replaceState(juce::ValueTree::fromXml(*xml));
        for (auto* param : xml->getChildIterator())
        {
            auto* parameter = processor->apvts.getParameter(param->getStringAttribute("id"));
            ASSERT_NE(parameter, nullptr) << param->getStringAttribute("id");
            const auto range = parameter->getNormalisableRange();
            const float value = static_cast<float>(param->getDoubleAttribute("value"));
            EXPECT_TRUE(value >= range.start && value <= range.end) << value;
            EXPECT_NEAR(parameterValue(*processor, parameter->getParameterID()), value, 1e-5f);
        }

        auto state = processor->apvts.copyState();
        state.removeProperty(kProp_EditorScaleID, nullptr);
        state.removeProperty(kProp_CurrentPresetNameID, nullptr);
        EXPECT_EQ(state.createXml()->toString(), file.loadFileAsString());
    }
}
