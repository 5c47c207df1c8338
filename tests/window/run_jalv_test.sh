#!/usr/bin/env bash
# The plug-in window in a host nobody here wrote: jalv's GTK front end embeds
# the built LV2's X11 window, with JACK's dummy backend for audio, on a
# virtual X display with a window manager. Checks that the ZAMORVA window
# shows at 900 x 727, that a press and drag on the room view reaches the
# host as new "xpos" and "ypos" values (jalv's dump of what the plug-in
# reports), and that the window follows when the host resizes it. Every step is
# time-boxed; processes are stopped by their own ids; logs are printed on
# failure.
#   run_jalv_test.sh LV2_BUNDLE_DIR WORK_DIR
set -u
bundle="$1"
work="$2"

rm -rf "$work"
mkdir -p "$work/home/.config"
export HOME="$work/home"
export LV2_PATH
LV2_PATH="$(dirname "$bundle")"
export ZM_WORK="$work"

export ZM_SESSION_LIB
ZM_SESSION_LIB="$(cd "$(dirname "$0")" && pwd)/x_session.sh"
# shellcheck source=x_session.sh
. "$ZM_SESSION_LIB"
require_tools xvfb-run openbox xdotool xprop import convert jackd jack_wait jalv.gtk3

timeout 150 xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 1600x1300x24 -nolisten tcp" \
    bash -c '
        set -u
        . "$ZM_SESSION_LIB"
        log() { echo "[$(date +%S.%N | cut -c1-5)] $*" >> "$ZM_WORK/test.log"; }
        fail() { log "FAIL $*"; status=1; }
        status=0
        pids=()
        stop_all() {
            for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
                kill "${pids[i]}" 2> /dev/null
                for _ in $(seq 20); do kill -0 "${pids[i]}" 2> /dev/null || break; sleep 0.1; done
                kill -9 "${pids[i]}" 2> /dev/null
            done
        }
        trap stop_all EXIT

        openbox > "$ZM_WORK/openbox.log" 2>&1 &
        pids+=($!)
        wait_for_window_manager || log "no window manager announced itself"

        export JACK_DEFAULT_SERVER="zm_window_test_$$"
        jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 1024 \
            > "$ZM_WORK/jackd.log" 2>&1 &
        pids+=($!)
        if ! timeout 10 jack_wait -w > /dev/null 2>&1; then
            fail "jackd (dummy backend) did not start"
            exit 1
        fi

        stdbuf -oL jalv.gtk3 -d https://vorneproject.org/plugins/ZMSpatialReverb > "$ZM_WORK/jalv.log" 2>&1 &
        pids+=($!)
        wid=$(timeout 20 xdotool search --sync --name "^ZM Spatial Reverb$" 2> /dev/null | head -1)
        if [ -z "$wid" ]; then
            fail "jalv showed no window named ZM Spatial Reverb"
            exit 1
        fi
        sleep 2 # the first paints
        eval "$(xdotool getwindowgeometry --shell "$wid")"
        log "jalv window $WIDTH x $HEIGHT at $X,$Y"
        # jalv puts its menu bar above the plug-in: the plug-in is the bottom
        # 900 x 727 of the window.
        [ "$WIDTH" -eq 900 ] && [ "$HEIGHT" -ge 727 ] || fail "the window is not 900 x 727 plus the menu"
        ox=$X
        oy=$((Y + HEIGHT - 727))

        # The plug-in'"'"'s part of the screen, for the checks below.
        shot() { import -window root -crop "$1x$2+$ox+$oy" +repage "$ZM_WORK/$3"; }
        shot 900 727 screen.png || fail "screenshot"
        mean() { convert "$ZM_WORK/screen.png" -crop "$1x$2+$3+$4" +repage \
                     -colorspace Gray -format "%[fx:mean]" info:; }
        header=$(mean 860 20 20 160)
        controls=$(mean 860 12 20 710)
        log "header $header, controls $controls"
        awk -v h="$header" -v c="$controls" "BEGIN { exit !(h > 2 * c + 0.02) }" \
            || fail "no photograph lights the header"
        title_is_drawn "$ZM_WORK/screen.png" 1.0 >> "$ZM_WORK/test.log" \
            || fail "no title ZAMORVA in the header"

        # A press on the canvas centre and a drag toward the back left.
        xdotool mousemove --sync $((ox + 450)) $((oy + 485)) mousedown 1 \
            mousemove --sync $((ox + 400)) $((oy + 540)) \
            mousemove --sync $((ox + 366)) $((oy + 588)) mouseup 1
        sleep 1
        value_of() {
            grep -A2 "ZMSpatialReverb:$1>" "$ZM_WORK/jalv.log" | grep -o "patch:value \"[-0-9.e]*" \
                | tail -1 | grep -o "[-0-9.e]*$"
        }
        xpos=$(value_of xpos)
        ypos=$(value_of ypos)
        log "the host was told xpos ${xpos:-nothing}, ypos ${ypos:-nothing}"
        awk -v x="${xpos:-5}" -v y="${ypos:-11}" "BEGIN { exit !(x < 4.5 && y < 8) }" \
            || fail "the drag did not reach the host as new xpos and ypos"

        # The host resizes its window: the plug-in follows at the same scale.
        xdotool windowsize --sync "$wid" 1125 $((HEIGHT + 182)) || true
        sleep 1.5
        eval "$(xdotool getwindowgeometry --shell "$wid")"
        log "after the host resized its window: $WIDTH x $HEIGHT"
        [ "$WIDTH" -eq 1125 ] || fail "the host could not resize its window"
        # The window drawn at scale 1.25: the title where 1.25 times its
        # design place puts it.
        ox=$X
        oy=$((Y + HEIGHT - 909))
        shot 1125 909 screen_resized.png || fail "screenshot"
        title_is_drawn "$ZM_WORK/screen_resized.png" 1.25 >> "$ZM_WORK/test.log" \
            || fail "the window did not follow the host to scale 1.25"

        [ "$status" -eq 0 ] && log PASS
        exit "$status"
    '
status=$?

cat "$work/test.log" 2> /dev/null
if [ "$status" -ne 0 ]; then
    echo "--- jalv window test failed with status $status; logs in $work" >&2
    for f in "$work/jalv.log" "$work/jackd.log" "$work/openbox.log" "$work/xvfb.log"; do
        [ -s "$f" ] && { echo "--- $f" >&2; tail -40 "$f" >&2; }
    done
fi
exit "$status"
