// SAVE, SAVE AS and DELETE driven through the bar's buttons, the card's
// buttons and keys: every card and text, and nothing a user made is lost.

#include "EditorTestSupport.h"
#include "PresetTestSupport.h"
#include "editor/presets/KW_PresetFiles.h"
#include "plugin/ProcessorTestSupport.h"
#include "plugin/ZMConstants.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zm_test;

namespace
{
// Each test writes its preset files and stored selection first and then calls setUp itself, so the
// bar is built over that folder and selection; the helpers drive the bar's commands as a user
// would.
class PresetCommandsTest : public testing::Test, protected PresetBarFixture
{
protected:
    // Every card, whether name prompt, refusal, overwrite question, delete question or error,
    // appears in this one modal layer of the bar, so the tests read its title, description and
    // buttons through this accessor.
    KW_ModalLayer& layer() const { return bar->modalLayer; }

    // SAVE AS, a typed name, Return.
    void saveAs(const juce::String& typed)
    {
        // An ASSERT inside this void helper returns only from the helper, so a test that calls it
        // carries on after a failed check and reports later mismatches too.
        click(bar->saveAsButton);
        ASSERT_TRUE(cardShows("Save Preset As", "Enter a name for this preset:"));
        layer().nameEditor.insertTextAtCaret(typed);
        // Return is sent to the name field, where a user types. Pending messages are then run, so
        // whatever follows (an overwrite card, a refusal card, or none) is in place before the
        // caller looks.
        pressKeyInNameField(juce::KeyPress::returnKey);
        runMessagesFor(30);
    }
    // The selection as the processor's state tree stores it, so each test can check that the tree
    // agrees with the bar's own currentPresetName.
    juce::String storedName() const { return processor->apvts.state.getProperty(kProp_CurrentPresetNameID).toString(); }
};
} // namespace

// With nothing selected, SAVE has no file to write to and opens the same name card as SAVE AS,
// with OK labelled "Save", a Cancel button and an empty field.
TEST_F(PresetCommandsTest, SaveWithDefaultSelectedAsksForANameWithAnEmptyField)
{
    setUp();
    click(bar->saveButton);
    EXPECT_TRUE(cardShows("Save Preset As", "Enter a name for this preset:"));
    EXPECT_EQ(layer().okButton.getButtonText(), "Save");
    EXPECT_TRUE(layer().cancelButton.isVisible());
    EXPECT_TRUE(layer().nameEditor.isVisible());
    EXPECT_EQ(layer().nameEditor.getText(), "");
}

// "Hall" is written and stored as the selection before setUp, so the bar opens on it and SAVE
// writes that file without showing any card.
TEST_F(PresetCommandsTest, SaveWritesTheSelectedPresetSilently)
{
    writePreset("Hall");
    processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "Hall", nullptr);
    setUp();
    setParameter(*processor, "damping", 1.75f);
    click(bar->saveButton);
    EXPECT_FALSE(layer().isVisible());
    // The file must equal the text the support code builds for a state whose only change is
    // damping at 1.75.
    EXPECT_EQ(kw_presetFileIn(presetFolder(), "Hall").loadFileAsString(), presetTextWith({ { "damping", 1.75f } }));
    EXPECT_EQ(bar->currentPresetName, "Hall");
}

