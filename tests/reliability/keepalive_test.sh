#!/usr/bin/env bash
# A participant whose machine vanishes without a word: the headless host in one network namespace,
# a participant in another, joined by a pair of virtual links. Once the participant has joined,
# its end of the link goes down and the participant's process is killed, so that neither a reset
# nor the end of its connection can ever reach the host. The host's keep-alive probes go
# unanswered and it ends the entry within the keep-alive's time: idle 60 s, then 3 probes 10 s
# apart (platform/server_socket.cpp), 90 s in all; without keep-alive the entry would stay until
# a chat line to it failed, which nobody sends in an idle chat.
#
# Every address is from 198.18.0.0/15 (the range set aside for such tests) and lives only inside
# the namespaces made here; nothing touches the machine's own network, and every namespace and
# process is removed again when the test ends, also when it fails.
#
# Needs root (CI runs as root); skipped otherwise. Environment: MIRURIN_BUILD_DIR.
set -uo pipefail
. "$(dirname "$0")/../support/namespaces.sh"
namespaces_begin mrk # -h the host's, -p the participant's

program=$MIRURIN_BUILD_DIR/app/mirurin-headless # in every build, the desktop's or not
# The keep-alive's whole time, and what the host may take beyond it: its timers fire on the
# second, and a machine running the whole suite is busy.
keepalive_s=90
margin_s=15

fail() {
    echo "FAIL: $1"
    echo "the host's log:"
    sed 's/^/    /' "$work/host.out"
    exit 1
}

# wait_for_line FILE TEXT SECONDS: true once FILE holds a line equal to TEXT.
wait_for_line() {
    local deadline=$((SECONDS + $3))
    while ((SECONDS < deadline)); do
        grep -qxF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.2
    done
    return 1
}

namespace_add h && namespace_add p || skip "this system cannot make network namespaces"
veth_add h eth0 p eth0 &&
    ip -n "$ns_prefix-h" addr add 198.18.0.1/24 dev eth0 && ip -n "$ns_prefix-h" link set eth0 up &&
    ip -n "$ns_prefix-p" addr add 198.18.0.2/24 dev eth0 && ip -n "$ns_prefix-p" link set eth0 up ||
    fail "could not build the namespaces"

mkdir -p "$work/config"
XDG_CONFIG_HOME=$work/config ip netns exec "$ns_prefix-h" "$program" --host --name host \
    >"$work/host.out" 2>"$work/host.err" </dev/null &
wait_for_line "$work/host.out" "クライアントの接続を待っています。" 20 || fail "the host did not start"

# The participant joins and then says nothing, as an idle one does.
in_ns p bash -c 'exec 3<>/dev/tcp/198.18.0.1/6969 && printf "jgone\0" >&3 && exec sleep 600' &
wait_for_line "$work/host.out" "<gone> が参加します" 20 || fail "the participant did not join"

ip -n "$ns_prefix-p" link set eth0 down
cut=$SECONDS
namespace_kill p

wait_for_line "$work/host.out" "<gone> 任意切断" $((keepalive_s + margin_s)) ||
    fail "the host still had the vanished participant $((SECONDS - cut)) s after its link went down"
echo "the host ended the vanished participant's entry $((SECONDS - cut)) s after its link went down"
grep -qxF "Client Receive Error." "$work/host.out" || fail "the host did not log the failed receive"
kill -0 %1 2>/dev/null || fail "the host ended"
echo "PASS"
