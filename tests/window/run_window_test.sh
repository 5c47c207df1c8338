#!/usr/bin/env bash
# Runs zm_window_host on a virtual X display with a window manager (without
# one the framework's X11 code stops before the window appears), and prints
# every log when it fails.
#   run_window_test.sh ZM_WINDOW_HOST VST3_BUNDLE WORK_DIR
set -u
host="$1"
bundle="$2"
work="$3"

rm -rf "$work"
mkdir -p "$work/home/.config"
export HOME="$work/home" # the plug-in's data folder goes below it
export ZM_HOST="$host" ZM_BUNDLE="$bundle" ZM_WORK="$work"

export ZM_SESSION_LIB
ZM_SESSION_LIB="$(cd "$(dirname "$0")" && pwd)/x_session.sh"
# shellcheck source=x_session.sh
. "$ZM_SESSION_LIB"
require_tools xvfb-run openbox xdotool xprop import

timeout 150 xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 1600x1300x24 -nolisten tcp" \
    bash -c '
        openbox > "$ZM_WORK/openbox.log" 2>&1 &
        wm=$!
        . "$ZM_SESSION_LIB"
        wait_for_window_manager || echo "no window manager announced itself" >&2
        timeout 120 "$ZM_HOST" "$ZM_BUNDLE" "$ZM_WORK" > "$ZM_WORK/host.log" 2>&1
        status=$?
        kill "$wm" 2> /dev/null
        wait "$wm" 2> /dev/null
        exit "$status"
    '
status=$?

cat "$work/host.log" 2> /dev/null
if [ "$status" -ne 0 ]; then
    echo "--- window test failed with status $status; logs in $work" >&2
    for f in "$work/openbox.log" "$work/xvfb.log"; do
        [ -s "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
    done
fi
exit "$status"
