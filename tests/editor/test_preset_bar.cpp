// The preset bar: its list, selection, steps, the initial settings, the
// stored selection when the window opens, load failures, and the looks of
// its controls.

#include "EditorTestSupport.h"
#include "PresetTestSupport.h"
#include "editor/presets/KW_PresetFiles.h"
#include "plugin/ProcessorTestSupport.h"
#include "plugin/ZMConstants.h"

#include <gtest/gtest.h>

using namespace zm_test;

namespace
{
// Adds three helpers over the fixture shared with PresetBarSteps; each test writes files and state
// first and calls setUp after, so the bar sees them when it is made.
class PresetBarTest : public testing::Test, protected PresetBarFixture
{
protected:
    // Every entry as "text=id" in list order, so a joined list reads like "Default=1,A=2".
    juce::StringArray items() const
    {
        juce::StringArray texts;
        for (int i = 0; i < bar->presetBox.getNumItems(); ++i)
            texts.add(bar->presetBox.getItemText(i) + "=" + juce::String(bar->presetBox.getItemId(i)));
        return texts;
    }
    juce::String storedName() const { return processor->apvts.state.getProperty(kProp_CurrentPresetNameID).toString(); }
    void step(KW_ChevronButton& chevron) { click(chevron); }
};

// The eight parameters at their defaults; stepping onto "Default" must set all of them, including
// gain and bass that earlier steps changed.
const ParameterSnapshot kDefaults { { "gain", 1.0f },      { "dry", 1.0f },          { "xpos", 5.0f },
                                    { "ypos", 11.0f },     { "damping", 1.0f },      { "bass", 1.0f },
                                    { "headangle", 0.0f }, { "pointtosource", 0.0f } };
} // namespace

// With no preset files the list holds "Default" alone with ID 1, no step or delete button is
// enabled, and "Default" is stored as the selection.
TEST_F(PresetBarTest, AnEmptyOrMissingFolderOffersDefaultOnly)
{
    setUp();
    EXPECT_TRUE(presetFolder().isDirectory()) << "created on first use";
    EXPECT_EQ(items().joinIntoString(","), "Default=1");
    EXPECT_EQ(bar->presetBox.getSelectedId(), 1);
    EXPECT_FALSE(bar->deleteButton.isEnabled());
    EXPECT_FALSE(bar->prevButton.isEnabled());
    EXPECT_FALSE(bar->nextButton.isEnabled());
    EXPECT_EQ(storedName(), "Default");
    EXPECT_FALSE(bar->modalLayer.isVisible());
    EXPECT_EQ(bar->modalLayer.getParentComponent(), &parent);
}

TEST_F(PresetBarTest, ListsPresetsSortedAfterDefaultAndSelectsOnlyAnExactName)
{
    for (const auto* name : { "b", "A", "c", "default" })
        writePreset(name);
    // A stored "B" does not select the file "b": the match is exact, so the bar falls back to
    // Default and stores "Default".
    processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "B", nullptr);
    setUp();
    // The file named "default" is not listed as a second entry beside the built-in Default.
    EXPECT_EQ(items().joinIntoString(","), "Default=1,A=2,b=3,c=4");
    EXPECT_EQ(bar->presetBox.getSelectedId(), 1) << "B is not b";
    // For Default the bar's current name is empty while the stored name reads "Default".
    EXPECT_TRUE(bar->currentPresetName.isEmpty());
    EXPECT_EQ(storedName(), "Default");
    EXPECT_TRUE(bar->nextButton.isEnabled());
    EXPECT_FALSE(bar->deleteButton.isEnabled());

    // Rebuilding with a name selects it (ID 4 for "c"), stores it and enables DELETE, but applies
    // no file.
    bar->rebuildPresetList("c");
    EXPECT_EQ(bar->presetBox.getSelectedId(), 4);
    EXPECT_EQ(bar->currentPresetName, "c");
    EXPECT_EQ(storedName(), "c");
    EXPECT_TRUE(bar->deleteButton.isEnabled());
    EXPECT_EQ(applied, 0) << "a rebuild applies nothing";
}

