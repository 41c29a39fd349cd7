#!/usr/bin/env bash
# One desktop program per user and display, under a real X server with a window manager (Xvfb,
# openbox): a second plain launch brings the minimised window back and ends without a window of
# its own; --host asks for a second copy and gets one; a copy killed without closing its socket
# keeps nobody from starting. Skipped without Xvfb, openbox or xdotool.
#   second_launch_test.sh BUILD_DIR
set -euo pipefail
for tool in Xvfb openbox xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
build=$1
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "$*"
    exit 1
}
# wait_for WHAT COMMAND...: until the command succeeds, at most 20 s.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 200); do
        "$@" && return 0
        sleep 0.1
    done
    echo "timed out waiting for $what; the windows: $(windows | tr '\n' ' ')"
    tail -n 5 "$work"/*.log
    exit 1
}

Xvfb -displayfd 1 -nolisten tcp -screen 0 800x600x24 >"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for "the X server" test -s "$work/display"
export DISPLAY=:$(head -1 "$work/display")
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/no-session-bus CANBERRA_DRIVER=null

# The chat windows on the screen, one id a line.
windows() { xdotool search --onlyvisible --class '^mirurin$' 2>/dev/null || true; }
window_count() { windows | grep -c . || true; }
count_is() { [ "$(window_count)" -eq "$1" ]; }
count_at_least() { [ "$(window_count)" -ge "$1" ]; }
state_of() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
state_is() { [ "$(state_of "$1")" = "$2" ]; }
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for "the window manager" wm_running

"$build/app/mirurin" --name first >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
wait_for "the first window" count_is 1
window=$(windows)
wait_for "the first window to be mapped" state_is "$window" Normal
xdotool windowminimize "$window"
wait_for "the window to be minimised" state_is "$window" Iconic

# A plain second launch: the first window comes back, and the launch ends at once.
timeout 20 "$build/app/mirurin" --name second >"$work/second.log" 2>&1 ||
    fail "the second launch ended with status $?: $(cat "$work/second.log")"
wait_for "the first window to come back" state_is "$window" Normal
count_is 1 || fail "$(window_count) windows after the second launch"
kill -0 "$first" || fail "the first copy has gone"

# --host asks for a second copy. Its port is below the kernel's ephemeral ports, which the other
# tests' connections take; a taken port would only add its error window.
"$build/app/mirurin" --host --port $((20000 + RANDOM % 12000)) --name host >"$work/host.log" 2>&1 &
host=$!
pids+=("$host")
wait_for "the second copy's window" count_at_least 2
kill "$host"

# A copy killed outright leaves its socket behind: the next launch starts all the same.
kill -9 "$first"
wait "$first" 2>/dev/null || true
wait_for "the first window to go" count_is 0
"$build/app/mirurin" --name third >"$work/third.log" 2>&1 &
pids+=($!)
wait_for "a new window after a killed copy" count_is 1
exit 0
