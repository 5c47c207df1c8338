// Preset files without a window: names, listing, the exact file format,
// writes that never damage an earlier file, and reading files of any origin.

#include "PresetTestSupport.h"
#include "plugin/ProcessorTestSupport.h"
#include "editor/presets/KW_PresetFiles.h"
#include "plugin/ZMConstants.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>

using namespace zm_test;

namespace
{
// The exact text expected for the values applySettings sets: an XML declaration, a blank line,
// CRLF line ends, and one PARAM per parameter listed alphabetically by id. The scale and the
// selection name do not appear.
const char* const kPresetOfTheSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                         "\r\n"
                                         "<APVTSZMSpatialReverbpluginin>\r\n"
                                         "  <PARAM id=\"bass\" value=\"4.0\"/>\r\n"
                                         "  <PARAM id=\"damping\" value=\"1.5\"/>\r\n"
                                         "  <PARAM id=\"dry\" value=\"0.5\"/>\r\n"
                                         "  <PARAM id=\"gain\" value=\"1.25\"/>\r\n"
                                         "  <PARAM id=\"headangle\" value=\"-90.0\"/>\r\n"
                                         "  <PARAM id=\"pointtosource\" value=\"1.0\"/>\r\n"
                                         "  <PARAM id=\"xpos\" value=\"6.5\"/>\r\n"
                                         "  <PARAM id=\"ypos\" value=\"2.75\"/>\r\n"
                                         "</APVTSZMSpatialReverbpluginin>\r\n";

// Values that floats hold exactly, so the expected text does not depend on
// how many digits a number is written with.
void applySettings(ZMSpatialReverbAudioProcessor& processor)
{
    setParameter(processor, kParam_Gain_ID, 1.25f);
    setParameter(processor, kParam_Dry_ID, 0.5f);
    setParameter(processor, kParam_Xpos_ID, 6.5f);
    setParameter(processor, kParam_Ypos_ID, 2.75f);
    setParameter(processor, kParam_Damping_ID, 1.5f);
    setParameter(processor, kParam_Bass_ID, 4.0f);
    setParameter(processor, kParam_HeadAngle_ID, -90.0f);
    setParameter(processor, kParam_PointToSource_ID, 1.0f);
}

// The state of a new processor, and the state after applySettings.
std::pair<juce::ValueTree, juce::ValueTree> defaultAndSetStates()
{
    // A fresh processor for each call. copyState gives independent copies, so the first tree keeps
    // the defaults after the settings are applied.
    auto processor = makeProcessor();
    auto defaults = processor->apvts.copyState();
    applySettings(*processor);
    return { defaults, processor->apvts.copyState() };
}

juce::String textOf(const juce::File& file)
{
    // The file's exact bytes are decoded as UTF-8, so comparisons see just what the writer
    // produced.
    const auto bytes = bytesOf(file);
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

bool writeText(const juce::File& file, const juce::String& text)
{
    // Writes exactly the UTF-8 bytes of the text, with no terminator, and returns whether
    // replaceWithData succeeded.
    return file.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String presetWith(const juce::String& rootAttributes, const juce::String& children)
{
    // Builds a file in the writer's own layout with extra root attributes and chosen children, so
    // each case differs from a valid preset in one detail only.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<APVTSZMSpatialReverbpluginin" + rootAttributes + ">\r\n"
           + children + "</APVTSZMSpatialReverbpluginin>\r\n";
}

bool expectAllInRange(ZMSpatialReverbAudioProcessor& processor)
{
    // A NaN fails both comparisons, so the negated test reports it as out of range too.
    bool inRange = true;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            const auto& range = ranged->getNormalisableRange();
            const float value = processor.apvts.getRawParameterValue(ranged->getParameterID())->load();
            if (!(value >= range.start && value <= range.end))
            {
                // ADD_FAILURE lets the loop go on, so every bad parameter is reported, and the
                // returned flag lets the caller add the preset's name.
                ADD_FAILURE() << ranged->getParameterID() << " = " << value;
                inRange = false;
            }
        }
    return inRange;
}
} // namespace

TEST(PresetNames, TypedNamesAreCleanedAndDefaultIsReserved)
{
    struct Case
    {
        const char* typed; // UTF-8
        const char* cleaned;
        bool reserved;
    };
    // The reserved check runs on the cleaned name, so trimming and dropped characters are applied
    // first. "Def\tault\n" becomes "Default" and is reserved, while "Defaults" is not, because
    // only the whole name counts. In "Hall: \"Front\" <1>" the colon, quotes and angle brackets go
    // but the inner spaces stay.
    const Case cases[] = {
        { "  a/b?c  ", "abc", false },
        { "Hall: \"Front\" <1>", "Hall Front 1", false },
        { "   ", "", false },
        { "/?*\\", "", false },
        { "Default", "Default", true },
        { "default", "default", true },
        { " DEFAULT ", "DEFAULT", true },
        { "Defaults", "Defaults", false },
        { "Back.Wall", "Back.Wall", false },
        // Control characters are dropped, white space of every kind trimmed.
        { "\tHall\tFront\r\n", "HallFront", false },
        { "\xc2\xa0Hall\xe3\x80\x80", "Hall", false },
        { "\xc2\xa0"
          "Default\xe2\x80\x83",
          "Default", true },
        { "\xe3\x80\x80"
          "default\xe2\x80\x8b",
          "default", true },
        { "Def\tault\n", "Default", true },
        // Full-width letters look like "Default" and are reserved.
        { "\xef\xbc\xa4\xef\xbd\x85\xef\xbd\x86\xef\xbd\x81\xef\xbd\x95\xef\xbd\x8c\xef\xbd\x94",
          "\xef\xbc\xa4\xef\xbd\x85\xef\xbd\x86\xef\xbd\x81\xef\xbd\x95\xef\xbd\x8c\xef\xbd\x94", true },
        { "\xef\xbc\xa4\xef\xbc\xa5\xef\xbc\xa6\xef\xbc\xa1\xef\xbc\xb5\xef\xbc\xac\xef\xbc\xb4 ",
          "\xef\xbc\xa4\xef\xbc\xa5\xef\xbc\xa6\xef\xbc\xa1\xef\xbc\xb5\xef\xbc\xac\xef\xbc\xb4", true },
        { "D\xc3\xa9"
          "fault",
          "D\xc3\xa9"
          "fault",
          false },
        // The selection is stored as XML, which cannot carry these.
        { "Hall\xef\xbf\xbe"
          "Echo\xef\xbf\xbf",
          "HallEcho", false },
        { "Hall\xed\xa0\x80"
          "Echo\xed\xbf\xbf",
          "HallEcho", false },
    };
    for (const auto& c : cases)
    {
        // The typed bytes are decoded from UTF-8 before cleaning, as text typed into the field
        // would arrive.
        const auto cleaned = kw_cleanPresetName(juce::String::fromUTF8(c.typed));
        EXPECT_EQ(cleaned, juce::String::fromUTF8(c.cleaned)) << c.typed;
        EXPECT_EQ(kw_isReservedPresetName(cleaned), c.reserved) << c.typed;
    }

    // Not shortened: a name too long is refused with a word, never cut.
    const auto longName = kw_cleanPresetName(juce::String::repeatedString("x", 300));
    EXPECT_EQ(longName.length(), 300);
    EXPECT_FALSE(kw_presetNameFits(longName));
}

// The limit counts bytes of UTF-8, not characters, and leaves room for the
// temporary file's name within the file system's 255 bytes.
TEST(PresetNames, FitByTheirEncodedLength)
{
    const auto accented = juce::String::charToString(0xe9);    // 2 bytes
    const auto ideograph = juce::String::charToString(0x97f3); // 3 bytes
    const auto note = juce::String::charToString(0x1d160);     // 4 bytes
    struct Case
    {
        juce::String name;
        bool fits;
    };
    // Worked counts: 100×2=200 fits and 101×2=202 does not; 66×3=198 fits and 67×3=201 does not;
    // 50×4=200 fits and 51×4=204 does not. The limit falls at the same byte count whatever the
    // character width.
    const Case cases[] = {
        { juce::String::repeatedString(accented, 100), true }, { juce::String::repeatedString(accented, 101), false },
        { juce::String::repeatedString(ideograph, 66), true }, { juce::String::repeatedString(ideograph, 67), false },
        { juce::String::repeatedString(note, 50), true },      { juce::String::repeatedString(note, 51), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kw_presetNameFits(c.name), c.fits) << c.name.getNumBytesAsUTF8() << " bytes";

    // The longest name that fits is saved where the file system allows 255
    // bytes per name, temporary file included.
    ScratchFolder folder("zm_long_name");
    auto processor = makeProcessor();
    // Six one-byte characters are swapped for two 3-byte ones, so the name is exactly
    // kw_maxPresetNameBytes bytes, with both widths mixed.
    const auto longest = juce::String::repeatedString("x", kw_maxPresetNameBytes - 2 * 3)
                         + juce::String::repeatedString(ideograph, 2);
    ASSERT_TRUE(kw_presetNameFits(longest));
    EXPECT_TRUE(kw_writePresetFile(processor->apvts.copyState(), kw_presetFileIn(folder.get(), longest)));
    // The listing gives back exactly that name and nothing else, so the long file name survived
    // and no temporary file was left.
    EXPECT_EQ(kw_listPresetNames(folder.get()).joinIntoString("|"), longest);
}

TEST(PresetFolderListing, ListsOnlyNamedPresetFilesDirectlyInTheFolderSortedIgnoringCase)
{
    ScratchFolder folder("zm_listing");
    // Another letter case of the extension is no preset file: its name would
    // lead to a file "Loud.hvpreset" that is not there.
    for (const auto* name :
         { "b.hvpreset", "A.hvpreset", "c.hvpreset", "Default.hvpreset", "DEFAULT.hvpreset", ".hvpreset", "notes.txt",
           "d.hvpreset.bak", "Back.Wall.hvpreset", "Loud.HVPRESET", "Soft.HvPreset",
           "\xef\xbc\xa4"
           "efault.hvpreset",
           "\xc2\xa0"
           "Default.hvpreset" })
        folder.child(juce::String::fromUTF8(name)).replaceWithText("x");
    folder.child("sub").createDirectory();
    folder.child("sub/e.hvpreset").replaceWithText("x");
    // A link whose file is gone (a shared preset deleted) leads to nothing.
    ::symlink("gone.hvpreset", folder.child("Dangling.hvpreset").getFullPathName().toRawUTF8());
    ::symlink("A.hvpreset", folder.child("Linked.hvpreset").getFullPathName().toRawUTF8());
    folder.child("folder.hvpreset").createDirectory();

    // "Default" in any case, the empty name ".hvpreset", other extensions or extension cases, the
    // file in "sub", the dangling link and the folder are all left out, along with the two escaped
    // names. "Linked" is listed because its link reaches a file. Ignoring case, "b" comes before
    // "Back.Wall" because it is a prefix of it.
    EXPECT_EQ(kw_listPresetNames(folder.get()).joinIntoString("|"), "A|b|Back.Wall|c|Linked");
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(kw_listPresetNames(folder.child("missing")).isEmpty());
    // The extension is appended, not put in place of the text after the last dot, so "Back.Wall"
    // keeps its dot.
    EXPECT_EQ(kw_presetFileIn(folder.get(), "Back.Wall").getFileNameWithoutExtension(), "Back.Wall");
}

// A name that the session state could not carry as the stored selection
// (XML 1.0 holds no other control characters than tab, line feed and carriage
// return, and neither U+FFFE, U+FFFF nor a surrogate) is not offered at all.
TEST(PresetFolderListing, LeavesOutNamesTheSessionStateCannotCarry)
{
    struct Case
    {
        juce::juce_wchar character;
        bool listed;
    };
    // Only C0 controls other than tab, LF and CR, lone surrogates, U+FFFE and U+FFFF are dropped.
    // DEL and C1 controls are kept because XML 1.0 allows them, and &, < and " are kept because
    // escaping carries them.
    const Case cases[] = {
        { 0x01, false },   { 0x1b, false },   { 0x1f, false },   { 0x09, true },   { 0x0a, true },
        { 0x0d, true },    { 0x7f, true },    { 0x85, true },    { 0x9f, true },   { 0xd800, false },
        { 0xdfff, false }, { 0xfffe, false }, { 0xffff, false }, { 0xfffd, true }, { 0x301, true },
        { 0x5d0, true },   { 0x1d160, true }, { '&', true },     { '<', true },    { '"', true },
    };
    ScratchFolder folder("zm_listing_stored");
    // The character sits between "Hall" and "X", so trimming cannot be what removes it.
    const auto nameWith = [](juce::juce_wchar c) { return "Hall" + juce::String::charToString(c) + "X"; };
    for (const auto& c : cases)
        ASSERT_TRUE(kw_presetFileIn(folder.get(), nameWith(c.character)).replaceWithText("x")) << c.character;

    const auto names = kw_listPresetNames(folder.get());
    for (const auto& c : cases)
        EXPECT_EQ(names.contains(nameWith(c.character)), c.listed) << "U+" << juce::String::toHexString(c.character);
}

TEST(PresetFileFormat, IsTheStateWithoutEditorPropertiesInTheFrameworksTextLayout)
{
    auto processor = makeProcessor();
    applySettings(*processor);
    // The scale and selection are set on the live state, so the expected text shows that the
    // written file leaves them out.
    processor->apvts.state.setProperty(kProp_EditorScaleID, 1.3, nullptr);
    processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "Hall", nullptr);

    ScratchFolder folder("zm_format");
    const auto first = folder.child("one.hvpreset");
    const auto second = folder.child("two.hvpreset");
    ASSERT_TRUE(kw_writePresetFile(processor->apvts.copyState(), first));
    ASSERT_TRUE(kw_writePresetFile(processor->apvts.copyState(), second));

    EXPECT_EQ(textOf(first), juce::String(kPresetOfTheSettings));
    // Two writes of the same state give identical bytes, so the output depends on the state alone.
    EXPECT_EQ(bytesOf(first), bytesOf(second));
    EXPECT_EQ(processor->apvts.state.getProperty(kProp_CurrentPresetNameID).toString(), "Hall")
        << "the live state keeps its editor properties";
    // Only the two preset files remain in the folder.
    EXPECT_EQ(folder.get().findChildFiles(juce::File::findFiles, false).size(), 2) << "no temporary file stays";
}

TEST(PresetFileFormat, AWrittenPresetLoadsBackToTheSameValuesAndKeepsTheWindowScale)
{
    auto source = makeProcessor();
    applySettings(*source);
    // 3.37 has no exact float value, so it must still read back equal after a trip through text.
    setParameter(*source, kParam_Xpos_ID, 3.37f); // a value off the float grid
    ScratchFolder folder("zm_roundtrip");
    const auto file = folder.child("Hall.hvpreset");
    ASSERT_TRUE(kw_writePresetFile(source->apvts.copyState(), file));

    auto target = makeProcessor();
    // The target's own scale must survive applying, because the file carries none.
    target->apvts.state.setProperty(kProp_EditorScaleID, 1.4, nullptr);
    const auto read = kw_readPresetFile(file);
    ASSERT_TRUE(read);
    // The selection name is set from this argument, not from anything in the file.
    kw_applyPresetTree(target->apvts, *read, "Hall");

    EXPECT_EQ(snapshotOf(*target), snapshotOf(*source));
    EXPECT_EQ(target->apvts.state.getProperty(kProp_CurrentPresetNameID).toString(), "Hall");
    EXPECT_EQ(static_cast<double>(target->apvts.state.getProperty(kProp_EditorScaleID)), 1.4);
    // Applying a preset keeps the state tree's type, statevts.
    EXPECT_EQ(target->apvts.state.getType(), statevts);
}

// Every way a write can fail leaves the earlier file of that name byte for
// byte, and leaves no temporary file behind.
TEST(PresetFileWriting, AFailedWriteLeavesTheEarlierFileAsItWas)
{
    // The earlier file holds the defaults and the failing write tries the set values, so any
    // damage to the file would show in its bytes.
    const auto [earlierState, newState] = defaultAndSetStates();

    struct Case
    {
        const char* what;
        bool needsMount;
        // Breaks the folder, which already holds the earlier "Hall" preset.
        std::function<bool(const juce::File& folder)> breakFolder;
    };
    // Root ignores permission bits, so for root the read-only case needs a read-only remount and
    // therefore a mount.
    const bool root = ::geteuid() == 0;
    // These live outside the cases because the lambdas capture them by reference, and each
    // iteration replaces mount.
    std::unique_ptr<ScratchMount> mount;
    std::unique_ptr<FileSizeLimit> sizeLimit;
    // Three ways a write can fail. A full file system needs the small mount so that it can be
    // filled. The 200-byte file size limit works in any folder.
    const Case cases[] = {
        { "read-only folder", root,
          [&](const juce::File& folder) {
              return root ? mount->remountReadOnly() : ::chmod(folder.getFullPathName().toRawUTF8(), 0555) == 0;
          } },
        { "full file system", true,
          [](const juce::File& folder) {
              fillFileSystem(folder);
              return true;
          } },
        { "file size limit", false,
          [&](const juce::File&) {
              sizeLimit = std::make_unique<FileSizeLimit>(200);
              return sizeLimit->active();
          } },
    };
    for (const auto& c : cases)
    {
        // Each case gets a small file system of its own where mounting is
        // allowed; without, the folder is a plain one.
        mount = std::make_unique<ScratchMount>("size=8k");
        // A case that cannot run is noted and skipped with continue rather than GTEST_SKIP, so the
        // remaining cases still run.
        if (!mount->mounted() && c.needsMount)
        {
            std::cout << "[ skipped ] " << c.what << ": cannot mount a small file system here\n";
            continue;
        }
        const auto folder = mount->get();
        const auto file = folder.getChildFile("Hall.hvpreset");
        // The earlier preset is written before the folder is broken, so there is a file to keep.
        ASSERT_TRUE(kw_writePresetFile(earlierState, file)) << c.what;
        const auto earlier = bytesOf(file);

        // False means the failure could not be set up, and the test ends rather than checking a
        // write that would succeed.
        ASSERT_TRUE(c.breakFolder(folder)) << c.what;
        EXPECT_FALSE(kw_writePresetFile(newState, file)) << c.what;
        // The size limit is lifted right after the failed write, so reading the file back and
        // listing the folder run without it.
        sizeLimit.reset();

        EXPECT_EQ(bytesOf(file), earlier) << c.what;
        // Temporary files start with the preset's name and "_temp", and none may remain after a
        // failure.
        EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "Hall_temp*").size(), 0) << c.what;
        ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
        // The mount is released at the end of each case, before the next one makes its own.
        mount.reset();
    }
}