TEST_F(PresetBarTest, StepsWrapThroughDefaultLoadingOrResetting)
{
    // Hall also sets bass and gain is moved to 1.4 below, so the final return to Default shows
    // that every parameter is reset, not only xpos.
    writePreset("Hall", { { "xpos", 2.0f }, { "bass", 4.0f } });
    writePreset("Stage", { { "xpos", 8.0f } });
    setUp();
    setParameter(*processor, "gain", 1.4f);

    struct Step
    {
        bool forward;
        const char* selected;
        float xpos;
    };
    // NEXT from Default wraps through Hall, Stage and back to Default; PREV walks Stage, Hall,
    // Default.
    const Step steps[] = { { true, "Hall", 2.0f },   { true, "Stage", 8.0f }, { true, "Default", 5.0f },
                           { false, "Stage", 8.0f }, { false, "Hall", 2.0f }, { false, "Default", 5.0f } };
    int expectedApplied = 0;
    for (const auto& s : steps)
    {
        step(s.forward ? bar->nextButton : bar->prevButton);
        EXPECT_EQ(bar->presetBox.getText(), s.selected);
        EXPECT_EQ(storedName(), s.selected);
        EXPECT_FLOAT_EQ(parameterValue(*processor, "xpos"), s.xpos) << s.selected;
        // Every step applies exactly once, the step onto Default included.
        EXPECT_EQ(applied, ++expectedApplied) << s.selected;
    }
    EXPECT_EQ(snapshotOf(*processor), kDefaults) << "Default sets all eight parameters to their defaults";
}

TEST_F(PresetBarTest, OnePresetStepsBetweenItAndDefault)
{
    // With one preset, PREV from Default wraps to it and PREV again wraps back; dry goes to 0.25
    // and back to its default of 1.0.
    writePreset("Only", { { "dry", 0.25f } });
    setUp();
    step(bar->prevButton);
    EXPECT_EQ(bar->currentPresetName, "Only");
    EXPECT_FLOAT_EQ(parameterValue(*processor, "dry"), 0.25f);
    step(bar->prevButton);
    EXPECT_EQ(bar->presetBox.getSelectedId(), 1);
    EXPECT_FLOAT_EQ(parameterValue(*processor, "dry"), 1.0f);
}

// The session holds the values the user left, which differ from the file of
// the preset chosen earlier: opening the window shows the choice and keeps
// the values.
TEST_F(PresetBarTest, OpeningSelectsTheStoredPresetAndKeepsTheSessionsValues)
{
    const auto file = writePreset("Hall", { { "gain", 1.2f }, { "ypos", 3.0f }, { "headangle", 45.0f } });
    // The file's bytes before opening, to show that opening the window writes nothing to the
    // preset.
    const auto fileBytes = bytesOf(file);
    processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "Hall", nullptr);
    // An editor scale stored beside the preset name must be left as it is.
    processor->apvts.state.setProperty(kProp_EditorScaleID, 1.25, nullptr);
    setParameter(*processor, "gain", 0.55f);
    setParameter(*processor, "ypos", 9.0f);
    const auto session = snapshotOf(*processor);
    setUp();
    EXPECT_EQ(snapshotOf(*processor), session);
    // ID 2 is the first entry after Default, here Hall.
    EXPECT_EQ(bar->presetBox.getSelectedId(), 2);
    EXPECT_EQ(bar->currentPresetName, "Hall");
    EXPECT_EQ(storedName(), "Hall");
    EXPECT_EQ(static_cast<double>(processor->apvts.state.getProperty(kProp_EditorScaleID)), 1.25);
    // Selecting the stored preset on opening applies nothing, so the session's gain 0.55 and ypos
    // 9 stay.
    EXPECT_EQ(applied, 0);
    EXPECT_TRUE(bar->deleteButton.isEnabled());
    EXPECT_FALSE(bar->modalLayer.isVisible());
    EXPECT_EQ(bytesOf(file), fileBytes);
}

TEST_F(PresetBarTest, OpeningWithAGonePresetKeepsTheParametersAndStoresDefault)
{
    // A stored name with no file behind it is replaced by "Default" while the parameters stay as
    // the session left them.
    processor->apvts.state.setProperty(kProp_CurrentPresetNameID, "Gone", nullptr);
    setParameter(*processor, "ypos", 9.0f);
    const auto before = snapshotOf(*processor);
    setUp();
    EXPECT_EQ(snapshotOf(*processor), before);
    EXPECT_EQ(storedName(), "Default");
}

