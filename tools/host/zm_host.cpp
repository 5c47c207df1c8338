// zm_host: drives ZMSpatialReverbAudioProcessor as a plug-in host would.
//
//   zm_host describe
//   zm_host render IN.wav OUT.wav [--block N[,N...]] [--set id=value]...
//                  [--load-state FILE] [--load-preset FILE] [--save-state FILE] [--tail SECONDS]
//   zm_host screenshot OUT.png [--set id=value]... [--scale S] [--rate HZ] [--load-state FILE] [--load-preset FILE] [--about]
//   zm_host readouts [--set id=value]... [--load-state FILE] [--load-preset FILE]
//
// describe builds a temporary processor, prints its name, the bus layouts it
// accepts and its parameters, and destroys it without preparing it.
// render feeds a sound file through one instance and writes a 2-channel
// 32-bit float WAV. A mono file is fed as two identical channels (the
// stereo-to-stereo layout); of a file with more channels the first two are
// used. Like the framework, it prepares with
// max(1024, largest block so far) and prepares again before a longer block.
// screenshot opens the plug-in's window off screen, as a host would show it
// for the given state, and writes what it draws as a PNG at the window's
// pixel size (900 x 727 times the scale); --rate prepares it at a host's
// sample rate first, --about opens the about overlay.
// readouts opens the window off screen for the given state and prints its
// read-outs (decay time, pre-delay, distance) as "CAPTION: value" lines, as
// the window shows them after its first timer tick.

#include "editor/PluginEditor.h"
#include "editor/presets/KW_PresetFiles.h"
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ZMConstants.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

namespace juce
{
// The framework's own step of the message loop (juce_events), declared here
// because this stand-in runs its loop without a modal-loop build.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr int kFrameworkMinimumBlock = 1024;

int fail(const juce::String& message)
{
    std::cerr << "zm_host: " << message << std::endl;
    return 1;
}

void printUsage()
{
    std::cerr << "usage: zm_host describe\n"
                 "       zm_host render IN.wav OUT.wav [--block N[,N...]] [--set id=value]...\n"
                 "                      [--load-state FILE] [--load-preset FILE] [--save-state FILE] [--tail SECONDS]\n"
                 "       zm_host screenshot OUT.png [--set id=value]... [--scale S] [--rate HZ] [--load-state FILE] "
                 "[--load-preset FILE] [--about]\n"
                 "       zm_host readouts [--set id=value]... [--load-state FILE] [--load-preset FILE]\n";
}

juce::String layoutName(const juce::AudioChannelSet& set)
{
    return set.isDisabled() ? juce::String("disabled") : set.getDescription();
}

int describe()
{
    auto processor = std::make_unique<ZMSpatialReverbAudioProcessor>();
    std::cout << "name: " << processor->getName() << "\n";
    std::cout << "latency: " << processor->getLatencySamples()
              << " samples, tail: " << processor->getTailLengthSeconds() << " s\n";

    std::cout << "accepted layouts (input -> output):\n";
    const juce::AudioChannelSet candidates[] = { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::mono(),
                                                 juce::AudioChannelSet::stereo(), juce::AudioChannelSet::createLCR(),
                                                 juce::AudioChannelSet::quadraphonic() };
    for (const auto& in : candidates)
        for (const auto& out : candidates)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add(in);
            layout.outputBuses.add(out);
            if (processor->checkBusesLayoutSupported(layout))
                std::cout << "  " << layoutName(in) << " -> " << layoutName(out) << "\n";
        }

    std::cout << "parameters:\n";
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        std::cout << "  " << ranged->getParameterID() << "  \"" << ranged->getName(100) << "\"  " << range.start
                  << " to " << range.end << "  default " << ranged->getText(ranged->getDefaultValue(), 100) << "\n";
    }
    return 0;
}