// A preset shared from elsewhere through a symbolic link: the save replaces
// the shared file (through a temporary file beside it) and the link stays.
TEST(PresetFileWriting, APresetThatIsALinkIsWrittenThroughToItsTarget)
{
    const auto [earlierState, newState] = defaultAndSetStates();

    struct Case
    {
        const char* what;
        std::function<juce::String(const juce::File& shared)> linkTo; // the link's text
    };
    // Absolute path, relative path, and a chain of two links; every case must reach the same
    // shared file.
    const Case cases[] = {
        { "absolute link", [](const juce::File& shared) { return shared.getFullPathName(); } },
        { "relative link", [](const juce::File&) { return juce::String("../shared/Hall.hvpreset"); } },
        { "link to a link",
          [](const juce::File& shared) {
              // Middle.hvpreset, beside the shared file, points at "Hall.hvpreset" relative to its
              // own folder. The preset's link then points at Middle.
              const auto middle = shared.getSiblingFile("Middle.hvpreset");
              ::symlink("Hall.hvpreset", middle.getFullPathName().toRawUTF8());
              return middle.getFullPathName();
          } },
    };
    for (const auto& c : cases)
    {
        ScratchFolder root("zm_linked");
        root.child("shared").createDirectory();
        root.child("presets").createDirectory();
        const auto shared = root.child("shared/Hall.hvpreset");
        const auto link = root.child("presets/Hall.hvpreset");
        ASSERT_TRUE(kw_writePresetFile(earlierState, shared)) << c.what;
        ASSERT_EQ(::symlink(c.linkTo(shared).toRawUTF8(), link.getFullPathName().toRawUTF8()), 0) << c.what;

        ::chmod(shared.getFullPathName().toRawUTF8(), 0660); // shared with a group
        // The shared file was set to 0660 just before. The write replaces its contents and must
        // keep those permissions, which a new temporary file need not have.
        EXPECT_TRUE(kw_writePresetFile(newState, link)) << c.what;
        // The link itself must stay a link and not be replaced by a regular file.
        EXPECT_TRUE(link.isSymbolicLink()) << c.what;
        EXPECT_EQ(textOf(shared), juce::String(kPresetOfTheSettings)) << c.what;
        struct stat status
        {
        };
        ::stat(shared.getFullPathName().toRawUTF8(), &status);
        EXPECT_EQ(status.st_mode & 0777, 0660u) << c.what << ": the shared file keeps its permissions";
        // The presets folder still holds exactly one entry, the link.
        EXPECT_EQ(root.child("presets").findChildFiles(juce::File::findFilesAndDirectories, false).size(), 1) << c.what;
        // The temporary file is made beside the target, so the shared folder is the one checked
        // for leftovers.
        EXPECT_EQ(root.child("shared").findChildFiles(juce::File::findFiles, false, "Hall_temp*").size(), 0) << c.what;
    }

    // Links that go round in a circle lead nowhere: nothing is written and
    // they stay as they were.
    ScratchFolder folder("zm_link_circle");
    const auto first = folder.child("A.hvpreset");
    const auto second = folder.child("B.hvpreset");
    ::symlink("B.hvpreset", first.getFullPathName().toRawUTF8());
    ::symlink("A.hvpreset", second.getFullPathName().toRawUTF8());
    // A links to B and B links back to A, so resolving never ends. The write is refused and both
    // links are left untouched.
    EXPECT_FALSE(kw_writePresetFile(newState, first));
    EXPECT_TRUE(first.isSymbolicLink());
    EXPECT_TRUE(second.isSymbolicLink());
}