// A file that is not a preset shows the first load message, changes no
// parameter, and the bar goes back to the entry it had before, so that SAVE
// writes there and never over the file that failed.
TEST_F(PresetBarTest, ABrokenPresetShowsTheLoadMessageAndTheBarGoesBack)
{
    // Four files that fail to load: a preset's text cut to its first 120 characters, an empty
    // file, XML with another root element, and a non-ASCII character followed by control bytes.
    const std::pair<const char*, juce::String> broken[] = {
        { "Truncated", presetTextWith({ { "gain", 1.4f } }).substring(0, 120) },
        { "Empty", {} },
        { "Foreign", "<?xml version=\"1.0\"?>\n<OtherPlugin><PARAM id=\"gain\" value=\"1.4\"/></OtherPlugin>\n" },
        { "Binary", juce::String::charToString(0x2603) + "\x01\x02" },
    };
    // Created here because setUp, which would create it, has not run yet.
    presetFolder().createDirectory();
    for (const auto& [name, text] : broken)
        kw_presetFileIn(presetFolder(), name).replaceWithText(text);
    const auto good = writePreset("Good", { { "bass", 2.0f } });
    setUp();
    // xpos 3.0 differs from the defaults and from Good, so any load would change the snapshot.
    setParameter(*processor, "xpos", 3.0f);
    const auto before = snapshotOf(*processor);

    // Each broken file is chosen once with Default selected before (empty name) and once with Good
    // selected.
    for (const juce::String previous : { "", "Good" })
        for (const auto& [name, text] : broken)
        {
            const auto what = juce::String(name) + " after \"" + previous + "\"";
            bar->rebuildPresetList(previous);
            const int previousId = bar->presetBox.getSelectedId();
            const auto brokenBytes = bytesOf(kw_presetFileIn(presetFolder(), name));
            // IDs are the index in presetNames plus 2, since ID 1 is Default; the synchronous
            // notification runs the load inside this call.
            bar->presetBox.setSelectedId(bar->presetNames.indexOf(name) + 2, juce::sendNotificationSync);
            EXPECT_TRUE(
                cardShows("Load Preset", "\"" + juce::String(name) + "\" is not a valid ZM Spatial Reverb preset."))
                << what << ": " << bar->modalLayer.getDescription();
            EXPECT_EQ(bar->modalLayer.okButton.getButtonText(), "OK");
            EXPECT_EQ(snapshotOf(*processor), before) << what;
            EXPECT_EQ(applied, 0) << what;
            EXPECT_EQ(bar->presetBox.getSelectedId(), previousId) << what;
            EXPECT_EQ(bar->currentPresetName, previous) << what;
            // With Default selected the stored name is "Default" although currentPresetName is
            // empty.
            EXPECT_EQ(storedName(), previous.isEmpty() ? "Default" : previous) << what;
            EXPECT_EQ(bar->deleteButton.isEnabled(), previous.isNotEmpty()) << what;
            click(bar->modalLayer.okButton);
            EXPECT_FALSE(bar->modalLayer.isVisible());

            // SAVE goes to the entry the bar went back to: "Good", or SAVE AS.
            click(bar->saveButton);
            // The broken file keeps its bytes whichever entry SAVE went to.
            EXPECT_EQ(bytesOf(kw_presetFileIn(presetFolder(), name)), brokenBytes) << what;
            if (previous.isEmpty())
                EXPECT_TRUE(cardShows("Save Preset As", "Enter a name for this preset:")) << what;
            else
                EXPECT_EQ(good.loadFileAsString(), kw_presetText(processor->apvts.copyState())) << what;
            // Cancels the Save As card so the next round starts with no card open.
            if (bar->modalLayer.isVisible())
                click(bar->modalLayer.cancelButton);
        }
}

