# Shell helpers of the window tests, sourced by run_window_test.sh and
# run_jalv_test.sh (outside and inside their virtual X display).

# Stops with a hint when a tool the test needs is missing.
require_tools() {
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null; then
            echo "missing $tool: run tools/install_packages.sh" >&2
            exit 1
        fi
    done
}

# Waits (at most 10 s) until the window manager announces itself on the root.
wait_for_window_manager() {
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id" && return 0
        sleep 0.1
    done
    return 1
}

# The fraction of light pixels (above 80% grey) in a region W H X Y of a PNG.
light_fraction() {
    convert "$1" -crop "$2x$3+$4+$5" +repage -colorspace Gray -threshold 80% \
        -format "%[fx:mean]" info:
}

# Whether a capture of the plug-in window at a scale shows the title ZAMORVA:
# more light pixels in the title's band than in the same band beside it.
title_is_drawn() {
    local file="$1" scale="$2" w h y title beside
    w=$(awk -v s="$scale" 'BEGIN { printf "%d", 240 * s }')
    h=$(awk -v s="$scale" 'BEGIN { printf "%d", 30 * s }')
    y=$(awk -v s="$scale" 'BEGIN { printf "%d", 40 * s }')
    title=$(light_fraction "$file" "$w" "$h" "$(awk -v s="$scale" 'BEGIN { printf "%d", 330 * s }')" "$y")
    beside=$(light_fraction "$file" "$w" "$h" "$(awk -v s="$scale" 'BEGIN { printf "%d", 40 * s }')" "$y")
    echo "light pixels at scale $scale: title $title, beside it $beside"
    awk -v t="$title" -v b="$beside" 'BEGIN { exit !(t > b + 0.003) }'
}
