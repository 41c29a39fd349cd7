#!/usr/bin/env bash
# Discovery across a real network: network namespaces joined by a bridge, with headless hosts in
# two of them and the finding copy in a third.
#
# A query goes to every broadcast address of the machine it runs on, so no finding copy may ever
# run outside a network namespace of this test's own: the hosts, the finding copies and the probe
# all run inside the namespaces made here, on addresses from 198.18.0.0/15 (the range set aside
# for such tests), and the bridge joining them lives in a namespace of its own too. Nothing of
# this test touches the machine's own network, and every namespace, link and process it makes is
# removed again when it ends, also when it fails. Loopback alone cannot carry a broadcast.
#
# Needs root (CI runs as root); skipped otherwise. Environment: MIRURIN_BUILD_DIR.
set -uo pipefail
. "$(dirname "$0")/../support/namespaces.sh"
namespaces_begin mrd # -sw (the bridge), -h1, -h2 (hosts), -q (finder), -m (a forger)

program=$MIRURIN_BUILD_DIR/app/mirurin
probe=$MIRURIN_BUILD_DIR/tests/discovery_probe
forger=$MIRURIN_BUILD_DIR/tests/discovery_forger
failures=0
# A program whose process the test ends runs in the background as ip itself (it becomes the
# program), not through in_ns, so that $! is the program.

# A namespace on the bridge with one address (and its subnet's broadcast address).
add_node() {
    local name=$1 address=$2
    namespace_add "$name" &&
        veth_add sw "to-$name" "$name" eth0 &&
        ip -n "$ns_prefix-sw" link set "to-$name" master br0 up &&
        ip -n "$ns_prefix-$name" addr add "$address/15" brd + dev eth0 &&
        ip -n "$ns_prefix-$name" link set eth0 up
}

namespace_add sw && ip -n "$ns_prefix-sw" link add br0 type bridge && ip -n "$ns_prefix-sw" link set br0 up ||
    skip "this system cannot make network namespaces with a bridge"
add_node h1 198.18.0.1 && add_node h2 198.18.0.2 && add_node q 198.18.0.10 && add_node m 198.18.0.20 || {
    echo "FAIL: could not build the namespaces"
    exit 1
}
broadcast=198.19.255.255 # of 198.18.0.0/15

check() { # check DESCRIPTION EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        echo "FAIL: $1"
        echo "  expected: $(printf '%q' "$2")"
        echo "  actual:   $(printf '%q' "$3")"
        failures=$((failures + 1))
    fi
}

wait_for_line() { # wait_for_line FILE TEXT: up to 10 s
    for _ in $(seq 100); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "  (no line \"$2\" in $1)"
    return 1
}

# start_host NODE NAME DISCOVERABLE: a headless host with a settings folder of its own.
start_host() {
    local node=$1 name=$2 discoverable=$3 config=$work/config-$1
    rm -rf "$config"
    mkdir -p "$config/Kowaro Software Development"
    printf '[General]\nDiscoverable=%s\n' "$discoverable" >"$config/Kowaro Software Development/Mirurin.conf"
    XDG_CONFIG_HOME=$config ip netns exec "$ns_prefix-$node" "$program" --headless --host --name "$name" \
        </dev/null >"$work/$node.out" 2>"$work/$node.err" &
    eval "pid_$node=$!"
    wait_for_line "$work/$node.out" "クライアントの接続を待っています。"
}

end_program() { # end_program PID: SIGTERM, as a user's shell would; its status, or KILL after 10 s
    kill -TERM "$1"
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null
    wait "$1"
}

stop_host() {
    local pid_var=pid_$1
    end_program "${!pid_var}"
}

discover() { # runs --discover: its standard output, sorted, in $found and its status in $status
    XDG_CONFIG_HOME=$work/config-q in_ns q "$program" --discover >"$work/discover.out" 2>"$work/discover.err"
    status=$?
    found=$(sort "$work/discover.out")
}

start_host h1 alice true
start_host h2 beth false

echo "-- a host answers; a host that is not discoverable stays silent"
discover
check "--discover lists the discoverable host only" "198.18.0.1 6969 1 alice" "$found"
check "--discover ends with status 0" 0 "$status"

echo "-- --connect auto joins the one host over TCP"
XDG_CONFIG_HOME=$work/config-q ip netns exec "$ns_prefix-q" "$program" --headless --connect auto --name carol \
    </dev/null >"$work/carol.out" 2>"$work/carol.err" &
carol=$!
wait_for_line "$work/carol.out" "接続完了"
check "carol is joined" 0 $?
wait_for_line "$work/h1.out" "carol> が参加します"
check "the host saw carol join" 0 $?
discover
check "the answer counts carol among the participants" "198.18.0.1 6969 2 alice" "$found"
end_program "$carol"
check "carol's program ends with status 0" 0 $?