// A listed preset whose file went away (deleted by hand or by another
// instance) is reported as not found, and the list no longer offers it.
TEST_F(PresetBarTest, APresetWhoseFileIsGoneIsReportedAndDroppedFromTheList)
{
    writePreset("Hall", { { "xpos", 2.0f } });
    const auto stage = writePreset("Stage", { { "xpos", 8.0f } });
    setUp();
    step(bar->nextButton);
    ASSERT_EQ(bar->currentPresetName, "Hall");
    const auto before = snapshotOf(*processor);
    // Deleted after the list was built, so the list still offers Stage.
    stage.deleteFile();

    // ID 3 is Stage: Default, Hall, Stage.
    bar->presetBox.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_TRUE(cardShows("Load Preset", "\"Stage\" could not be found: it is no longer in the preset folder.\n\n"
                                         "The list now shows the presets that are there."))
        << bar->modalLayer.getDescription();
    EXPECT_EQ(items().joinIntoString(","), "Default=1,Hall=2");
    EXPECT_EQ(bar->presetBox.getSelectedId(), 2);
    EXPECT_EQ(bar->currentPresetName, "Hall");
    EXPECT_EQ(storedName(), "Hall");
    EXPECT_EQ(snapshotOf(*processor), before);
    // The one apply is the earlier step to Hall; the failed selection applies nothing.
    EXPECT_EQ(applied, 1) << "only the load of Hall";
}

// A step that meets presets that fail goes on in its direction to the next
// entry that loads ("Default" always does), or back to where it was when it
// comes round without one. One card, for the first failure met; the failed
// files are never the target of SAVE and keep their bytes.
TEST(PresetBarSteps, StepPastPresetsThatFailToLoad)
{
    const juce::String notValid = " is not a valid ZM Spatial Reverb preset.";
    const juce::String notFound = " could not be found: it is no longer in the preset folder.\n\n"
                                  "The list now shows the presets that are there.";
    // Each character becomes one preset name; an empty string gives none.
    const auto lettersOf = [](const char* names) {
        juce::StringArray letters;
        for (const auto c : juce::String(names))
            letters.add(juce::String::charToString(c));
        return letters;
    };
    // Each preset's xpos differs from the others and from the user's 3.0, so the xpos after a step
    // tells which file was applied.
    const std::map<juce::String, float> xposOf { { "A", 2.0f }, { "B", 4.0f }, { "C", 8.0f }, { "Default", 5.0f } };
    struct Case
    {
        const char* damaged; // preset names
        const char* gone;
        const char* start;
        bool forward;
        const char* landed;
        juce::String card;
    };
    // Traces: B and C damaged, NEXT from A: B fails and gives the card, C fails without one,
    // Default loads. A, B and C damaged, NEXT from Default: all three fail and the step comes
    // round to Default, keeping xpos 3.0 with nothing applied. B damaged and C gone, NEXT from A:
    // B gives the only card, C is dropped, Default loads.
    const Case cases[] = {
        { "B", "", "A", true, "C", "\"B\"" + notValid },
        { "B", "", "C", false, "A", "\"B\"" + notValid },
        { "BC", "", "A", true, "Default", "\"B\"" + notValid },
        { "BC", "", "Default", false, "A", "\"C\"" + notValid },
        { "AB", "", "C", false, "Default", "\"B\"" + notValid },
        { "ABC", "", "Default", true, "Default", "\"A\"" + notValid },
        { "ABC", "", "Default", false, "Default", "\"C\"" + notValid },
        { "ABC", "", "A", true, "Default", "\"B\"" + notValid },
        { "ABC", "", "B", false, "Default", "\"A\"" + notValid },
        { "B", "C", "A", true, "Default", "\"B\"" + notValid },
        { "", "C", "Default", false, "B", "\"C\"" + notFound },
        { "A", "BC", "Default", true, "Default", "\"A\"" + notValid },
    };
    for (const auto& c : cases)
    {
        const auto what = juce::String(c.damaged) + " damaged, " + c.gone + " gone, " + (c.forward ? "NEXT" : "PREV")
                          + " from " + c.start;
        SCOPED_TRACE(what);
        // A fresh fixture, folder and processor for each case.
        PresetBarFixture f;
        for (const auto* name : { "A", "B", "C" })
            f.writePreset(name, { { "xpos", xposOf.at(name) } });
        for (const auto& name : lettersOf(c.damaged))
            kw_presetFileIn(f.presetFolder(), name).replaceWithText("not a preset");
        f.setUp();
        f.bar->rebuildPresetList(c.start);
        setParameter(*f.processor, "xpos", 3.0f); // the user's own change since
        for (const auto& name : lettersOf(c.gone))
            kw_presetFileIn(f.presetFolder(), name).deleteFile(); // after the list was made
        std::map<juce::String, std::string> bytesBefore;
        for (const juce::String name : { "A", "B", "C" })
            bytesBefore[name] = bytesOf(kw_presetFileIn(f.presetFolder(), name));

        f.click(c.forward ? f.bar->nextButton : f.bar->prevButton);

        const juce::String landed = c.landed;
        EXPECT_EQ(f.bar->presetBox.getText(), landed);
        // For Default the bar's name is empty, while the stored property reads "Default".
        EXPECT_EQ(f.bar->currentPresetName, landed == "Default" ? juce::String() : landed);
        EXPECT_EQ(f.processor->apvts.state.getProperty(kProp_CurrentPresetNameID).toString(), landed);
        const bool cameBack = landed == c.start;
        // A step that comes back to its start applies nothing and keeps the user's 3.0; any other
        // landing applies once.
        EXPECT_FLOAT_EQ(parameterValue(*f.processor, "xpos"), cameBack ? 3.0f : xposOf.at(landed));
        EXPECT_EQ(f.applied, cameBack ? 0 : 1);
        EXPECT_TRUE(f.cardShows("Load Preset", c.card)) << f.bar->modalLayer.getDescription();
        for (const auto& name : lettersOf(c.gone))
            EXPECT_FALSE(f.bar->presetNames.contains(name)) << name << " is gone";
        f.click(f.bar->modalLayer.okButton);
        EXPECT_FALSE(f.bar->modalLayer.isVisible()) << "one card for one step";

        // SAVE writes where the step ended; a failed file keeps its bytes.
        f.click(f.bar->saveButton);
        // The entry landed on is exempt, since SAVE may have rewritten it.
        for (const juce::String name : { "A", "B", "C" })
            EXPECT_TRUE(name == landed || bytesOf(kw_presetFileIn(f.presetFolder(), name)) == bytesBefore[name])
                << name;
        // Only a landed preset has a file to compare with the current state; Default has none.
        if (landed != "Default")
        {
            EXPECT_EQ(bytesOf(kw_presetFileIn(f.presetFolder(), landed)),
                      kw_presetText(f.processor->apvts.copyState()).toStdString());
        }
    }
}