struct RenderOptions
{
    juce::File input, output, loadState, loadPreset, saveState;
    std::vector<int> blocks { 1024 };
    juce::StringPairArray settings;
    juce::StringArray settingOrder;
    double tailSeconds = -1.0; // the processor's own tail
    float scale = 1.0f;        // screenshot: the window's scale
    double rate = 0.0;         // screenshot: the host's sample rate (0: not prepared)
};

bool parseBlocks(const juce::String& text, std::vector<int>& blocks)
{
    blocks.clear();
    for (const auto& item : juce::StringArray::fromTokens(text, ",", ""))
    {
        const int n = item.getIntValue();
        if (n < 1 || !item.trim().containsOnly("0123456789"))
            return false;
        blocks.push_back(n);
    }
    return !blocks.empty();
}

bool parseOptions(const juce::StringArray& args, int first, RenderOptions& options, juce::String& error)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = first; i < args.size(); ++i)
    {
        const auto& option = args[i];
        if (i + 1 >= args.size())
        {
            error = option + " needs a value";
            return false;
        }
        const auto value = args[++i];
        if (option == "--block")
        {
            if (!parseBlocks(value, options.blocks))
            {
                error = "--block takes positive sizes, e.g. 512 or 256,4096";
                return false;
            }
        }
        else if (option == "--set")
        {
            if (!value.containsChar('='))
            {
                error = "--set takes id=value";
                return false;
            }
            const auto id = value.upToFirstOccurrenceOf("=", false, false).trim();
            options.settings.set(id, value.fromFirstOccurrenceOf("=", false, false).trim());
            options.settingOrder.addIfNotAlreadyThere(id);
        }
        else if (option == "--load-state")
            options.loadState = cwd.getChildFile(value);
        else if (option == "--load-preset")
            options.loadPreset = cwd.getChildFile(value);
        else if (option == "--save-state")
            options.saveState = cwd.getChildFile(value);
        else if (option == "--tail")
            options.tailSeconds = juce::jmax(0.0, value.getDoubleValue());
        else if (option == "--scale")
            options.scale = value.getFloatValue();
        else if (option == "--rate")
            options.rate = value.getDoubleValue();
        else
        {
            error = "unknown option " + option;
            return false;
        }
    }
    return true;
}

bool parseRender(const juce::StringArray& args, RenderOptions& options, juce::String& error)
{
    if (args.size() < 3)
    {
        error = "render needs IN.wav and OUT.wav";
        return false;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.input = cwd.getChildFile(args[1]);
    options.output = cwd.getChildFile(args[2]);
    return parseOptions(args, 3, options, error);
}

// Parameters change through their parameter objects, as a host's
// automation does. A value is read as stored values are (a toggle also takes
// on/off and true/false); one that is no number is refused rather than
// guessed.
bool applySettings(ZMSpatialReverbAudioProcessor& processor, const RenderOptions& options, juce::String& error)
{
    for (const auto& id : options.settingOrder)
    {
        const auto* row = zm_params::find(id);
        auto* parameter = processor.apvts.getParameter(id);
        if (row == nullptr || parameter == nullptr)
        {
            error = "no parameter \"" + id + "\"";
            return false;
        }
        const auto text = options.settings[id];
        double value = 0.0;
        if (row->kind == zm_params::Kind::toggle && (text.equalsIgnoreCase("on") || text.equalsIgnoreCase("true")))
            value = 1.0;
        else if (row->kind == zm_params::Kind::toggle
                 && (text.equalsIgnoreCase("off") || text.equalsIgnoreCase("false")))
            value = 0.0;
        else if (!zm_params::parseNumber(text, value))
        {
            error = "--set " + id + "=" + text + ": not a number";
            return false;
        }
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(row->admit(value))));
        parameter->endChangeGesture();
    }
    return true;
}

