// The in-window dialog layer: its three kinds of card, the keys, the
// callback contract and the card's geometry.

#include "EditorTestSupport.h"
#include "editor/overlays/KW_ModalLayer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Reported
{
    int result;
    juce::String text;
};

class ModalLayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        parent.setSize(900, 727);
        parent.addChildComponent(layer);
    }

    KW_ModalLayer::ResultCallback recorder()
    {
        return [this](int result, const juce::String& text) { reports.push_back({ result, text }); };
    }

    juce::Component parent;
    KW_ModalLayer layer;
    std::vector<Reported> reports;
};

const juce::KeyPress kReturn { juce::KeyPress::returnKey };
const juce::KeyPress kEscape { juce::KeyPress::escapeKey };
} // namespace

TEST_F(ModalLayerTest, MessageCardClosesOnOkReturnOrEscapeWithoutCallback)
{
    const std::function<void()> closers[] = {
        [&] { layer.okButton.onClick(); },
        [&] { layer.keyPressed(kReturn); },
        [&] { layer.keyPressed(kEscape); },
    };
    for (const auto& close : closers)
    {
        layer.showMessage("Load Preset", "\"x\" is not a valid preset.");
        EXPECT_TRUE(layer.isVisible());
        EXPECT_EQ(layer.getBounds(), parent.getLocalBounds());
        EXPECT_EQ(layer.okButton.getButtonText(), "OK");
        EXPECT_FALSE(layer.cancelButton.isVisible());
        EXPECT_FALSE(layer.nameEditor.isVisible());
        close();
        EXPECT_FALSE(layer.isVisible());
    }
}

TEST_F(ModalLayerTest, NameEntryReportsTheTypedTextAsItIs)
{
    struct Case
    {
        const char* what;
        std::function<void(KW_ModalLayer&)> close;
        int result;
    };
    const Case cases[] = {
        { "Return", [](KW_ModalLayer& l) { l.nameEditor.keyPressed(kReturn); }, 1 },
        { "Save button", [](KW_ModalLayer& l) { l.okButton.onClick(); }, 1 },
        { "Escape", [](KW_ModalLayer& l) { l.nameEditor.keyPressed(kEscape); }, 0 },
        { "Cancel button", [](KW_ModalLayer& l) { l.cancelButton.onClick(); }, 0 },
    };
    for (const auto& c : cases)
    {
        reports.clear();
        layer.present("Save Preset As", "Enter a name for this preset:", "Save", true, true, "Back Wall", recorder());
        EXPECT_EQ(layer.nameEditor.getText(), "Back Wall");
        EXPECT_EQ(layer.nameEditor.getHighlightedRegion(), juce::Range<int>(0, 9)) << "typing replaces the name";
        EXPECT_TRUE(layer.cancelButton.isVisible());
        layer.nameEditor.insertTextAtCaret(" new hall ");
        c.close(layer);
        zm_test::runMessagesFor(20); // the field reports its keys through the message loop
        EXPECT_FALSE(layer.isVisible()) << c.what;
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_EQ(reports[0].result, c.result) << c.what;
        EXPECT_EQ(reports[0].text, " new hall ") << c.what;
    }
}

TEST_F(ModalLayerTest, ConfirmationReportsWithoutTextAndAtMostOnce)
{
    layer.nameEditor.setText("left over");
    layer.showConfirm("Delete Preset", "Delete \"x\"?", "Delete", recorder());
    EXPECT_EQ(layer.okButton.getButtonText(), "Delete");
    layer.okButton.onClick();
    layer.okButton.onClick();
    layer.keyPressed(kEscape);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].result, 1);
    EXPECT_EQ(reports[0].text, "");
}

TEST_F(ModalLayerTest, KeysWithModifiersAreSwallowedWithoutEffect)
{
    layer.showConfirm("Delete Preset", "Delete \"x\"?", "Delete", recorder());
    for (const auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                                 juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier })
        for (const int code : { juce::KeyPress::returnKey, juce::KeyPress::escapeKey })
            EXPECT_TRUE(layer.keyPressed(juce::KeyPress(code, juce::ModifierKeys(modifier), 0)));
    EXPECT_TRUE(layer.keyPressed(juce::KeyPress('a')));
    EXPECT_TRUE(layer.isVisible());
    EXPECT_TRUE(reports.empty());
}

