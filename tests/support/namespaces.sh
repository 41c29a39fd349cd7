# Network namespaces of a test's own, for what loopback cannot show (a broadcast crossing a
# network, a link that goes down, an interface's own address). Sourced by such a test:
#
#   namespaces_begin TAG        skips the test (status 77) without root or ip; this run's
#                               namespaces are $ns_prefix-NAME, $ns_prefix being TAG and the
#                               test's process id; those an earlier run that was killed outright
#                               left behind (no trap runs on SIGKILL) are removed; $work is a
#                               folder of this run's; at the test's exit (or INT, TERM) the
#                               namespaces and their processes end and $work is removed
#   namespace_add NAME          makes namespace NAME, its loopback up
#   veth_add NAME IF NAME2 IF2  a pair of virtual links: IF in NAME, IF2 in NAME2 (which may be NAME)
#   in_ns NAME COMMAND...       runs the command inside namespace NAME
#   namespace_kill NAME         ends every process inside namespace NAME
#   namespaces_end              ends the processes of every namespace of this run and removes
#                               them, the last made first (the exit does it too)
#
# The addresses and the checks are the test's own. Its traffic stays inside: addresses from
# 198.18.0.0/15 (the range set aside for such tests), on links between these namespaces only.

skip() {
    echo "SKIPPED: $1"
    exit 77
}

ns_made=() # this run's namespaces, in the order made

namespaces_begin() {
    [ "$(id -u)" = 0 ] || skip "network namespaces need root (CI runs the suite as root)"
    command -v ip >/dev/null || skip "ip (iproute2) is not installed"
    ns_prefix=$1$$
    local stale owner
    for stale in $(ip netns list 2>/dev/null | grep -oE "^$1[0-9]+-[a-z0-9]+"); do
        owner=${stale#"$1"}
        kill -0 "${owner%%-*}" 2>/dev/null || ns_remove "$stale"
    done
    work=$(mktemp -d)
    trap ns_end_run EXIT
    trap 'exit 1' INT TERM
}

ns_end_run() {
    namespaces_end
    wait 2>/dev/null
    rm -rf "$work"
}

namespace_add() {
    ip netns add "$ns_prefix-$1" || return 1
    ns_made+=("$1")
    ip -n "$ns_prefix-$1" link set lo up
}

veth_add() {
    ip -n "$ns_prefix-$1" link add "$2" type veth peer name "$4" netns "$ns_prefix-$3"
}

in_ns() {
    local name=$1
    shift
    ip netns exec "$ns_prefix-$name" "$@"
}

namespace_kill() {
    ns_kill_all "$ns_prefix-$1"
}

namespaces_end() {
    local i
    for ((i = ${#ns_made[@]} - 1; i >= 0; i--)); do
        ns_remove "$ns_prefix-${ns_made[i]}"
    done
    ns_made=()
}

ns_kill_all() { # FULL_NAME
    local pid
    for pid in $(ip netns pids "$1" 2>/dev/null); do
        kill -KILL "$pid" 2>/dev/null
    done
}

ns_remove() { # FULL_NAME: its processes first
    ns_kill_all "$1"
    ip netns del "$1" 2>/dev/null
}
