#!/usr/bin/env bash
# The host's service as systemd reads it: systemd-analyze verify finds nothing, and the sandbox
# rates "OK" or better in systemd-analyze security. The packages are not installed here: the
# unit's program is taken from the unpacked package (ExecStart leads there) and its manual page
# from the unpacked mirurin-common (MANPATH).
here=$(dirname "$0")
source "$here/packages.sh"
unpack mirurin-headless
unpack mirurin-common
installed=$work/mirurin-headless/lib/systemd/system/mirurin-host.service
grep -qx 'ExecStart=/usr/bin/mirurin-headless --host' "$installed" || fail "the service does not start the host"
unit=$work/mirurin-host.service
sed "s|^ExecStart=/usr/bin/|ExecStart=$work/mirurin-headless/usr/bin/|" "$installed" >"$unit"
MANPATH=$work/mirurin-common/usr/share/man systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 ||
    fail "systemd-analyze verify failed"
if [ -s "$work/verify.log" ]; then
    cat "$work/verify.log"
    fail "systemd-analyze verify reports something"
fi
systemd-analyze security --offline=yes "$unit" >"$work/security.log" 2>&1 || true
rating=$(grep -oE 'Overall exposure level for .*: [0-9.]+ [A-Z]+' "$work/security.log" | awk '{print $NF}')
echo "exposure: $(grep -oE '[0-9.]+ [A-Z]+' <<<"$(grep 'Overall exposure' "$work/security.log")")"
case "$rating" in
PERFECT | SAFE | OK) ;;
*) cat "$work/security.log"; fail "the service's sandbox rates '${rating:-nothing}', not OK or better" ;;
esac
exit $failed