TEST(PresetFileWriting, AFolderWhereTheFileShouldBeIsNotReplaced)
{
    auto processor = makeProcessor();
    ScratchFolder folder("zm_folder_in_the_way");
    // An empty folder is refused as well as one with contents, so the writer never removes a
    // folder standing in the way.
    for (const bool empty : { true, false })
    {
        const auto inTheWay = folder.child(empty ? "Empty.hvpreset" : "Full.hvpreset");
        inTheWay.createDirectory();
        if (!empty)
            inTheWay.getChildFile("keep.txt").replaceWithText("keep");

        EXPECT_FALSE(kw_writePresetFile(processor->apvts.copyState(), inTheWay));
        EXPECT_TRUE(inTheWay.isDirectory());
    }
    EXPECT_EQ(folder.child("Full.hvpreset/keep.txt").loadFileAsString(), "keep");
    // The writer does not create a missing parent folder, so this write fails.
    EXPECT_FALSE(kw_writePresetFile(processor->apvts.copyState(), folder.child("missing/Hall.hvpreset")));
}

TEST(PresetFileReading, RefusesEverythingThatIsNotAPresetOfThisPlugin)
{
    const auto valid = juce::String(kPresetOfTheSettings);
    struct Case
    {
        const char* what;
        std::function<void(const juce::File&)> make;
    };
    // Each case makes one file, or none for "missing file", and expects the reader's result to
    // test false.
    const Case cases[] = {
        { "missing file", [](const juce::File&) {} },
        { "empty file", [](const juce::File& f) { f.create(); } },
        { "truncated", [&](const juce::File& f) { writeText(f, valid.substring(0, valid.length() / 2)); } },
        { "text that is not XML", [](const juce::File& f) { writeText(f, "gain = 1.2\ndry = 0.5\n"); } },
        { "another root element",
          [](const juce::File& f) {
              writeText(f, "<?xml version=\"1.0\"?>\n<OtherPlugin><PARAM id=\"gain\" value=\"1.4\"/></OtherPlugin>");
          } },
        { "binary",
          [](const juce::File& f) {
              const unsigned char bytes[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0xff, 0xfe };
              f.replaceWithData(bytes, sizeof(bytes));
          } },
        { "valid text after a NUL byte",
          [&](const juce::File& f) {
              // A NUL byte first, then a complete valid preset: the file is refused even though
              // the rest would parse.
              juce::MemoryBlock bytes("\0", 1);
              bytes.append(valid.toRawUTF8(), valid.getNumBytesAsUTF8());
              f.replaceWithData(bytes.getData(), bytes.getSize());
          } },
        { "entity expansion",
          [](const juce::File& f) {
              // An internal DTD entity stands for the value, and the file is refused rather than
              // expanded.
              writeText(
                  f, "<?xml version=\"1.0\"?>\n<!DOCTYPE APVTSZMSpatialReverbpluginin [<!ENTITY a \"1.4\">]>\n"
                     "<APVTSZMSpatialReverbpluginin><PARAM id=\"gain\" value=\"&a;\"/></APVTSZMSpatialReverbpluginin>");
          } },
        { "external reference",
          [](const juce::File& f) {
              writeText(f, "<!DOCTYPE x SYSTEM \"/etc/passwd\"><APVTSZMSpatialReverbpluginin/>");
          } },
        { "deep nesting",
          [](const juce::File& f) {
              // 100000 nested elements inside the right root are refused.
              writeText(f, "<APVTSZMSpatialReverbpluginin>" + juce::String::repeatedString("<a>", 100000)
                               + juce::String::repeatedString("</a>", 100000) + "</APVTSZMSpatialReverbpluginin>");
          } },
        { "text content",
          [](const juce::File& f) {
              // This and the next three cases hold one PARAM that would be accepted on its own.
              // The stray text, the CDATA, the nested element or the repeated attribute is what
              // makes each file refused.
              writeText(f, presetWith({}, "  stray text\r\n  <PARAM id=\"gain\" value=\"1.4\"/>\r\n"));
          } },
        { "CDATA",
          [](const juce::File& f) {
              writeText(f, presetWith({}, "  <![CDATA[ ]]>\r\n  <PARAM id=\"gain\" value=\"1.4\"/>\r\n"));
          } },
        { "an element inside a parameter",
          [](const juce::File& f) {
              writeText(f, presetWith({}, "  <PARAM id=\"gain\" value=\"1.4\"><NOTE/></PARAM>\r\n"));
          } },
        { "a repeated attribute",
          [](const juce::File& f) {
              writeText(f, presetWith({}, "  <PARAM id=\"gain\" value=\"1.4\" value=\"nan\"/>\r\n"));
          } },
        { "over a megabyte",
          [](const juce::File& f) {
              // An attribute of 1 << 20 = 1048576 bytes takes the file past a megabyte.
              writeText(f, presetWith(" note=\"" + juce::String::repeatedString("x", 1 << 20) + "\"", {}));
          } },
        { "a folder", [](const juce::File& f) { f.createDirectory(); } },
        { "a named pipe", [](const juce::File& f) { ::mkfifo(f.getFullPathName().toRawUTF8(), 0644); } },
    };

    ScratchFolder folder("zm_refused");
    int index = 0;
    // The named pipe case can only finish if the reader does not wait on the pipe, because opening
    // a FIFO for reading blocks until a writer appears.
    for (const auto& c : cases)
    {
        // A counter gives each case its own file name, so no case reuses what another made.
        const auto file = folder.child("case" + juce::String(index++) + ".hvpreset");
        c.make(file);
        EXPECT_FALSE(kw_readPresetFile(file)) << c.what;
    }
}