// Typed names: cleaned, refused with the right card, or saved and selected
// with the parameters kept.
TEST_F(PresetCommandsTest, SaveAsCleansRefusesOrSavesTheTypedName)
{
    // Card texts are compared whole, so any change in their wording must be made here as well.
    const juce::String reserved =
        "\"Default\" is reserved for the initial parameter settings.\n\nPlease choose another name.";
    const juce::String tooLong =
        "This name is too long.\n\nA preset name holds at most 200 bytes of UTF-8 text: a plain "
        "letter takes one byte, an accented one two, a Chinese or Japanese character three. "
        "Please choose a shorter name.";
    // A name of count copies of one 3-byte character: 66 copies are 198 bytes and fit, 80 copies
    // are 240 bytes and are refused.
    const auto ideographs = [](int count) {
        return juce::String::repeatedString(juce::String::charToString(0x97f3), count);
    };
    struct Case
    {
        juce::String typed;
        juce::String savedAs; // empty: refused
        juce::String message;
    };
    // The cases share one folder and run in order, so every saved file stays in place and the
    // final listing checks them all together.
    const Case cases[] = {
        { "  a/b?c  ", "abc", {} },
        { "Back Wall", "Back Wall", {} },
        { "   ", {}, "Please enter a preset name." },
        { "/?*", {}, "Please enter a preset name." },
        { "default", {}, reserved },
        { "DEFAULT", {}, reserved },
        { "Hall\tEcho\n", "HallEcho", {} },
        { juce::String::fromUTF8("\xc2\xa0"
                                 "Default\xe3\x80\x80"),
          {},
          reserved },
        { juce::String::fromUTF8(
              "\xef\xbc\xa4\xef\xbd\x85\xef\xbd\x86\xef\xbd\x81\xef\xbd\x95\xef\xbd\x8c\xef\xbd\x94"),
          {},
          reserved },
        // 240 bytes: legal, but its temporary file's name is not.
        { ideographs(80), {}, tooLong },
        { ideographs(66), ideographs(66), {} },
    };
    setUp();
    setParameter(*processor, "bass", 6.0f);
    const auto parameters = snapshotOf(*processor);
    for (const auto& c : cases)
    {
        // Rebuilding the list with no names clears the selection the previous case left, so each
        // typed name starts its own save.
        bar->rebuildPresetList({});
        saveAs(c.typed);
        // A non-empty savedAs means the case expects a file under that cleaned name; an empty one
        // means it expects a refusal card.
        if (c.savedAs.isNotEmpty())
        {
            // Saved: the card closes at once, and the cleaned name shows in the bar, in its box
            // and in the state tree.
            EXPECT_FALSE(layer().isVisible()) << c.typed << ": " << layer().getDescription();
            const auto file = kw_presetFileIn(presetFolder(), c.savedAs);
            EXPECT_EQ(file.loadFileAsString(), presetTextWith({ { "bass", 6.0f } })) << c.typed;
            EXPECT_EQ(bar->currentPresetName, c.savedAs);
            EXPECT_EQ(bar->presetBox.getText(), c.savedAs);
            EXPECT_EQ(storedName(), c.savedAs);
        }
        else
        {
            // Refused: the card keeps its title and shows the reason with OK only, no Cancel.
            // Clicking OK closes it before the next case starts.
            EXPECT_TRUE(cardShows("Save Preset As", c.message)) << c.typed << ": " << layer().getDescription();
            EXPECT_FALSE(layer().cancelButton.isVisible());
            click(layer().okButton);
        }
        // Neither a save nor a refusal may change the parameters, and neither may apply a preset,
        // so applied stays 0.
        EXPECT_EQ(snapshotOf(*processor), parameters) << c.typed;
        EXPECT_EQ(applied, 0);
    }
    // Only the four saved names are listed, sorted ignoring case, so refused names left no file
    // behind.
    EXPECT_EQ(kw_listPresetNames(presetFolder()).joinIntoString(","), "abc,Back Wall,HallEcho," + ideographs(66));
}

