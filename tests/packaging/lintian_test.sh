#!/usr/bin/env bash
# Debian's package checker on the source and binary packages of scripts/package.sh, pedantic:
# no error and no warning. The informational, pedantic and experimental notes are shown.
here=$(dirname "$0")
source "$here/packages.sh"
changes=$(find "$packages" -maxdepth 1 -name 'mirurin_*.changes' | head -1)
[ -n "$changes" ] || { echo "no .changes file in $packages"; exit 1; }
lintian --pedantic --display-info --display-experimental --fail-on none "$changes" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; exit 1; }
grep -v '^running with root privileges' "$work/lintian.log" || true
grep -qE '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings"
exit $failed