// A processor in the state the options ask for: the saved state first, then
// the parameter settings. Null, with the error, when either fails.
std::unique_ptr<ZMSpatialReverbAudioProcessor> makeProcessor(const RenderOptions& options, juce::String& error)
{
    auto processor = std::make_unique<ZMSpatialReverbAudioProcessor>();
    if (options.loadState != juce::File())
    {
        juce::MemoryBlock blob;
        if (!options.loadState.loadFileAsData(blob))
        {
            error = "cannot read " + options.loadState.getFullPathName();
            return nullptr;
        }
        // The processor keeps its settings when it refuses a state; a host
        // would go on, but the stand-in says so and stops.
        if (!processor->restoreState(blob.getData(), static_cast<int>(blob.getSize())))
        {
            error = "the state in " + options.loadState.getFullPathName()
                    + " was refused (not a state of this plug-in, or damaged)";
            return nullptr;
        }
    }
    // A preset file, read as the window's preset bar reads it.
    if (options.loadPreset != juce::File())
    {
        const auto tree = kw_readPresetFile(options.loadPreset);
        if (!tree)
        {
            error = "\"" + options.loadPreset.getFileNameWithoutExtension() + "\" is not a valid "
                    + processor->getName() + " preset";
            return nullptr;
        }
        kw_applyPresetTree(processor->apvts, *tree, options.loadPreset.getFileNameWithoutExtension());
    }
    if (!applySettings(*processor, options, error))
        return nullptr;
    return processor;
}

int render(const juce::StringArray& args)
{
    RenderOptions options;
    juce::String error;
    if (!parseRender(args, options, error))
    {
        printUsage();
        return fail(error);
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(options.input));
    if (reader == nullptr)
        return fail("cannot read " + options.input.getFullPathName());
    const double rate = reader->sampleRate;
    const int length = static_cast<int>(reader->lengthInSamples);
    const int fileChannels = static_cast<int>(reader->numChannels);

    juce::AudioBuffer<float> source(2, length);
    reader->read(&source, 0, length, 0, true, fileChannels > 1);
    if (fileChannels == 1)
        source.copyFrom(1, 0, source, 0, 0, length);

    auto processor = makeProcessor(options, error);
    if (processor == nullptr)
        return fail(error);

    const double tail = options.tailSeconds >= 0.0 ? options.tailSeconds : processor->getTailLengthSeconds();
    const int total = length + static_cast<int>(tail * rate);

    // Initialisation: max(1024, the block size the host starts with).
    int preparedBlock = juce::jmax(kFrameworkMinimumBlock, options.blocks.front());
    processor->setRateAndBufferSizeDetails(rate, preparedBlock);
    processor->prepareToPlay(rate, preparedBlock);

    // Overwrite in place rather than delete and recreate, so that an output
    // such as /dev/null stays what it is.
    auto stream = std::make_unique<juce::FileOutputStream>(options.output);
    if (!stream->openedOk())
        return fail("cannot write " + options.output.getFullPathName());
    stream->setPosition(0);
    stream->truncate();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return fail("cannot write a WAV file at " + juce::String(rate) + " Hz");
    stream.release(); // the writer owns the stream now

    const int largestBlock = *std::max_element(options.blocks.begin(), options.blocks.end());
    juce::AudioBuffer<float> block(2, largestBlock);
    juce::MidiBuffer midi;
    std::size_t blockIndex = 0;
    for (int start = 0; start < total;)
    {
        const int n = juce::jmin(options.blocks[blockIndex++ % options.blocks.size()], total - start);
        if (n > preparedBlock)
        {
            // A block longer than any prepared for: the framework prepares
            // again, with that length, before the block.
            processor->setRateAndBufferSizeDetails(rate, n);
            processor->prepareToPlay(rate, n);
            preparedBlock = n;
        }
        block.setSize(2, n, false, false, true);
        block.clear();
        const int fromFile = juce::jlimit(0, n, length - start);
        for (int c = 0; c < 2 && fromFile > 0; ++c)
            block.copyFrom(c, 0, source, c, start, fromFile);
        processor->processBlock(block, midi);
        writer->writeFromAudioSampleBuffer(block, 0, n);
        start += n;
    }
    writer.reset();
    processor->releaseResources();

    if (options.saveState != juce::File())
    {
        juce::MemoryBlock blob;
        processor->getStateInformation(blob);
        juce::FileOutputStream out(options.saveState);
        const bool written = out.openedOk() && out.setPosition(0) && out.truncate().wasOk()
                             && out.write(blob.getData(), blob.getSize());
        if (!written)
            return fail("cannot write " + options.saveState.getFullPathName());
    }

    std::cout << "rendered " << options.input.getFileName() << " (" << fileChannels << " ch, " << rate << " Hz, "
              << length << " samples) + " << (total - length) << " tail samples -> " << options.output.getFullPathName()
              << "\n";
    if (processor->unsupportedSampleRate() != 0)
        std::cout << "note: " << rate << " Hz is not supported; the audio passed through untouched\n";
    return 0;
}