// One limit, the one the card states: a name within 200 bytes of UTF-8 is
// saved whole, as "<name>.hvpreset" with its temporary file beside it within
// the file system's 255 bytes; a longer one gets the card; nothing is cut.
TEST_F(PresetCommandsTest, LongNamesAreSavedWholeOrRefusedWithTheCard)
{
    const auto repeated = [](juce::juce_wchar c, int count) {
        return juce::String::repeatedString(juce::String::charToString(c), count);
    };
    struct Case
    {
        juce::String name;
        bool saved;
    };
    // Worked counts: 201 'd's are 201 bytes; 199 'f's plus one 2-byte character are 201; 197 'h's
    // plus one 4-byte character are 201; 51 four-byte characters are 204. All of these are
    // refused, while every case of exactly 200 bytes is saved.
    const Case cases[] = {
        { repeated('a', 150), true },
        { repeated('b', 199), true },
        { repeated('c', 200), true },
        { repeated('d', 201), false },
        { repeated(0xe9, 100), true },                       // 2 bytes each
        { repeated('e', 198) + repeated(0xe9, 1), true },    // 200 bytes
        { repeated('f', 199) + repeated(0xe9, 1), false },   // 201 bytes
        { repeated(0x1d160, 50), true },                     // 4 bytes each
        { repeated('g', 196) + repeated(0x1d160, 1), true }, // 200 bytes
        { repeated('h', 197) + repeated(0x1d160, 1), false },
        { repeated(0x1d160, 51), false },
    };
    setUp();
    for (const auto& c : cases)
    {
        // The names are too long to read in a failure message, so each iteration's failures are
        // labelled with the character and byte counts instead.
        SCOPED_TRACE(juce::String(c.name.length()) + " characters, " + juce::String(c.name.getNumBytesAsUTF8())
                     + " bytes");
        bar->rebuildPresetList({});
        // Counting every entry, files and directories alike, also catches a file under a shortened
        // name or a leftover temporary file, which looking up the full name alone would miss.
        const auto before = presetFolder().findChildFiles(juce::File::findFilesAndDirectories, false).size();
        saveAs(c.name);
        if (c.saved)
        {
            EXPECT_FALSE(layer().isVisible()) << layer().getDescription();
            // The file name is the whole name plus ".hvpreset", without any shortening.
            EXPECT_TRUE(presetFolder().getChildFile(c.name + ".hvpreset").existsAsFile());
            EXPECT_EQ(bar->currentPresetName, c.name);
            EXPECT_EQ(storedName(), c.name);
        }
        else
        {
            EXPECT_TRUE(layer().isVisible());
            EXPECT_EQ(layer().title, "Save Preset As");
            EXPECT_TRUE(layer().getDescription().startsWith("This name is too long.")) << layer().getDescription();
            click(layer().okButton);
            // After the refusal is dismissed, nothing is selected.
            EXPECT_TRUE(bar->currentPresetName.isEmpty());
        }
        // A save adds exactly one entry and a refusal adds none.
        EXPECT_EQ(presetFolder().findChildFiles(juce::File::findFilesAndDirectories, false).size(),
                  before + (c.saved ? 1 : 0))
            << "no file under a shortened name, no temporary file left";
    }
}

// "Hall" holds xpos 2 and is selected. xpos is then moved to 7, so a confirmed overwrite shows in
// the file.
TEST_F(PresetCommandsTest, SaveAsOverAnExistingPresetAsksFirstAndCancelKeepsTheFile)
{
    const auto file = writePreset("Hall", { { "xpos", 2.0f } });
    processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "Hall", nullptr);
    setUp();
    // The raw bytes are kept, so a cancelled overwrite must leave the file identical, not merely
    // equivalent.
    const auto earlier = bytesOf(file);
    setParameter(*processor, "xpos", 7.0f);

    click(bar->saveAsButton);
    // SAVE AS fills the field with the selected name, so pressing Return at once targets the
    // existing file.
    EXPECT_EQ(layer().nameEditor.getText(), "Hall") << "offers the selected preset's name";
    pressKeyInNameField(juce::KeyPress::returnKey);
    runMessagesFor(30);
    // The name matches an existing preset, so a second card asks before the file is replaced.
    EXPECT_TRUE(cardShows("Overwrite Preset", "A preset called \"Hall\" already exists.\n\nOverwrite it?"));
    EXPECT_EQ(layer().okButton.getButtonText(), "Overwrite");
    click(layer().cancelButton);
    EXPECT_FALSE(layer().isVisible());
    EXPECT_EQ(bytesOf(file), earlier);

    // Escape on the overwrite card is a Cancel too.
    saveAs("Hall");
    // Escape is sent to the layer, which is showing the overwrite card at this point.
    layer().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(bytesOf(file), earlier);

    // The third attempt confirms: the file takes xpos 7 and "Hall" stays selected.
    saveAs("Hall");
    click(layer().okButton);
    EXPECT_FALSE(layer().isVisible()) << "a confirmed overwrite asks nothing more";
    EXPECT_EQ(file.loadFileAsString(), presetTextWith({ { "xpos", 7.0f } }));
    EXPECT_EQ(bar->currentPresetName, "Hall");
}