TEST_F(PresetBarTest, AFolderThatCannotBeCreatedIsReportedOnce)
{
    // A plain file where the folder should be makes creating the folder fail.
    data.child("Presets").replaceWithText("a file where the folder should be");
    setUp();
    const auto path = data.child("Presets").getFullPathName();
    EXPECT_TRUE(bar->modalLayer.isVisible());
    EXPECT_EQ(bar->modalLayer.title, "Preset Folder");
    EXPECT_TRUE(bar->modalLayer.getDescription().startsWith("Could not create the preset folder:\n" + path + "\n\n"))
        << bar->modalLayer.getDescription();
    click(bar->modalLayer.okButton);

    // A second rebuild shows no card: the failure is reported once per bar, and the list still
    // holds Default only.
    bar->rebuildPresetList({});
    EXPECT_FALSE(bar->modalLayer.isVisible()) << "reported once per bar";
    EXPECT_EQ(items().joinIntoString(","), "Default=1");
}

TEST_F(PresetBarTest, LaysOutItsControlsAndShowsDisabledTextsDimmed)
{
    writePreset("Hall");
    setUp();
    EXPECT_EQ(bar->prevButton.getBounds(), juce::Rectangle<int>(6, 4, 24, 24));
    EXPECT_EQ(bar->presetBox.getBounds(), juce::Rectangle<int>(34, 4, 188, 24));
    EXPECT_EQ(bar->nextButton.getBounds(), juce::Rectangle<int>(226, 4, 24, 24));
    EXPECT_EQ(bar->saveButton.getBounds(), juce::Rectangle<int>(268, 4, 62, 24));
    EXPECT_EQ(bar->saveAsButton.getBounds(), juce::Rectangle<int>(340, 4, 78, 24));
    EXPECT_EQ(bar->deleteButton.getBounds(), juce::Rectangle<int>(428, 4, 66, 24));

    // The brightest pixel of each button's text: DELETE (disabled while
    // "Default" is selected) is drawn in the dim read-out colour.
    const auto image = bar->createComponentSnapshot(bar->getLocalBounds(), true, 1.0f);
    // The snapshot is at scale 1, so button bounds are pixel coordinates in it; each button is
    // searched 6 pixels in from every edge to leave out its border.
    const auto brightestIn = [&](juce::Rectangle<int> area) {
        float brightest = 0.0f;
        for (int y = area.getY() + 6; y < area.getBottom() - 6; ++y)
            for (int x = area.getX() + 6; x < area.getRight() - 6; ++x)
                brightest = std::max(brightest, image.getPixelAt(x, y).getBrightness());
        return brightest;
    };
    // With Default selected DELETE is disabled, and its text must be dimmer than SAVE's by more
    // than 0.1.
    EXPECT_LT(brightestIn(bar->deleteButton.getBounds()), brightestIn(bar->saveButton.getBounds()) - 0.1f);
}

