// zm_window_host: a minimal plug-in host with a real window, for the test
// that runs under a virtual X display. It loads the built VST3 through the
// framework's hosting classes, shows the plug-in's editor in a top-level
// window and then, step by step on its message loop, plays a user: takes a
// screenshot of the screen and checks that it shows the ZAMORVA window,
// presses and drags on the room view with xdotool and reads "xpos" and
// "ypos" back through the host's parameter interface, saves a preset with
// SAVE AS and a typed name and finds its file, steps through the preset bar
// and sees the parameters change through the host (and a step meet a
// corrupted preset, show its message card and go on to the next preset),
// drags the resize corner and reads "editorscale" back from the plug-in's
// saved state, and finally opens the window again over a restored session
// whose values differ from its stored preset and sees them kept. It also
// sees the read-outs change on screen when the listener is dragged, and
// double-clicks the head-angle dial (which keeps its angle) and the damping
// knob (which returns to its default).
//
//   zm_window_host VST3_BUNDLE WORK_DIR
//
// Exit status 0 when every check passed; the log says what was seen.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
constexpr int kDesignWidth = 900;
constexpr int kDesignHeight = 727;
const juce::Rectangle<int> kRoomView { 246, 258, 408, 429 };
// A band of the header's photograph, left of the title; the dialog veil
// darkens it.
const juce::Rectangle<int> kHeaderBand { 20, 60, 150, 40 };
// The value ends of the pre-delay and the distance read-outs.
const juce::Rectangle<int> kPreDelayValue { 142, 693, 70, 16 };
const juce::Rectangle<int> kDistanceValue { 804, 693, 70, 16 };
const juce::Point<float> kDialCentre { 119.0f, 432.0f };
const juce::Point<float> kDampingKnobCentre { 170.0f, 580.0f };
constexpr int kCommandTimeoutMs = 15000;

void log(const juce::String& line) { std::cout << line << std::endl; }

// Runs a command to its end (time-boxed); returns whether it succeeded.
bool run(const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        log("cannot start: " + command.joinIntoString(" "));
        return false;
    }
    const bool finished = process.waitForProcessToFinish(kCommandTimeoutMs);
    const auto output = process.readAllProcessOutput().trim();
    if (!finished)
    {
        process.kill();
        log("timed out: " + command.joinIntoString(" "));
        return false;
    }
    const auto code = process.getExitCode();
    if (code != 0)
        log("failed (" + juce::String(code) + "): " + command.joinIntoString(" ") + "\n" + output);
    return code == 0;
}

juce::StringArray xdotool(std::initializer_list<juce::String> arguments)
{
    juce::StringArray command { "xdotool" };
    for (const auto& argument : arguments)
        command.add(argument);
    return command;
}

class HostWindow : public juce::DocumentWindow
{
public:
    explicit HostWindow(juce::AudioProcessorEditor& editor)
        : juce::DocumentWindow("ZM window test host", juce::Colours::darkgrey, 0, true)
    {
        setUsingNativeTitleBar(true);
        setContentNonOwned(&editor, true);
        setTopLeftPosition(40, 40);
        setVisible(true);
    }
    void closeButtonPressed() override {}
};

class WindowTest : private juce::Timer
{
public:
    WindowTest(juce::File bundle, juce::File work) : bundleFile(bundle), workDir(work) {}

    int run()
    {
        if (!load())
            return 1;
        steps = {
            [this] { return waitForWindow(); },
            [this] { return screenshotShowsTheWindow(); },
            [this] { return captureTheReadouts(); },
            [this] { return dragOnTheRoomView(); },
            [this] { return listenerFollowedTheDrag(); },
            [this] { return readoutsFollowedTheDrag(); },
            [this] { return turnTheHeadAndTheDamping(); },
            [this] { return doubleClickTheDialAndTheDampingKnob(); },
            [this] { return onlyTheKnobReturnedToItsDefault(); },
            [this] { return clickSaveAs(); },
            [this] { return typeThePresetName(); },
            [this] { return confirmThePresetName(); },
            [this] { return savedPresetIsInTheFolder(); },
            [this] { return stepToDefault(); },
            [this] { return stepToTheBrokenPreset(); },
            [this] { return brokenPresetShowsItsCard(); },
            [this] { return cardClosed(); },
            [this] { return presetReachedTheHost(); },
            [this] { return pressTheResizeCorner(); },
            [this] { return dragTheResizeCorner(); },
            [this] { return releaseTheResizeCorner(); },
            [this] { return scaleFollowedTheResize(); },
            [this] { return turnTheGainAwayFromThePreset(); },
            [this] { return reopenTheSessionInANewWindow(); },
            [this] { return reopenedWindowKeptTheSession(); },
        };
        startTimer(100);
        juce::MessageManager::getInstance()->runDispatchLoop();
        close();
        log(failures == 0 ? "PASS" : "FAIL: " + juce::String(failures) + " check(s) failed");
        return failures == 0 ? 0 : 1;
    }

private:
    // Each step returns the milliseconds to wait before the next one, or -1
    // to stop.
    using Step = std::function<int()>;

