#include "editor/overlays/KW_ModalLayer.h"

#include "editor/looks/KW_Fonts.h"
#include "plugin/ZMConstants.h"

namespace
{
constexpr int kCardWidth = 460;
constexpr int kInset = 22;
constexpr int kMessageWidth = 416;
constexpr int kMessageTop = 60;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 28;

juce::Font dialogFont(float height, const juce::String& style = "Regular")
{
    return kw_font("Helvetica Neue", height, style);
}

bool withoutModifiers(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    return !modifiers.isShiftDown() && !modifiers.isCtrlDown() && !modifiers.isAltDown() && !modifiers.isCommandDown();
}
} // namespace

KW_ModalLayer::KW_ModalLayer()
{
    setWantsKeyboardFocus(true);
    juce::Desktop::getInstance().addFocusChangeListener(this);

    addChildComponent(nameEditor);
    nameEditor.setLookAndFeel(&dialogLookAndFeel);
    nameEditor.setFont(dialogFont(15.0f));
    nameEditor.setJustification(juce::Justification::centredLeft);
    nameEditor.setIndents(8, 0);
    nameEditor.onReturnKey = [this] { dismiss(1); };
    nameEditor.onEscapeKey = [this] { dismiss(0); };

    for (auto* button : { &okButton, &cancelButton })
    {
        addChildComponent(*button);
        button->setLookAndFeel(&dialogLookAndFeel);
    }
    okButton.onClick = [this] { dismiss(1); };
    cancelButton.onClick = [this] { dismiss(0); };
}

KW_ModalLayer::~KW_ModalLayer()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    nameEditor.setLookAndFeel(nullptr);
    okButton.setLookAndFeel(nullptr);
    cancelButton.setLookAndFeel(nullptr);
}

void KW_ModalLayer::present(const juce::String& newTitle, const juce::String& message, const juce::String& okText,
                            bool showCancel, bool showTextField, const juce::String& initialText,
                            ResultCallback callback)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    title = newTitle;
    hasTextField = showTextField;
    // What the card says, for screen readers.
    setTitle(newTitle);
    setDescription(message);
    resultCallback = std::move(callback);

    juce::AttributedString text;
    text.append(message, dialogFont(14.0f), hv_textcolour.withAlpha(static_cast<juce::uint8>(0xd1)));
    text.setLineSpacing(3.0f);
    text.setJustification(juce::Justification::topLeft);
    text.setWordWrap(juce::AttributedString::byWord);
    text.setReadingDirection(juce::AttributedString::natural);
    messageLayout.createLayout(text, static_cast<float>(kMessageWidth));

    okButton.setButtonText(okText);
    okButton.setVisible(true);
    cancelButton.setVisible(showCancel);
    nameEditor.setVisible(showTextField);
    if (showTextField)
        nameEditor.setText(initialText, false);

    setBounds(0, 0, parent->getWidth(), parent->getHeight());
    setVisible(true);
    toFront(false);
    resized();
    repaint();

    if (showTextField)
        nameEditor.selectAll();
    takeCardFocus();
}

// Typing goes to the name field, other keys to the layer. A card opened while
// the window is being built (a stored preset that no longer loads) is not on
// screen yet: it takes the focus once it is.
void KW_ModalLayer::takeCardFocus()
{
    if (!isShowing())
        return;
    if (hasTextField)
        nameEditor.grabKeyboardFocus();
    else
        grabKeyboardFocus();
}

void KW_ModalLayer::parentHierarchyChanged()
{
    if (isVisible() && !hasKeyboardFocus(true))
        takeCardFocus();
}

// An open card keeps the keyboard. A window embedded in a host loses the
// system focus for a moment when it is clicked, and when the focus comes back
// the framework hands it to the control that held it before the click, even
// if a card was opened by that click: Return would then miss the card and a
// key could reach a control behind the veil. Only focus that moved within
// this native window is taken back, never the system's focus from another.
void KW_ModalLayer::globalFocusChanged(juce::Component* focusedComponent)
{
    auto* peer = getPeer();
    if (isVisible() && focusedComponent != nullptr && focusedComponent != this && !isParentOf(focusedComponent)
        && peer != nullptr && focusedComponent->getPeer() == peer && peer->isFocused())
        takeCardFocus();
}

void KW_ModalLayer::showMessage(const juce::String& newTitle, const juce::String& message)
{
    present(newTitle, message, "OK", false, false, {}, {});
}

void KW_ModalLayer::showConfirm(const juce::String& newTitle, const juce::String& message, const juce::String& okText,
                                ResultCallback callback)
{
    present(newTitle, message, okText, true, false, {}, std::move(callback));
}

void KW_ModalLayer::dismiss(int result)
{
    if (!isVisible())
        return;
    const auto text = hasTextField ? nameEditor.getText() : juce::String();
    auto callback = std::move(resultCallback);
    resultCallback = nullptr;
    setVisible(false);
    if (callback)
        callback(result, text);
}

void KW_ModalLayer::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0x8c000000));

    const auto card = cardBounds.toFloat();
    g.setColour(hv_dialog_bg);
    g.fillRoundedRectangle(card, 6.0f);
    g.setColour(hv_dialog_border);
    g.drawRoundedRectangle(card, 6.0f, 1.0f);

    g.setColour(hv_textcolour);
    g.setFont(dialogFont(18.0f, "Medium"));
    g.drawText(
        title,
        juce::Rectangle<float>(card.getX() + kInset, card.getY() + kInset, static_cast<float>(kMessageWidth), 24.0f),
        juce::Justification::centredLeft, false);

    messageLayout.draw(g, messageBounds.toFloat());
}

bool KW_ModalLayer::keyPressed(const juce::KeyPress& key)
{
    if (withoutModifiers(key))
    {
        if (key.getKeyCode() == juce::KeyPress::escapeKey)
            dismiss(0);
        else if (key.getKeyCode() == juce::KeyPress::returnKey)
            dismiss(1);
    }
    return true;
}

void KW_ModalLayer::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const int messageHeight = juce::roundToInt(messageLayout.getHeight());
    const int cardHeight = messageHeight + (hasTextField ? 168 : 124);

    cardBounds = { width / 2 - kCardWidth / 2, height / 2 - cardHeight / 2, kCardWidth, cardHeight };
    messageBounds = { width / 2 - kMessageWidth / 2, cardBounds.getY() + kMessageTop, kMessageWidth, messageHeight };

    int buttonsY = cardBounds.getY() + messageHeight + 74;
    if (hasTextField)
    {
        nameEditor.setBounds(width / 2 - kMessageWidth / 2, cardBounds.getY() + kMessageTop + messageHeight + 14,
                             kMessageWidth, 30);
        buttonsY = cardBounds.getY() + messageHeight + 118;
    }
    const int okX = cardBounds.getRight() - kInset - kButtonWidth;
    okButton.setBounds(okX, buttonsY, kButtonWidth, kButtonHeight);
    if (cancelButton.isVisible())
        cancelButton.setBounds(okX - 10 - kButtonWidth, buttonsY, kButtonWidth, kButtonHeight);
}
