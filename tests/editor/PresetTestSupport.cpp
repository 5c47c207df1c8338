#include "PresetTestSupport.h"

#include <sys/mount.h>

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
    folder.setReadOnly(false, true);
    folder.deleteRecursively();
}

ScratchMount::ScratchMount(const juce::String& options)
    : folder(juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zm_mount", "", false))
{
    folder.createDirectory();
    isMounted = ::mount("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
}

ScratchMount::~ScratchMount()
{
    if (isMounted)
        ::umount(folder.getFullPathName().toRawUTF8());
    folder.deleteRecursively();
}

bool ScratchMount::remountReadOnly()
{
    return ::mount("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void fillFileSystem(const juce::File& folder)
{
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

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}
} // namespace zm_test