// Runs the message loop for a while, as a host's main thread would, so that
// the window's timer and pending updates run.
void runMessagesFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

int screenshot(juce::StringArray args)
{
    const bool showAbout = args.contains("--about");
    args.removeString("--about");
    RenderOptions options;
    juce::String error;
    if (args.size() < 2 || !parseOptions(args, 2, options, error))
    {
        printUsage();
        return fail(args.size() < 2 ? juce::String("screenshot needs OUT.png") : error);
    }
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile(args[1]);

    auto processor = makeProcessor(options, error);
    if (processor == nullptr)
        return fail(error);
    if (args.contains("--scale"))
        processor->apvts.state.setProperty(kProp_EditorScaleID, static_cast<double>(options.scale), nullptr);

    if (options.rate > 0.0)
    {
        processor->setRateAndBufferSizeDetails(options.rate, kFrameworkMinimumBlock);
        processor->prepareToPlay(options.rate, kFrameworkMinimumBlock);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
    if (editor == nullptr)
        return fail("the plug-in has no window");
    if (showAbout)
        if (auto* window = dynamic_cast<ZMSpatialReverbAudioProcessorEditor*>(editor.get()))
            window->view.infoButton.triggerClick();
    runMessagesFor(200); // the read-outs fill at the window's first timer tick
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    processor->editorBeingDeleted(editor.get());
    editor.reset();

    output.getParentDirectory().createDirectory();
    output.deleteFile();
    juce::FileOutputStream stream(output);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
        return fail("cannot write " + output.getFullPathName());
    std::cout << "window " << image.getWidth() << " x " << image.getHeight() << " -> " << output.getFullPathName()
              << "\n";
    return 0;
}

int readouts(const juce::StringArray& args)
{
    RenderOptions options;
    juce::String error;
    if (!parseOptions(args, 1, options, error))
    {
        printUsage();
        return fail(error);
    }
    auto processor = makeProcessor(options, error);
    if (processor == nullptr)
        return fail(error);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
    auto* window = dynamic_cast<ZMSpatialReverbAudioProcessorEditor*>(editor.get());
    if (window == nullptr)
        return fail("the plug-in has no window");
    const KW_EditorView::ReadoutPair* pairs[] = { &window->view.t60Readout, &window->view.preDelayReadout,
                                                  &window->view.distanceReadout };
    runMessagesFor(200); // the read-outs fill at the window's first timer tick
    for (const auto* pair : pairs)
        std::cout << pair->captionLabel.getText() << ": " << pair->valueLabel.getText() << "\n";
    processor->editorBeingDeleted(editor.get());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    if (args.isEmpty())
    {
        printUsage();
        return 2;
    }
    if (args[0] == "describe" && args.size() == 1)
        return describe();
    if (args[0] == "render")
        return render(args);
    if (args[0] == "screenshot")
        return screenshot(args);
    if (args[0] == "readouts")
        return readouts(args);
    printUsage();
    return 2;
}