TEST_F(ModalLayerTest, ACallbackMayOpenTheNextCardAndAReplacedCardNeverReports)
{
    layer.showConfirm("First", "one", "OK", [this](int, const juce::String&) {
        reports.push_back({ 1, "first" });
        layer.showConfirm("Second", "two", "OK", recorder());
    });
    layer.okButton.onClick();
    EXPECT_TRUE(layer.isVisible());
    EXPECT_EQ(layer.title, "Second");
    layer.cancelButton.onClick();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].result, 0);

    reports.clear();
    layer.showConfirm("Replaced", "never reports", "OK", recorder());
    layer.showMessage("Replacing", "message");
    layer.okButton.onClick();
    EXPECT_TRUE(reports.empty());
}

TEST(ModalLayer, WithoutAParentPresentDoesNothing)
{
    KW_ModalLayer layer;
    bool called = false;
    layer.present("T", "M", "OK", true, true, "x", [&](int, const juce::String&) { called = true; });
    EXPECT_FALSE(layer.isVisible());
    layer.dismiss(1);
    EXPECT_FALSE(called);
}

// The card grows with the message's laid-out height; the buttons keep 22 px
// above its bottom edge and right edge.
TEST_F(ModalLayerTest, CardGeometryFollowsTheMessageHeight)
{
    const juce::String longMessage = "Could not write to:\n" + juce::String::repeatedString("/a/long/folder", 12)
                                     + "/Hall.hvpreset";
    for (const bool field : { false, true })
        for (const auto& message : { juce::String("Please enter a preset name."), longMessage })
        {
            layer.present("Title", message, "OK", true, field, {}, {});
            const int h = juce::roundToInt(layer.messageLayout.getHeight());
            const auto card = layer.cardBounds;
            const int cardHeight = h + (field ? 168 : 124);
            EXPECT_EQ(card, juce::Rectangle<int>(220, 363 - cardHeight / 2, 460, cardHeight));
            EXPECT_EQ(layer.messageBounds, juce::Rectangle<int>(242, card.getY() + 60, 416, h));
            EXPECT_EQ(layer.okButton.getBounds(), juce::Rectangle<int>(562, card.getBottom() - 50, 96, 28));
            EXPECT_EQ(layer.cancelButton.getBounds(), juce::Rectangle<int>(456, card.getBottom() - 50, 96, 28));
            if (field)
            {
                EXPECT_EQ(layer.nameEditor.getBounds(), juce::Rectangle<int>(242, card.getY() + 74 + h, 416, 30));
            }
            layer.dismiss(0);
        }
    layer.present("Title", longMessage, "OK", false, false, {}, {});
    EXPECT_GT(layer.messageLayout.getNumLines(), 1);
}

// In a real window (its own ctest entry runs it under a virtual X server and a
// window manager; the headless run skips it). A window embedded in a host
// loses the system's focus for a moment when it is clicked; when the focus
// comes back, the framework hands it to the control that held it before the
// click, even when that click opened a card. The card takes the keyboard back,
// so Return still closes it and no key reaches the control behind the veil.
TEST(ModalLayerOnScreen, AnOpenCardTakesTheKeyboardBackWhenTheWindowGetsTheFocusAgain)
{
    if (juce::SystemStats::getEnvironmentVariable("ZM_ON_SCREEN", {}).isEmpty())
        GTEST_SKIP() << "needs a display with a window manager (ctest: window.card_keeps_the_keyboard)";

    juce::Component window;
    juce::TextEditor control; // a control behind the veil that takes keys
    KW_ModalLayer layer;
    window.setSize(900, 727);
    control.setBounds(20, 20, 200, 30);
    window.addAndMakeVisible(control);
    window.addChildComponent(layer);
    window.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    window.setVisible(true);
    window.toFront(true);
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(zm_test::runMessagesUntil([&] { return peer->isFocused(); })) << "the window never got the focus";

    control.grabKeyboardFocus();
    ASSERT_TRUE(control.hasKeyboardFocus(false));
    peer->handleFocusLoss(); // the click: the host's window has the focus
    layer.showMessage("Load Preset", "\"B\" is not a valid ZM Spatial Reverb preset.");
    ASSERT_TRUE(layer.hasKeyboardFocus(false));
    peer->handleFocusGain(); // and gives it back: the framework restores the control
    EXPECT_TRUE(zm_test::runMessagesUntil([&] { return layer.hasKeyboardFocus(false); }))
        << "the control behind the veil kept the keyboard"
        << (peer->isFocused() ? "" : " (the window lost the system's focus meanwhile)");

    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_FALSE(layer.isVisible()) << "Return missed the card";
    window.removeFromDesktop();
}