// Both ways of leaving the name card run in turn, first the Cancel button and then Escape in the
// field.
TEST_F(PresetCommandsTest, CancelOrEscapeOnTheNameCardChangesNothing)
{
    setUp();
    for (const bool escape : { false, true })
    {
        click(bar->saveAsButton);
        layer().nameEditor.insertTextAtCaret("Never");
        if (escape)
        {
            // Escape goes through the name field, as Return does in saveAs, and the message loop
            // is run before the card is checked.
            pressKeyInNameField(juce::KeyPress::escapeKey);
            runMessagesFor(30);
        }
        else
        {
            click(layer().cancelButton);
        }
        EXPECT_FALSE(layer().isVisible());
        // exists() rather than existsAsFile(), so no entry of any kind may be left under that
        // name.
        EXPECT_FALSE(kw_presetFileIn(presetFolder(), "Never").exists());
    }
}

// A failed write keeps the earlier file byte for byte and names the full
// path, under the command's own title.
TEST_F(PresetCommandsTest, AFailedWriteShowsCouldNotWriteAndKeepsTheEarlierFile)
{
    const auto file = writePreset("Hall", { { "xpos", 2.0f } });
    processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "Hall", nullptr);
    setUp();
    const auto earlier = bytesOf(file);
    setParameter(*processor, "xpos", 7.0f);

    bool saveCard = false, saveAsCard = false;
    {
        // The limit lasts only until this block ends, so both commands fail while it holds. The
        // card results are kept in flags and checked once the limit is gone. The test stops if the
        // limit could not be set, because the writes would then succeed.
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.active());
        click(bar->saveButton);
        // SAVE reports under its own title "Save Preset", and SAVE AS further down under "Save
        // Preset As"; both give the full path of the file.
        saveCard = cardShows("Save Preset", "Could not write to:\n" + file.getFullPathName());
        click(layer().okButton);
        saveAs("Hall");
        // This OK answers the overwrite card, because "Hall" already exists.
        click(layer().okButton); // overwrite
        saveAsCard = cardShows("Save Preset As", "Could not write to:\n" + file.getFullPathName());
    }
    EXPECT_TRUE(saveCard);
    EXPECT_TRUE(saveAsCard) << layer().getDescription();
    EXPECT_EQ(bytesOf(file), earlier);
    EXPECT_EQ(kw_listPresetNames(presetFolder()).joinIntoString(","), "Hall") << "no temporary file stays";
}

TEST_F(PresetCommandsTest, AFolderThatCannotBeCreatedEndsInTheWriteMessage)
{
    // A plain file at the Presets folder's path stops the folder from being created, so setUp
    // opens on a message about the folder.
    data.child("Presets").replaceWithText("a file where the folder should be");
    setUp();
    click(layer().okButton); // the folder message
    saveAs("Hall");
    // The failed write names the path the preset would have had inside the folder that could not
    // be made.
    EXPECT_TRUE(
        cardShows("Save Preset As",
                  "Could not write to:\n" + data.child("Presets").getChildFile("Hall.hvpreset").getFullPathName()))
        << layer().getDescription();
}

