#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the demo need.
# Runs apt-get through sudo when not already root.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build make pkg-config patch
    # framework and its Linux dependencies
    juce-modules-source libflac-dev libvorbis-dev libogg-dev libfreetype-dev
    libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxext-dev libxrender-dev libxcomposite-dev libasound2-dev libgl-dev
    libjack-jackd2-dev
    # well-formedness check of preset files before the framework parses them
    libexpat1-dev
    # acoustic data for the table generator (the KEMAR set ships with libmysofa1)
    libmysofa-dev libmysofa1
    # tests, benchmarks and engine dependencies
    libgtest-dev libgmock-dev googletest libbenchmark-dev libzita-convolver-dev
    lilv-utils
    # the style check of the sources (tools/format.sh)
    clang-format
    # the window's faces, compiled into the plug-in (open stand-ins for
    # Helvetica Neue, Menlo and Verdana; DejaVu Sans Mono also labels the room
    # view's marks)
    fonts-roboto-unhinted fonts-dejavu-core
    # the real-window tests: a virtual X display, a window manager, input and capture
    openbox xdotool x11-utils imagemagick
    # third-party hosts and the LV2 description check of the host tests
    jalv jackd2 ardour lv2-dev sordi xvfb
    # the dry sample and the analysis scripts
    espeak-ng sox python3-numpy python3-scipy python3-matplotlib
    # the header photograph and the about logo (tools/make_images.sh)
    povray
)

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${packages[@]}"
