/*
 * Gives the preset tests controlled file conditions and a ready preset bar. ScratchFolder and
 * ScratchMount create a fresh folder under the temporary directory and delete it in their
 * destructors. The mount also puts a tmpfs there when the process is allowed to. FileSizeLimit
 * caps file sizes with RLIMIT_FSIZE and ignores SIGXFSZ for its lifetime. snapshotOf and
 * presetTextWith convert between parameter values and maps or preset text. PresetBarFixture points
 * a processor's data folder at a scratch folder, so presets written there before setUp() are what
 * the bar lists.
 */
#include "PresetTestSupport.h"

#include "EditorTestSupport.h"
#include "plugin/ProcessorTestSupport.h"

#include "editor/presets/KW_PresetFiles.h"

#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>

#include <vector>

namespace zm_test
{
ScratchFolder::ScratchFolder(const juce::String& name)
    : folder(juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile(name, "", false))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    // Read-only flags a test may have set are cleared recursively first, so the delete can remove
    // everything inside.
    folder.setReadOnly(false, true);
    folder.deleteRecursively();
}

ScratchMount::ScratchMount(const juce::String& options)
    : folder(juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zm_mount", "", false))
{
    folder.createDirectory();
    // If mounting fails, for example without the right to mount, the folder still exists but stays
    // unmounted; the destructor then only deletes it.
    isMounted = ::mount("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
}

ScratchMount::~ScratchMount()
{
    // Unmounting first frees the mount point so the folder itself can be removed.
    if (isMounted)
        ::umount(folder.getFullPathName().toRawUTF8());
    folder.deleteRecursively();
}

bool ScratchMount::remountReadOnly()
{
    // MS_REMOUNT changes the flags of the tmpfs already mounted there, keeping the files written
    // so far.
    return ::mount("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

FileSizeLimit::FileSizeLimit(long bytes)
{
    std::signal(SIGXFSZ, SIG_IGN); // a short write instead of the signal
    // Only the soft limit is lowered; the hard limit stays infinite, so the destructor can raise
    // the soft limit again.
    const rlimit limit { static_cast<rlim_t>(bytes), RLIM_INFINITY };
    isActive = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    const rlimit none { RLIM_INFINITY, RLIM_INFINITY };
    ::setrlimit(RLIMIT_FSIZE, &none);
    std::signal(SIGXFSZ, SIG_DFL);
}

void fillFileSystem(const juce::File& folder)
{
    // Writes 512-byte chunks and flushes each one so a failure reaches the stream status. It stops
    // at the first bad status or after 100000 chunks, about 51 MB.
    juce::FileOutputStream filler(folder.getNonexistentChildFile("filler", ".bin", false));
    const std::vector<char> chunk(512, 'x');
    // A short write leaves the status untouched; the write after it fails.
    for (int i = 0; i < 100000 && filler.getStatus().wasOk(); ++i)
    {
        filler.write(chunk.data(), chunk.size());
        filler.flush();
    }
}

ParameterSnapshot snapshotOf(ZMSpatialReverbAudioProcessor& processor)
{
    ParameterSnapshot values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            values[ranged->getParameterID()] = ranged->convertFrom0to1(ranged->getValue());
    return values;
}

juce::String presetTextWith(const std::map<juce::String, float>& values)
{
    // A fresh processor, so every parameter missing from the map stays at its default.
    auto processor = makeProcessor();
    for (const auto& [id, value] : values)
        setParameter(*processor, id, value);
    return kw_presetText(processor->apvts.copyState());
}

PresetBarFixture::PresetBarFixture()
{
    processor = makeProcessor();
    // The bar finds presets under dataFolder + "/Presets", the same path presetFolder() builds.
    processor->dataFolder = data.get().getFullPathName();
    parent.setSize(900, 727);
}

// The bar is destroyed first, while the processor and its state, which it was built on, still
// exist.
PresetBarFixture::~PresetBarFixture() { bar.reset(); }

void PresetBarFixture::setUp()
{
    // setUp() must be called once, after any writePreset() whose file the bar should list.
    bar = std::make_unique<KW_EditorPresetsMech>(*processor, processor->apvts);
    parent.addAndMakeVisible(*bar);
    bar->setBounds(200, 140, 500, 32);
    bar->setUpPresets();
    // The counter is attached only after setUpPresets(), so anything applied during setup is not
    // counted.
    bar->onPresetApplied = [this] { ++applied; };
}

juce::File PresetBarFixture::presetFolder() const { return juce::File(processor->dataFolder + "/Presets"); }

juce::File PresetBarFixture::writePreset(const juce::String& name, const std::map<juce::String, float>& values) const
{
    presetFolder().createDirectory();
    const auto file = kw_presetFileIn(presetFolder(), name);
    file.replaceWithText(presetTextWith(values));
    return file;
}

void PresetBarFixture::click(juce::Button& button) const
{
    button.triggerClick();
    // triggerClick() delivers the click through the message loop, so 30 ms of messages let it and
    // its asynchronous follow-ups run.
    runMessagesFor(30);
}

void PresetBarFixture::pressKeyInNameField(int keyCode) const
{
    // Calls the editor's handler directly, so the name field needs no keyboard focus.
    bar->modalLayer.nameEditor.keyPressed(juce::KeyPress(keyCode));
}

bool PresetBarFixture::cardShows(const juce::String& title, const juce::String& message) const
{
    const auto& layer = bar->modalLayer;
    // The card's message is compared against getDescription(), where the layer keeps it.
    return layer.isVisible() && layer.title == title && layer.getDescription() == message;
}

// A string rather than a MemoryBlock: comparing two empty MemoryBlocks hands memcmp null pointers.
std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    // An empty file and an unreadable one both give an empty string.
    if (bytes.isEmpty())
        return {};
    return { static_cast<const char*>(bytes.getData()), bytes.getSize() };
}
} // namespace zm_test