// A second preset shows that DELETE removes only the selected file.
TEST_F(PresetCommandsTest, DeleteRemovesOnlyTheSelectedFileAndAppliesTheDefaults)
{
    writePreset("Hall", { { "gain", 1.3f } });
    const auto other = writePreset("Stage");
    processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "Hall", nullptr);
    setUp();
    // The host moves the gain just before the user deletes: the state tree has not caught up yet, and
    // the defaults must still reach the parameter.
    auto* gain = processor->apvts.getParameter("gain");
    // The parameter is set directly, not through the state tree. The ASSERT confirms it reads 1.3
    // before the delete.
    gain->setValueNotifyingHost(gain->convertTo0to1(1.3f));
    ASSERT_FLOAT_EQ(parameterValue(*processor, "gain"), 1.3f);

    click(bar->deleteButton);
    // Cancelling this card must leave the file in place.
    EXPECT_TRUE(cardShows("Delete Preset", "Delete \"Hall\"?\n\nThis cannot be undone."));
    EXPECT_EQ(layer().okButton.getButtonText(), "Delete");
    click(layer().cancelButton);
    EXPECT_TRUE(kw_presetFileIn(presetFolder(), "Hall").existsAsFile());

    click(bar->deleteButton);
    // Return on the delete card confirms it, just as the "Delete" button does.
    layer().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_FALSE(kw_presetFileIn(presetFolder(), "Hall").exists());
    EXPECT_TRUE(other.existsAsFile());
    // Afterwards the box selects item 1, the bar has no current name, and the tree stores
    // "Default". gain is back at 1.0 after one apply, DELETE is disabled, and only "Stage" is
    // listed.
    EXPECT_EQ(bar->presetBox.getSelectedId(), 1);
    EXPECT_TRUE(bar->currentPresetName.isEmpty());
    EXPECT_EQ(storedName(), "Default");
    EXPECT_FLOAT_EQ(parameterValue(*processor, "gain"), 1.0f);
    EXPECT_EQ(applied, 1);
    EXPECT_FALSE(bar->deleteButton.isEnabled());
    EXPECT_EQ(bar->presetNames.joinIntoString(","), "Stage");
}

// The file is removed after setUp, so the bar still lists and selects "Hall". Confirming the
// delete still completes, applying the defaults and showing no error card.
TEST_F(PresetCommandsTest, DeletingAFileRemovedElsewhereCompletes)
{
    const auto file = writePreset("Hall", { { "gain", 1.3f } });
    processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "Hall", nullptr);
    setUp();
    file.deleteFile();
    click(bar->deleteButton);
    click(layer().okButton);
    EXPECT_FALSE(layer().isVisible());
    EXPECT_EQ(storedName(), "Default");
    EXPECT_FLOAT_EQ(parameterValue(*processor, "gain"), 1.0f);
    EXPECT_EQ(applied, 1);
}

TEST_F(PresetCommandsTest, ADeletionThatFailsKeepsFileListAndSelection)
{
    // Root deletes from folders without write permission: a read-only file
    // system stops root too.
    const bool root = ::geteuid() == 0;
    // Without root, removing write permission from the folder is enough. Root needs the small file
    // system remounted read-only, so root without a mount skips the test.
    ScratchMount mount("size=64k");
    if (root && !mount.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    // Pointing the data folder at the mount before writing "Hall" places the preset folder on that
    // file system.
    processor->dataFolder = mount.get().getFullPathName();
    const auto file = writePreset("Hall");
    processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "Hall", nullptr);
    setUp();
    // The folder is made undeletable only after setUp, so the bar has already listed and selected
    // "Hall".
    ASSERT_TRUE(root ? mount.remountReadOnly() : ::chmod(presetFolder().getFullPathName().toRawUTF8(), 0555) == 0);

    click(bar->deleteButton);
    // Confirming the delete; the folder's permissions are restored right after, before the checks.
    click(layer().okButton);
    ::chmod(presetFolder().getFullPathName().toRawUTF8(), 0755);
    // The failure card carries the command's title and the file's full path, while the file, the
    // selection and the list stay as they were and no defaults are applied.
    EXPECT_TRUE(cardShows("Delete Preset", "Could not delete:\n" + file.getFullPathName())) << layer().getDescription();
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(bar->currentPresetName, "Hall");
    EXPECT_EQ(bar->presetNames.joinIntoString(","), "Hall");
    EXPECT_EQ(applied, 0);
}
