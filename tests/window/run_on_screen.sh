#!/usr/bin/env bash
# Runs a test program on a virtual X display with a window manager, for tests
# of the window's own classes that need a real window and the system's focus;
# ZM_ON_SCREEN tells them that they have one.
#   run_on_screen.sh PROGRAM [ARGUMENT...]
set -u

export ZM_SESSION_LIB
ZM_SESSION_LIB="$(cd "$(dirname "$0")" && pwd)/x_session.sh"
# shellcheck source=x_session.sh
. "$ZM_SESSION_LIB"
require_tools xvfb-run openbox xprop

export ZM_ON_SCREEN=1
timeout 150 xvfb-run -a -s "-screen 0 1600x1300x24 -nolisten tcp" \
    bash -c '
        openbox > /dev/null 2>&1 &
        wm=$!
        . "$ZM_SESSION_LIB"
        wait_for_window_manager || echo "no window manager announced itself" >&2
        timeout 120 "$@"
        status=$?
        kill "$wm" 2> /dev/null
        wait "$wm" 2> /dev/null
        exit "$status"
    ' run_on_screen "$@"