    void timerCallback() override
    {
        stopTimer();
        if (stepIndex >= steps.size())
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        const int wait = steps[stepIndex++]();
        if (wait < 0)
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        startTimer(juce::jmax(1, wait));
    }

    void check(bool condition, const juce::String& what)
    {
        log((condition ? "ok   " : "FAIL ") + what);
        if (!condition)
            ++failures;
    }

    bool load()
    {
        writeTestPresets();
        formatManager.addFormat(new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        formatManager.getFormat(0)->findAllTypesForFile(found, bundleFile.getFullPathName());
        if (found.isEmpty())
        {
            log("FAIL no plug-in in " + bundleFile.getFullPathName());
            return false;
        }
        juce::String error;
        instance = formatManager.createPluginInstance(*found[0], 44100.0, 512, error);
        if (instance == nullptr)
        {
            log("FAIL cannot instantiate: " + error);
            return false;
        }
        instance->prepareToPlay(44100.0, 512);
        editor.reset(instance->createEditorIfNeeded());
        if (editor == nullptr)
        {
            log("FAIL the plug-in has no editor");
            return false;
        }
        check(editor->getWidth() == kDesignWidth && editor->getHeight() == kDesignHeight,
              "the editor opens at 900 x 727 (" + juce::String(editor->getWidth()) + " x "
                  + juce::String(editor->getHeight()) + ")");
        window = std::make_unique<HostWindow>(*editor);
        return true;
    }

    void close()
    {
        window.reset();
        if (editor != nullptr)
            instance->editorBeingDeleted(editor.get());
        editor.reset();
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
    }

    juce::AudioProcessorParameter* parameterNamed(const juce::String& name) const
    {
        for (auto* parameter : instance->getParameters())
            if (parameter->getName(64) == name)
                return parameter;
        return nullptr;
    }

    // The plain value of a parameter as the host sees it (normalised value
    // through the plug-in's own range).
    float plainValue(const juce::String& name, float minimum, float maximum) const
    {
        auto* parameter = parameterNamed(name);
        return parameter == nullptr ? std::nanf("") : minimum + (maximum - minimum) * parameter->getValue();
    }

    // "editorscale" as the plug-in stored it in the state the host saves:
    // the VST3 component's chunk inside the host's own wrapper.
    double storedScale() const
    {
        const auto text = storedProperty("editorscale");
        return text.isEmpty() ? -1.0 : text.getDoubleValue();
    }

    juce::String storedProperty(const juce::String& name) const
    {
        juce::MemoryBlock state;
        instance->getStateInformation(state);
        juce::MemoryBlock component;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize())))
            if (auto* chunk = xml->getChildByName("IComponent"))
                component.fromBase64Encoding(chunk->getAllSubText());
        const juce::String key = name + "=\"";
        const auto* bytes = static_cast<const char*>(component.getData());
        const auto* end = bytes + component.getSize();
        const auto* found = std::search(bytes, end, key.toRawUTF8(), key.toRawUTF8() + key.length());
        if (found == end)
            return {};
        return juce::String(found + key.length(),
                            static_cast<size_t>(juce::jmin<std::ptrdiff_t>(end - found - key.length(), 64)))
            .upToFirstOccurrenceOf("\"", false, false);
    }

    juce::Point<int> onScreen(juce::Point<float> designPoint) const
    {
        const float scale = static_cast<float>(editor->getWidth()) / kDesignWidth;
        return editor->getScreenPosition() + (designPoint * scale).roundToInt();
    }

    int waitForWindow()
    {
        check(editor->isShowing(), "the editor is showing in a top-level window");
        // A window manager that is still settling may hand the new window a
        // passing size; the plug-in then keeps within its limits. Give the
        // design size back, as a host restoring its window would.
        if (editor->getWidth() != kDesignWidth || editor->getHeight() != kDesignHeight)
        {
            log("the window manager resized the window to " + juce::String(editor->getWidth()) + " x "
                + juce::String(editor->getHeight()) + "; restoring 900 x 727");
            editor->setSize(kDesignWidth, kDesignHeight);
        }
        return 1500; // let the window manager map it and the first paints land
    }

    int screenshotShowsTheWindow()
    {
        const auto shot = workDir.getChildFile("screen.png");
        if (!::run({ "import", "-window", "root", shot.getFullPathName() }))
        {
            check(false, "screenshot taken");
            return -1;
        }
        const auto screen = juce::ImageFileFormat::loadFrom(shot);
        check(screen.isValid(), "screenshot taken: " + shot.getFullPathName());
        if (!screen.isValid())
            return -1;

        const auto area = editor->getScreenBounds();
        const auto pixelAt = [&](int designX, int designY) {
            return screen.getPixelAt(area.getX() + designX, area.getY() + designY);
        };
        // The plug-in draws in its own embedded X window, so only the screen
        // shows it: the photograph behind the header, the accent of the
        // knobs' value arcs, the dark background of the controls.
        float headerBrightness = 0.0f, lowerBrightness = 0.0f;
        for (int x = 20; x < 880; x += 10)
        {
            headerBrightness += pixelAt(x, 170).getBrightness();
            lowerBrightness += pixelAt(x, 715).getBrightness();
        }
        check(headerBrightness > 2.0f * lowerBrightness + 2.0f,
              "the photograph lights the header above the dark controls (" + juce::String(headerBrightness / 86.0f, 2)
                  + " against " + juce::String(lowerBrightness / 86.0f, 2) + ")");
        int accent = 0;
        for (int y = 380; y < 460; ++y)
            for (int x = 692; x < 870; ++x)
            {
                const auto c = pixelAt(x, y);
                if (c.getRed() > 180 && c.getGreen() > 130 && c.getGreen() < 200 && c.getBlue() < 130)
                    ++accent;
            }
        check(accent > 100, "the knobs show their accent arcs (" + juce::String(accent) + " pixels)");

        // The header's title in white over the photograph, and the room
        // view's light outlines over the dark floor.
        const auto brightIn = [&](juce::Rectangle<int> design) {
            int bright = 0;
            for (int y = design.getY(); y < design.getBottom(); ++y)
                for (int x = design.getX(); x < design.getRight(); ++x)
                    if (screen.getPixelAt(area.getX() + x, area.getY() + y).getBrightness() > 0.85f)
                        ++bright;
            return bright;
        };
        check(brightIn({ 330, 40, 240, 30 }) > 60, "the title ZAMORVA is drawn in the header");
        check(brightIn(kRoomView) > 400, "the room view is drawn");
        check(area.getWidth() == kDesignWidth && area.getHeight() == kDesignHeight,
              "the window is 900 x 727 on screen (" + juce::String(area.getWidth()) + " x "
                  + juce::String(area.getHeight()) + ")");
        return 100;
    }

    int dragOnTheRoomView()
    {
        xposBefore = plainValue("Xpos", 0.8f, 9.3f);
        yposBefore = plainValue("Ypos", 0.0f, 12.0f);
        // The press lands on the canvas centre, whose floor point is
        // (5.2354, 11.2606); the drag ends further back and to the left.
        const auto press = onScreen(kRoomView.getPosition().toFloat() + juce::Point<float>(204.0f, 227.12f));
        const auto release = onScreen(kRoomView.getPosition().toFloat() + juce::Point<float>(120.0f, 330.0f));
        log("press at " + press.toString() + ", release at " + release.toString());
        const bool moved = ::run(xdotool({ "mousemove", "--sync", juce::String(press.x), juce::String(press.y) }))
                           && ::run(xdotool({ "mousedown", "1" }))
                           && ::run(xdotool({ "mousemove", "--sync", juce::String((press.x + release.x) / 2),
                                              juce::String((press.y + release.y) / 2) }))
                           && ::run(
                               xdotool({ "mousemove", "--sync", juce::String(release.x), juce::String(release.y) }));
        check(moved, "xdotool pressed and dragged on the room view");
        return moved ? 500 : -1;
    }

    int listenerFollowedTheDrag()
    {
        const float xpos = plainValue("Xpos", 0.8f, 9.3f);
        const float ypos = plainValue("Ypos", 0.0f, 12.0f);
        ::run(xdotool({ "mouseup", "1" }));
        log("xpos " + juce::String(xposBefore) + " -> " + juce::String(xpos) + ", ypos " + juce::String(yposBefore)
            + " -> " + juce::String(ypos));
        check(std::abs(xpos - xposBefore) > 0.3f && std::abs(ypos - yposBefore) > 0.3f,
              "the drag moved \"xpos\" and \"ypos\" as the host sees them");
        check(xpos < 5.0f && ypos < 8.7f, "toward the left and the back of the hall");
        return 300;
    }

    // ---- read-outs -----------------------------------------------------

    int captureTheReadouts()
    {
        readoutsBefore = captureWindow("readouts_before.png");
        check(readoutsBefore.isValid(), "captured the read-outs before the drag");
        return 100;
    }

    // Pixels of a design rectangle that differ clearly between two captures.
    static int changedPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> design)
    {
        if (!a.isValid() || !b.isValid())
            return -1;
        int changed = 0;
        for (int y = design.getY(); y < design.getBottom(); ++y)
            for (int x = design.getX(); x < design.getRight(); ++x)
                if (std::abs(a.getPixelAt(x, y).getBrightness() - b.getPixelAt(x, y).getBrightness()) > 0.2f)
                    ++changed;
        return changed;
    }

    // The drag moved the listener away from the source's side of the hall:
    // the pre-delay and the distance the window shows must have changed.
    int readoutsFollowedTheDrag()
    {
        const auto after = captureWindow("readouts_after.png");
        const int preDelay = changedPixels(readoutsBefore, after, kPreDelayValue);
        const int distance = changedPixels(readoutsBefore, after, kDistanceValue);
        check(preDelay > 10, "the pre-delay read-out changed with the drag (" + juce::String(preDelay) + " pixels)");
        check(distance > 10, "the distance read-out changed with the drag (" + juce::String(distance) + " pixels)");
        return 100;
    }

    // ---- double-clicks on the dial and a knob ---------------------------

    void setPlainValue(const juce::String& name, float minimum, float maximum, float value)
    {
        if (auto* parameter = parameterNamed(name))
            parameter->setValueNotifyingHost((value - minimum) / (maximum - minimum));
    }

    int turnTheHeadAndTheDamping()
    {
        setPlainValue("HeadAngle", -180.0f, 180.0f, -90.0f);
        setPlainValue("Damping", 0.3f, 2.0f, 0.5f);
        return 300; // the controls follow through the message loop
    }

    int doubleClickTheDialAndTheDampingKnob()
    {
        const auto doubleClickAt = [this](juce::Point<float> designPoint) {
            const auto at = onScreen(designPoint);
            return ::run(xdotool({ "mousemove", juce::String(at.x), juce::String(at.y) }))
                   && ::run(xdotool({ "click", "--repeat", "2", "--delay", "80", "1" }));
        };
        const bool clicked = doubleClickAt(kDialCentre) && doubleClickAt(kDampingKnobCentre);
        check(clicked, "xdotool double-clicked the head-angle dial and the damping knob");
        // A loaded machine may take a while to deliver the clicks and the knob's change.
        return clicked ? 1500 : -1;
    }

    int onlyTheKnobReturnedToItsDefault()
    {
        const float headAngle = plainValue("HeadAngle", -180.0f, 180.0f);
        const float damping = plainValue("Damping", 0.3f, 2.0f);
        log("after the double-clicks: head angle " + juce::String(headAngle, 2) + ", damping "
            + juce::String(damping, 2));
        check(std::abs(headAngle + 90.0f) < 0.01f, "the double-click left the head angle at -90");
        check(std::abs(damping - 1.0f) < 0.01f, "the double-click returned the damping to its default 1.0");
        return 100;
    }

    // ---- presets -------------------------------------------------------

    static juce::File presetFolder()
    {
        return juce::File(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getFullPathName()
                          + "/Application Support/Halvane/ZM Spatial Reverb/Presets");
    }

    // Written before the plug-in is loaded: a preset to choose in the bar,
    // with values away from the defaults, and a corrupted one.
    static void writeTestPresets()
    {
        presetFolder().createDirectory();
        const juce::String frontRow =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<APVTSZMSpatialReverbpluginin>\r\n"
            "  <PARAM id=\"bass\" value=\"3.0\"/>\r\n  <PARAM id=\"damping\" value=\"1.5\"/>\r\n"
            "  <PARAM id=\"dry\" value=\"0.5\"/>\r\n  <PARAM id=\"gain\" value=\"1.25\"/>\r\n"
            "  <PARAM id=\"headangle\" value=\"0.0\"/>\r\n  <PARAM id=\"pointtosource\" value=\"0.0\"/>\r\n"
            "  <PARAM id=\"xpos\" value=\"2.5\"/>\r\n  <PARAM id=\"ypos\" value=\"4.0\"/>\r\n"
            "</APVTSZMSpatialReverbpluginin>\r\n";
        presetFolder().getChildFile("Front Row.hvpreset").replaceWithText(frontRow);
        presetFolder().getChildFile("Broken.hvpreset").replaceWithText(frontRow.substring(0, 150));
    }

    bool clickAt(juce::Point<float> designPoint)
    {
        // Without --sync, which waits for a motion that never comes when the
        // pointer is already there; the server keeps the move before the click.
        const auto at = onScreen(designPoint);
        return ::run(xdotool({ "mousemove", juce::String(at.x), juce::String(at.y) }))
               && ::run(xdotool({ "click", "1" }));
    }

    // A capture of the plug-in window alone.
    juce::Image captureWindow(const juce::String& name)
    {
        const auto area = editor->getScreenBounds();
        const auto shot = workDir.getChildFile(name);
        ::run({ "import", "-window", "root", "-crop",
                juce::String(area.getWidth()) + "x" + juce::String(area.getHeight()) + "+" + juce::String(area.getX())
                    + "+" + juce::String(area.getY()),
                "+repage", shot.getFullPathName() });
        return juce::ImageFileFormat::loadFrom(shot);
    }

    // The mean brightness of a design rectangle of a capture.
    static float meanBrightness(const juce::Image& image, juce::Rectangle<int> design)
    {
        if (!image.isValid())
            return -1.0f;
        float sum = 0.0f;
        for (int y = design.getY(); y < design.getBottom(); ++y)
            for (int x = design.getX(); x < design.getRight(); ++x)
                sum += image.getPixelAt(x, y).getBrightness();
        return sum / static_cast<float>(design.getWidth() * design.getHeight());
    }

    // The bar sits at (200, 140) of the design; its buttons at fixed places.
    static juce::Point<float> inBar(float x, float y) { return { 200.0f + x, 140.0f + y }; }

    int clickSaveAs()
    {
        headerBefore = meanBrightness(captureWindow("before_card.png"), kHeaderBand);
        const bool clicked = clickAt(inBar(379.0f, 16.0f));
        check(clicked, "xdotool clicked SAVE AS");
        return clicked ? 800 : -1;
    }

    int typeThePresetName()
    {
        const bool typed = ::run(xdotool({ "type", "--delay", "40", "Window Hall" }));
        check(typed, "xdotool typed the name \"Window Hall\"");
        return typed ? 500 : -1; // the field repaints
    }

    int confirmThePresetName()
    {
        // The card with the typed name, kept for the README.
        const auto card = captureWindow("card_save_as.png");
        check(meanBrightness(card, kHeaderBand) < 0.75f * headerBefore,
              "the card's veil darkens the window (header " + juce::String(meanBrightness(card, kHeaderBand), 3)
                  + " against " + juce::String(headerBefore, 3) + ")");
        const bool returned = ::run(xdotool({ "key", "Return" }));
        check(returned, "xdotool pressed Return");
        return 800;
    }

    int savedPresetIsInTheFolder()
    {
        const auto file = presetFolder().getChildFile("Window Hall.hvpreset");
        check(file.existsAsFile(), "SAVE AS wrote " + file.getFullPathName());
        const auto text = file.loadFileAsString();
        const juce::String head =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<APVTSZMSpatialReverbpluginin>\r\n";
        int params = 0;
        for (auto at = text.indexOf("\r\n  <PARAM id=\""); at >= 0; at = text.indexOf(at + 1, "\r\n  <PARAM id=\""))
            ++params;
        check(text.startsWith(head) && text.endsWith("\r\n</APVTSZMSpatialReverbpluginin>\r\n") && params == 8
                  && !text.contains("editorscale") && !text.contains("currentpresetname"),
              "the file is a preset: declaration, root, eight indented PARAM lines, CR LF line ends");
        const auto xposInFile = text.fromFirstOccurrenceOf("id=\"xpos\" value=\"", false, false)
                                    .upToFirstOccurrenceOf("\"", false, false)
                                    .getFloatValue();
        const float xpos = plainValue("Xpos", 0.8f, 9.3f);
        check(std::abs(xposInFile - xpos) < 0.01f,
              "it holds the dragged xpos (" + juce::String(xposInFile) + ", host " + juce::String(xpos) + ")");
        check(storedProperty("currentpresetname") == "Window Hall", "the new preset is selected");
        return 100;
    }

    // The list: Default, Broken, Front Row, Window Hall (selected).
    int stepToDefault()
    {
        const bool clicked = clickAt(inBar(238.0f, 16.0f));
        check(clicked, "xdotool clicked the next chevron");
        return clicked ? 600 : -1;
    }

    int stepToTheBrokenPreset()
    {
        check(std::abs(plainValue("Xpos", 0.8f, 9.3f) - 5.0f) < 1e-3f
                  && std::abs(plainValue("Ypos", 0.0f, 12.0f) - 11.0f) < 1e-3f,
              "stepping on to \"Default\" set the defaults (xpos 5, ypos 11) as the host sees them");
        brokenText = presetFolder().getChildFile("Broken.hvpreset").loadFileAsString();
        clickAt(inBar(238.0f, 16.0f));
        return 800;
    }

    int brokenPresetShowsItsCard()
    {
        const auto card = captureWindow("card_broken_preset.png");
        const float header = meanBrightness(card, kHeaderBand);
        const float cardInside = meanBrightness(card, { 250, 300, 150, 10 });
        check(header < 0.75f * headerBefore && cardInside < 0.15f, "the corrupted preset shows a message card (header "
                                                                       + juce::String(header, 3) + ", card "
                                                                       + juce::String(cardInside, 3) + ")");
        check(storedProperty("currentpresetname") == "Front Row",
              "the step went on past it to \"Front Row\", so SAVE cannot overwrite the broken file");
        const bool returned = ::run(xdotool({ "key", "Return" }));
        check(returned, "xdotool pressed Return on the card");
        return 600;
    }

    int cardClosed()
    {
        const float header = meanBrightness(captureWindow("card_closed.png"), kHeaderBand);
        check(header > 0.9f * headerBefore, "Return closed the card (header " + juce::String(header, 3) + ")");
        check(presetFolder().getChildFile("Broken.hvpreset").loadFileAsString() == brokenText,
              "the broken file is as it was");
        return 100;
    }

    int presetReachedTheHost()
    {
        const float xpos = plainValue("Xpos", 0.8f, 9.3f);
        const float ypos = plainValue("Ypos", 0.0f, 12.0f);
        const float gain = plainValue("Output Gain", 0.5f, 1.5f);
        log("after \"Front Row\": xpos " + juce::String(xpos) + ", ypos " + juce::String(ypos) + ", gain "
            + juce::String(gain));
        check(std::abs(xpos - 2.5f) < 1e-3f && std::abs(ypos - 4.0f) < 1e-3f && std::abs(gain - 1.25f) < 1e-3f,
              "stepping on to \"Front Row\" set its values as the host sees them");
        return 100;
    }

    // The resize corner is dragged in steps that each leave the message loop
    // time to follow: a loaded machine otherwise handles the release before
    // the last move and the window stops part of the way.
    int pressTheResizeCorner()
    {
        resizeCorner = editor->getScreenBounds().getBottomRight() - juce::Point<int>(4, 4);
        const bool pressed = ::run(xdotool(
                                 { "mousemove", "--sync", juce::String(resizeCorner.x), juce::String(resizeCorner.y) }))
                             && ::run(xdotool({ "mousedown", "1" }))
                             && ::run(xdotool({ "mousemove", "--sync", juce::String(resizeCorner.x + 100),
                                                juce::String(resizeCorner.y + 80) }));
        check(pressed, "xdotool pressed the window's resize corner");
        return pressed ? 500 : -1;
    }

    int dragTheResizeCorner()
    {
        const auto target = resizeCorner + juce::Point<int>(225, 182);
        const bool dragged = ::run(xdotool({ "mousemove", "--sync", juce::String(target.x), juce::String(target.y) }));
        check(dragged, "xdotool dragged the window's resize corner");
        return dragged ? 700 : -1;
    }

    int releaseTheResizeCorner()
    {
        const bool released = ::run(xdotool({ "mouseup", "1" }));
        check(released, "xdotool released the window's resize corner");
        return released ? 800 : -1;
    }

    int scaleFollowedTheResize()
    {
        const auto width = editor->getWidth();
        const double scale = storedScale();
        log("window now " + juce::String(width) + " x " + juce::String(editor->getHeight()) + ", stored editorscale "
            + juce::String(scale, 6));
        check(width > kDesignWidth + 100, "the window grew");
        check(std::abs(scale - width / 900.0) < 1e-4, "\"editorscale\" follows the width");
        check(std::abs(static_cast<double>(editor->getHeight()) - width * 727.0 / 900.0) <= 2.0,
              "the window kept its aspect ratio");
        const auto shot = workDir.getChildFile("screen_resized.png");
        ::run({ "import", "-window", "root", shot.getFullPathName() });
        return 100;
    }

    // ---- a session reopened over its stored preset ---------------------
    // "Front Row" (gain 1.25) is selected; the user turns the gain down, the
    // host saves the session, closes the window, restores the session and
    // opens the window again. The sound must not change with the window.

    static constexpr float kSessionGain = 0.55f;

    // A parameter's plain value as the plug-in stored it in the state the
    // host saves (the "PARAM" element's "value").
    float storedParameter(const juce::String& id) const
    {
        const auto text = storedProperty("id=\"" + id + "\" value");
        return text.isEmpty() ? std::nanf("") : text.getFloatValue();
    }

    int turnTheGainAwayFromThePreset()
    {
        auto* gain = parameterNamed("Output Gain");
        if (gain == nullptr)
        {
            check(false, "the host sees \"Output Gain\"");
            return -1;
        }
        gain->beginChangeGesture();
        gain->setValueNotifyingHost(kSessionGain - 0.5f); // the range is 0.5 to 1.5
        gain->endChangeGesture();
        return 500; // the host hands the change to the plug-in from its message loop
    }

    int reopenTheSessionInANewWindow()
    {
        window.reset();
        instance->editorBeingDeleted(editor.get());
        editor.reset();

        juce::MemoryBlock session;
        instance->getStateInformation(session);
        check(storedProperty("currentpresetname") == "Front Row"
                  && std::abs(storedParameter("gain") - kSessionGain) < 1e-3f,
              "the saved session holds \"Front Row\" with the gain turned to 0.55 ("
                  + juce::String(storedParameter("gain")) + ")");
        instance->setStateInformation(session.getData(), static_cast<int>(session.getSize()));

        editor.reset(instance->createEditorIfNeeded());
        if (editor == nullptr)
        {
            check(false, "the plug-in opens its editor again");
            return -1;
        }
        window = std::make_unique<HostWindow>(*editor);
        return 1000;
    }

    int reopenedWindowKeptTheSession()
    {
        const float gain = plainValue("Output Gain", 0.5f, 1.5f);
        const float xpos = plainValue("Xpos", 0.8f, 9.3f);
        log("after reopening: gain " + juce::String(gain) + ", xpos " + juce::String(xpos) + ", stored gain "
            + juce::String(storedParameter("gain")));
        check(editor->isShowing(), "the window opened again over the restored session");
        check(std::abs(gain - kSessionGain) < 1e-3f && std::abs(storedParameter("gain") - kSessionGain) < 1e-3f
                  && std::abs(xpos - 2.5f) < 1e-3f,
              "opening the window kept the session's gain 0.55, not the preset's 1.25");
        check(storedProperty("currentpresetname") == "Front Row", "and shows \"Front Row\" selected");
        return -1;
    }

    juce::File bundleFile, workDir;
    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<HostWindow> window;
    std::vector<Step> steps;
    juce::Point<int> resizeCorner;
    size_t stepIndex = 0;
    int failures = 0;
    float xposBefore = 0, yposBefore = 0;
    juce::String brokenText;
    float headerBefore = 0;
    juce::Image readoutsBefore;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: zm_window_host VST3_BUNDLE WORK_DIR\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    const juce::File work(juce::String::fromUTF8(argv[2]));
    work.createDirectory();
    WindowTest test(juce::File(juce::String::fromUTF8(argv[1])), work);
    return test.run();
}