TEST(PresetFileReading, AcceptsTheRootInAnyCaseAndLeavesOutWhatItHoldsBeyondTheParameters)
{
    auto processor = makeProcessor();
    processor->apvts.state.setProperty(kProp_EditorScaleID, 1.2, nullptr);
    ScratchFolder folder("zm_accepted");
    const auto file = folder.child("Extra.hvpreset");
    // The root name is in lower case and carries extra attributes, including ones named
    // currentpresetname and editorscale. There is also a comment, an extra attribute on a PARAM
    // and an unknown element. The file is still accepted.
    writeText(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<apvtszmspatialreverbpluginin author=\"someone\" "
                    "currentpresetname=\"Elsewhere\" editorscale=\"0.8\">\r\n"
                    "  <!-- written by hand -->\r\n"
                    "  <PARAM id=\"gain\" value=\"1.4\" colour=\"red\"/>\r\n"
                    "  <PARAM id=\"xpos\" value=\"7.0\"/>\r\n"
                    "  <NOTES line=\"x\"/>\r\n"
                    "</apvtszmspatialreverbpluginin>\r\n");
    // Ypos is moved off its default first, so the check below proves that a parameter missing from
    // the file is reset rather than left as it was.
    setParameter(*processor, kParam_Ypos_ID, 3.0f);

    const auto read = kw_readPresetFile(file);
    ASSERT_TRUE(read);
    kw_applyPresetTree(processor->apvts, *read, "Extra");

    const auto& state = processor->apvts.state;
    EXPECT_FLOAT_EQ(parameterValue(*processor, kParam_Gain_ID), 1.4f);
    EXPECT_FLOAT_EQ(parameterValue(*processor, kParam_Xpos_ID), 7.0f);
    EXPECT_FLOAT_EQ(parameterValue(*processor, kParam_Ypos_ID), 11.0f)
        << "a parameter the file lacks takes its default";
    // The author attribute, the colour attribute and the NOTES element are all dropped from the
    // applied state.
    EXPECT_FALSE(state.hasProperty("author"));
    EXPECT_FALSE(state.getChildWithProperty("id", kParam_Gain_ID).hasProperty("colour"));
    EXPECT_FALSE(state.getChildWithName("NOTES").isValid());
    // The selection comes from the argument, and the scale stays at the live 1.2, not the file's
    // 0.8.
    EXPECT_EQ(state.getProperty(kProp_CurrentPresetNameID).toString(), "Extra");
    EXPECT_EQ(static_cast<double>(state.getProperty(kProp_EditorScaleID)), 1.2);
}