echo "-- two hosts are both found; --connect auto refuses to choose"
stop_host h2
start_host h2 beth true
discover
check "--discover lists both hosts" $'198.18.0.1 6969 1 alice\n198.18.0.2 6969 1 beth' "$found"
XDG_CONFIG_HOME=$work/config-q in_ns q "$program" --headless --connect auto --name carol \
    </dev/null >"$work/auto.out" 2>"$work/auto.err"
check "--connect auto with two hosts ends with status 1" 1 $?
check "--connect auto lists both hosts" $'198.18.0.1 6969 1 alice\n198.18.0.2 6969 1 beth' \
    "$(grep '^198' "$work/auto.err" | sort)"

echo "-- malformed and oversized datagrams are dropped without a word"
lines_before=$(cat "$work/h1.out" "$work/h2.out" | wc -l)
for kind in short long oversized magic version padding answer empty; do
    check "no answer to a datagram of kind $kind" "answers 0" "$(in_ns q "$probe" $broadcast 6969 $kind 1)"
done
check "nothing of them reached the hosts' chats" "$lines_before" "$(cat "$work/h1.out" "$work/h2.out" | wc -l)"
check "a well-formed query to the broadcast address is still answered by both" "answers 2" \
    "$(in_ns q "$probe" $broadcast 6969 query 1)"

echo "-- a host answers one address a few times per second at most"
check "20 queries at once get 4 answers" "answers 4" "$(in_ns q "$probe" 198.18.0.1 6969 query 20)"
check "after the second, the host answers again" "answers 1" "$(in_ns q "$probe" 198.18.0.1 6969 query 1)"

echo "-- nobody can make a host fall silent to a searcher, nor answer in its name unseen"
both=$'198.18.0.1 6969 1 alice\n198.18.0.2 6969 1 beth'
# forge_in_background SENDER PER_SECOND: forged queries to alice for 4 s, from m
forge_in_background() {
    in_ns m "$forger" queries "$1" 198.18.0.1 6969 "$2" 4 >"$work/forger.out" &
    forging=$!
    wait_for_line "$work/forger.out" forging
}
forge_in_background 198.18.0.10 50
for try in 1 2 3; do
    discover
    check "50 forged queries/s from the searcher's own address: search $try finds both" "$both" "$found"
done
wait "$forging"
forge_in_background random 1000
for try in 1 2 3; do
    discover
    check "1000 forged queries/s from random senders: search $try finds both" "$both" "$found"
done
wait "$forging"
check "a forged query from the searcher's own address and port is answered (the forging works)" "answers 1" \
    "$(in_ns q "$forger" sender 198.18.0.10 198.18.0.1 6969)"
check "a query whose sender is the subnet's broadcast address goes unanswered" "answers 0" \
    "$(in_ns q "$forger" sender $broadcast 198.18.0.1 6969)"
check "a query whose sender is the subnet's network address goes unanswered" "answers 0" \
    "$(in_ns q "$forger" sender 198.18.0.0 198.18.0.1 6969)"
# answer_in_background RANDOM: m answers the next query in alice's name as mallory, and from
# RANDOM other addresses besides
answer_in_background() {
    in_ns m "$forger" answers 6969 198.18.0.1 mallory "$1" >"$work/forger.out" &
    forging=$!
    wait_for_line "$work/forger.out" listening
}
answer_in_background 0
XDG_CONFIG_HOME=$work/config-q in_ns q "$program" --headless --connect auto --name carol \
    </dev/null >"$work/auto.out" 2>"$work/auto.err"
check "--connect auto refuses when a host's answers disagree" 1 $?
check "--connect auto names the host whose answers disagree" "conflicting answers from 198.18.0.1" \
    "$(grep '^conflicting' "$work/auto.err")"
wait "$forging"
answer_in_background 300
discover
wait "$forging"
check "300 forged answers: alice is listed once" 1 "$(grep -c '^198.18.0.1 ' "$work/discover.out")"
check "300 forged answers: alice's answers are marked as disagreeing" "conflicting answers from 198.18.0.1" \
    "$(cat "$work/discover.err")"
check "300 forged answers: the list keeps at most 256 hosts" 1 "$(($(wc -l <"$work/discover.out") <= 256))"

echo "-- no host found"
stop_host h1
stop_host h2
discover
check "--discover with no host ends with status 1" 1 "$status"
check "--discover with no host prints nothing on standard output" "" "$found"
check "--discover with no host says so" "no host found" "$(cat "$work/discover.err")"

if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "all checks passed"
