#!/usr/bin/env bash
# The build is reproducible: the packages of scripts/package.sh and a second build of the same
# tree in another folder are byte for byte the same (.deb and -dbgsym alike).
#   reproducible_test.sh SOURCE_DIR
here=$(dirname "$0")
source "$here/packages.sh"
"$1/scripts/package.sh" "$work/second" >"$work/second.log" 2>&1 || { cat "$work/second.log"; exit 1; }
count=0
for first in "$packages"/*.deb; do
    second=$work/second/$(basename "$first")
    count=$((count + 1))
    cmp -s "$first" "$second" || fail "$(basename "$first") differs between two builds"
done
[ "$count" -ge 5 ] || fail "only $count packages in $packages"
exit $failed
