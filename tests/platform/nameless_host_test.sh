#!/usr/bin/env bash
# A host whose machine name no hosts file holds (a fresh image made with debootstrap, a server
# renamed without its hosts file) hosts all the same and announces its interface's address.
#
# Everything runs inside namespaces of this test's own: a network namespace with loopback and one
# link on 198.18.21.1 (the range set aside for such tests), so that the chat's port is free and
# the address to announce is known, and in it a UTS namespace for the machine name and a mount
# namespace in which a hosts file without that name (and a name service that reads files only, so
# that no lookup leaves the machine) covers the system's. Nothing of it touches the machine's own
# network, and the namespaces and their processes are removed again when the test ends, also
# when it fails.
#
# Needs root (CI runs as root); skipped otherwise. Environment: MIRURIN_BUILD_DIR.
set -uo pipefail
. "$(dirname "$0")/../support/namespaces.sh"
namespaces_begin mrn # -h the host's
command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"

printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n' >"$work/hosts"
printf 'hosts: files\n' >"$work/nsswitch.conf"

namespace_add h || skip "this system cannot make network namespaces"
veth_add h v0 h v1 || skip "this system cannot make a pair of virtual links"
ip -n "$ns_prefix-h" addr add 198.18.21.1/24 dev v0
ip -n "$ns_prefix-h" link set v0 up
ip -n "$ns_prefix-h" link set v1 up

in_ns h unshare --mount --uts --propagation private bash -s "$work" "$MIRURIN_BUILD_DIR/app/mirurin-headless" <<'INSIDE'
set -uo pipefail
work=$1 program=$2
fail() {
    echo "FAIL: $1"
    echo "--- the host's output:"
    cat "$work/out" "$work/err" 2>/dev/null
    exit 1
}
hostname mirurin-nameless-host
mount --bind "$work/hosts" /etc/hosts
mount --bind "$work/nsswitch.conf" /etc/nsswitch.conf
getent hosts mirurin-nameless-host && fail "the machine name still resolves"

XDG_CONFIG_HOME=$work "$program" --host --name ホスト >"$work/out" 2>"$work/err" </dev/null &
host=$!
# Until the host waits for participants, or has ended (at most 20 s).
for _ in $(seq 400); do
    grep -q "クライアントの接続を待っています。" "$work/out" 2>/dev/null && break
    kill -0 "$host" 2>/dev/null || break
    sleep 0.05
done
grep -qx "ＩＰアドレス (198.18.21.1)でサーバー開始しました。" "$work/out" || { kill "$host" 2>/dev/null; fail "no start line with the link's address"; }
grep -qx "クライアントの接続を待っています。" "$work/out" || { kill "$host" 2>/dev/null; fail "not waiting for participants"; }
kill -TERM "$host"
wait "$host"
status=$?
[ "$status" = 0 ] || fail "status $status after SIGTERM"
grep -qx "サーバーを閉じました" "$work/out" || fail "no closing line"
echo "PASS: the nameless host announced 198.18.21.1"
INSIDE
