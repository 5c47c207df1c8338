#pragma once

// The window's only dialog mechanism: a layer over the whole main view with a
// dark veil and one centred card (a title, a wrapped message, an optional
// text field, one or two buttons). Opening a card returns at once; the
// outcome reaches the caller later through the card's callback, called at
// most once, after the layer has been hidden, with 1 for OK (button or
// Return) or 0 for cancel ("Cancel" or Escape) and the text field's content
// (empty on cards without a field). A card opened while another is open
// replaces it; the replaced card's callback is dropped uncalled.

#include "editor/presets/KW_PresetLooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KW_ModalLayer : public juce::Component, private juce::FocusChangeListener
{
public:
    using ResultCallback = std::function<void(int result, const juce::String& text)>;

    KW_ModalLayer();
    ~KW_ModalLayer() override;

    // Opens a card over the layer's parent; without a parent nothing happens
    // and the callback is dropped.
    void present(const juce::String& title, const juce::String& message, const juce::String& okText, bool showCancel,
                 bool showTextField, const juce::String& initialText, ResultCallback callback);
    // A card with the single button "OK" and no callback.
    void showMessage(const juce::String& title, const juce::String& message);
    // A card with the caller's OK text and "Cancel".
    void showConfirm(const juce::String& title, const juce::String& message, const juce::String& okText,
                     ResultCallback callback);
    // Closes the open card and reports; nothing when no card is open.
    void dismiss(int result);

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void parentHierarchyChanged() override;

    KW_DialogLookAndFeel dialogLookAndFeel;
    juce::TextEditor nameEditor;
    juce::TextButton okButton;
    juce::TextButton cancelButton { "Cancel" };
    juce::TextLayout messageLayout;
    juce::Rectangle<int> cardBounds;
    juce::Rectangle<int> messageBounds;
    juce::String title;
    bool hasTextField = false;
    ResultCallback resultCallback;

private:
    void takeCardFocus();
    void globalFocusChanged(juce::Component* focusedComponent) override;
};
