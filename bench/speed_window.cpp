// zm_speed_window: what one repaint of the plug-in window costs on one core,
// with the framework's software renderer (the one its Linux windows use):
// the whole main view at scales 1.0 and 1.5, and the room view alone (it is
// what a drag repaints). CPU time per repaint, best of several rounds.
//
// Usage: zm_speed_window [--rounds N] [--repaints N]
// Points HOME at a scratch folder first: the processor's constructor sets up
// its per-user data folder.

#include "bench/speed_common.h"

#include "editor/PluginEditor.h"
#include "plugin/ZMConstants.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

using namespace zm_speed;

namespace
{
// Best CPU milliseconds per call of `paint` over the rounds.
double bestMilliseconds(const std::function<void()>& paint, int rounds, int repaints)
{
    paint(); // first use: glyph caches, image decoding
    double best = 1e30;
    for (int r = 0; r < rounds; ++r)
    {
        const double start = threadSeconds();
        for (int i = 0; i < repaints; ++i)
            paint();
        best = std::min(best, (threadSeconds() - start) * 1000.0 / repaints);
    }
    return best;
}

// Paints a component and its children into an image of its window size, as
// the window's peer does for a full repaint.
std::function<void()> fullRepaint(juce::Component& component, juce::Image& target, float scale)
{
    return [&component, &target, scale] {
        juce::Graphics g(target);
        g.addTransform(juce::AffineTransform::scale(scale));
        component.paintEntireComponent(g, true);
    };
}
} // namespace

int main(int argc, char** argv)
{
    int rounds = 5, repaints = 40;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--repaints") == 0)
            repaints = std::max(1, std::atoi(argv[i + 1]));
    }

    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("zm_speed_window_home", "", false);
    home.getChildFile(".config").createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI framework;
        ZMSpatialReverbAudioProcessor processor;
        processor.apvts.state.setProperty(kProp_EditorScaleID, 1.0, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> window(processor.createEditorIfNeeded());
        auto& view = dynamic_cast<ZMSpatialReverbAudioProcessorEditor&>(*window).view;

        std::printf("| repaint | pixels | ms per repaint (one core) |\n|---|---:|---:|\n");
        for (const float scale : { 1.0f, 1.5f })
        {
            window->setSize(static_cast<int>(900.0f * scale), static_cast<int>(727.0f * scale));
            juce::Image image(juce::Image::RGB, window->getWidth(), window->getHeight(), true,
                              juce::SoftwareImageType());
            const double ms = bestMilliseconds(fullRepaint(*window, image, 1.0f), rounds, repaints);
            std::printf("| main view at %.1f | %d x %d | %.2f |\n", scale, image.getWidth(), image.getHeight(), ms);
        }
        for (const float scale : { 1.0f, 1.5f })
        {
            const auto size = (view.roomView.getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
            juce::Image image(juce::Image::RGB, size.getWidth(), size.getHeight(), true, juce::SoftwareImageType());
            const double ms = bestMilliseconds(fullRepaint(view.roomView, image, scale), rounds, repaints);
            std::printf("| room view alone at %.1f | %d x %d | %.2f |\n", scale, image.getWidth(), image.getHeight(),
                        ms);
        }
        processor.editorBeingDeleted(window.get());
    }
    home.deleteRecursively();
    return 0;
}