// The chevrons point the way they step: on the middle row the tip of "prev"
// lies left of the centre, that of "next" right of it; disabled, the symbol
// is dimmed.
TEST(PresetBarLooks, ChevronsPointTheirWayAndDimWhenDisabled)
{
    // A 24 by 24 button snapshotted at 4x gives a 96 by 96 image; rows 46 to 49 lie on its centre
    // line and columns below 48 are the left half. Brightness is weighted by alpha so transparent
    // pixels count as nothing. Returns left minus right on those rows, and the brightest weighted
    // pixel overall.
    const auto symbolSide = [](KW_ChevronButton& chevron) {
        chevron.setSize(24, 24);
        const auto image = chevron.createComponentSnapshot({ 0, 0, 24, 24 }, true, 4.0f);
        float left = 0.0f, right = 0.0f, brightest = 0.0f;
        for (int y = 20; y < 76; ++y)
            for (int x = 20; x < 76; ++x)
            {
                const float b = image.getPixelAt(x, y).getAlpha() / 255.0f * image.getPixelAt(x, y).getBrightness();
                if (y >= 46 && y < 50)
                    (x < 48 ? left : right) += b;
                brightest = std::max(brightest, b);
            }
        return std::make_pair(left - right, brightest);
    };
    KW_ChevronButton prev("prev", true), next("next", false);
    const auto [prevSide, prevBright] = symbolSide(prev);
    const auto [nextSide, nextBright] = symbolSide(next);
    // A tip on the left puts more ink left of centre on the middle rows, so prev's difference is
    // positive and next's negative.
    EXPECT_GT(prevSide, 0.0f);
    EXPECT_LT(nextSide, 0.0f);
    prev.setEnabled(false);
    // Disabled, prev's brightest pixel must drop by more than 0.1.
    EXPECT_LT(symbolSide(prev).second, prevBright - 0.1f);
    EXPECT_GT(nextBright, 0.0f);
}

TEST(PresetBarLooks, TheDialogFieldTakesTheDialogColoursOverTheDarkScheme)
{
    KW_DialogLookAndFeel dialog;
    KW_LAFColours scheme;
    // The dark scheme and the dialog look-and-feel answer the same colour ID with different
    // colours, so the dialog's field is not drawn with the dark background.
    EXPECT_EQ(scheme.findColour(juce::TextEditor::backgroundColourId), juce::Colour(0xff0d0d0e));
    EXPECT_EQ(dialog.findColour(juce::TextEditor::backgroundColourId), juce::Colour(0x0dffffff));
    EXPECT_EQ(dialog.findColour(juce::TextEditor::highlightColourId), juce::Colour(0x4ce0a95c));
    EXPECT_EQ(dialog.findColour(juce::TextButton::buttonColourId), juce::Colour(0xff1a1a1a));
    EXPECT_EQ(dialog.findColour(juce::PopupMenu::highlightedTextColourId),
              juce::Colour(0xfff2f0ec).withBrightness(1.0f));
}
