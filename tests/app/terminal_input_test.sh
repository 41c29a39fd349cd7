#!/usr/bin/env bash
# The terminal participant's line, in a real terminal (tmux): a participant joins a headless host
# on loopback from a tmux pane; what it types is edited (cursor keys, Ctrl-U, the history), the
# host's lines appear above the line being typed while it stays as typed, also when it wraps, and
# Japanese text goes through. Skipped without tmux.
#   terminal_input_test.sh BUILD_DIR
set -euo pipefail
command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit 77; }
build=$1
work=$(mktemp -d)
tmux=(tmux -S "$work/tmux" -f /dev/null)
host_pid=""
cleanup() {
    "${tmux[@]}" kill-server 2>/dev/null || true
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

pane() { "${tmux[@]}" capture-pane -p -t chat; }
# The pane's last line that is not empty: the prompt and what is typed.
typed_line() { pane | sed '/^ *$/d' | tail -1; }
# wait_for WHAT COMMAND...: until the command succeeds, at most 20 s.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 200); do
        "$@" && return 0
        sleep 0.1
    done
    echo "timed out waiting for $what; the pane:"
    pane
    echo "the host's log:"
    cat "$work/host.out"
    exit 1
}
pane_has() { pane | grep -qF -- "$1"; }
host_has() { grep -qF -- "$1" "$work/host.out"; }
host_count() { grep -cF -- "$1" "$work/host.out" || true; }
typed_is() { [ "$(typed_line)" = "$1" ]; }
# The same, with a line that wraps joined again.
joined_typed_is() { [ "$("${tmux[@]}" capture-pane -p -J -t chat | sed '/^ *$/d' | tail -1)" = "$1" ]; }
fail() {
    echo "$*; the pane:"
    pane
    exit 1
}

# The host reads its lines from a pipe that the test holds open; a free port is found by trying,
# below the kernel's ephemeral ports.
mkfifo "$work/host.in"
exec 3<>"$work/host.in"
for _ in $(seq 20); do
    port=$((20000 + RANDOM % 12000))
    XDG_CONFIG_HOME=$work/host-config "$build/app/mirurin-headless" --host --port "$port" --name ホスト \
        <"$work/host.in" >"$work/host.out" 2>&1 &
    host_pid=$!
    for _ in $(seq 100); do
        host_has "クライアントの接続を待っています" && break 2
        kill -0 "$host_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$host_pid" 2>/dev/null || true
    host_pid=""
done
[ -n "$host_pid" ] || { echo "no host started"; cat "$work/host.out"; exit 1; }

"${tmux[@]}" new-session -d -s chat -x 80 -y 24 \
    "LANG=C.UTF-8 XDG_CONFIG_HOME=$work/config $build/app/mirurin --headless --connect 127.0.0.1 --port $port --name たろう; sleep 600"
wait_for "the participant to join" host_has "<たろう> が参加します"
wait_for "the prompt" typed_is ">"

# A host's line while something is typed: it goes above, the typed text stays below it.
"${tmux[@]}" send-keys -t chat -l "hello"
wait_for "the typed text" typed_is "> hello"
echo "from the host" >&3
wait_for "the host's line" pane_has "[ホスト] : from the host"
wait_for "the typed text under the host's line" typed_is "> hello"
[ "$(pane | grep -cF '> hello')" -eq 1 ] || fail "the typed text shows more than once"
"${tmux[@]}" send-keys -t chat Enter
wait_for "the line at the host" host_has "[たろう] : hello"
wait_for "an empty prompt" typed_is ">"

# Editing: three characters back, one inserted; Ctrl-U empties the line.
"${tmux[@]}" send-keys -t chat -l "wrld"
"${tmux[@]}" send-keys -t chat Left Left Left o Enter
wait_for "the edited line at the host" host_has "[たろう] : world"
"${tmux[@]}" send-keys -t chat -l "thrown away"
"${tmux[@]}" send-keys -t chat C-u
"${tmux[@]}" send-keys -t chat -l "kept"
"${tmux[@]}" send-keys -t chat Enter
wait_for "the line after Ctrl-U" host_has "[たろう] : kept"
host_has "thrown away" && fail "Ctrl-U did not empty the line"

# The history: up three times is the first line again.
"${tmux[@]}" send-keys -t chat Up Up Up
wait_for "the first line from the history" typed_is "> hello"
"${tmux[@]}" send-keys -t chat Enter
host_twice() { [ "$(host_count "$1")" -eq 2 ]; }
wait_for "the line from the history at the host" host_twice "[たろう] : hello"

# Japanese text, two columns a character.
"${tmux[@]}" send-keys -t chat -l "こんにちは"
wait_for "the Japanese text" typed_is "> こんにちは"
"${tmux[@]}" send-keys -t chat Enter
wait_for "the Japanese line at the host" host_has "[たろう] : こんにちは"

# A typed line longer than the terminal is wide: the host's line goes above all of its rows.
long=$(printf 'x%.0s' $(seq 100))
"${tmux[@]}" send-keys -t chat -l "$long"
wait_for "the long line" pane_has "${long:0:78}"
echo "while wrapping" >&3
wait_for "the host's line" pane_has "[ホスト] : while wrapping"
wait_for "the long line below it" joined_typed_is "> $long"
[ "$(pane | grep -c 'x\{10\}')" -eq 2 ] || fail "the long line's rows show more than once"
"${tmux[@]}" send-keys -t chat Enter
wait_for "the long line at the host" host_has "[たろう] : $long"
exit 0