// Values from a file are limited before any parameter sees them: into the
// range, and a value that is no finite number becomes the default.
TEST(PresetFileReading, LimitsValuesIntoRangeAndReplacesNonFiniteOnesByDefaults)
{
    struct Case
    {
        // A reference to the id constants, which outlive the array.
        const juce::String& id;
        const char* value;
        float expected;
    };
    // Worked values: gain 7.5 is limited to 1.5, dry -3 to 0, headangle -720 to -180 and
    // pointtosource 12 to 1. A value too large for a float, nan, -inf and the unparsable "hello"
    // all take the defaults 5, 11, 1 and 1.
    const Case cases[] = {
        { kParam_Gain_ID, "7.5", 1.5f },          { kParam_Dry_ID, "-3", 0.0f },
        { kParam_Xpos_ID, "1e999", 5.0f },        { kParam_Ypos_ID, "nan", 11.0f },
        { kParam_Damping_ID, "-inf", 1.0f },      { kParam_Bass_ID, "hello", 1.0f },
        { kParam_HeadAngle_ID, "-720", -180.0f }, { kParam_PointToSource_ID, "12", 1.0f },
    };
    juce::String children;
    for (const auto& c : cases)
        children << "  <PARAM id=\"" << c.id << "\" value=\"" << c.value << "\"/>\r\n";

    ScratchFolder folder("zm_limits");
    const auto file = folder.child("Wild.hvpreset");
    writeText(file, presetWith({}, children));
    auto processor = makeProcessor();
    // Bass is set to 5 first, so "hello" is shown to give the default 1 rather than keep the
    // current value.
    setParameter(*processor, kParam_Bass_ID, 5.0f);
    const auto read = kw_readPresetFile(file);
    ASSERT_TRUE(read);
    kw_applyPresetTree(processor->apvts, *read, "Wild");

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(parameterValue(*processor, c.id), c.expected) << c.id << " = " << c.value;
}

TEST(PresetFileReading, FactoryPresetsLoadWithEveryValueInRange)
{
    // The factory presets are read straight from the source folder that the build macro names.
    const auto factory = juce::File(ZM_FACTORY_PRESETS_SOURCE);
    const auto names = kw_listPresetNames(factory);
    // At least one preset is required, so the loop cannot pass without checking anything.
    ASSERT_GE(names.size(), 1);
    for (const auto& name : names)
    {
        const auto read = kw_readPresetFile(kw_presetFileIn(factory, name));
        ASSERT_TRUE(read) << name;
        // A new processor for each preset, so one preset's values cannot stand in for another's.
        auto processor = makeProcessor();
        kw_applyPresetTree(processor->apvts, *read, name);
        EXPECT_TRUE(expectAllInRange(*processor)) << name;
        // Eight children, as many PARAM entries as the full preset in kPresetOfTheSettings holds.
        EXPECT_EQ(read->getNumChildren(), 8) << name;
    }
}
