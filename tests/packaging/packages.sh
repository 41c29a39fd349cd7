# Sourced by the checks of the built packages: $packages is the folder that scripts/package.sh
# filled (MIRURIN_PACKAGE_DIR), $work a temporary folder, fail() marks the check failed, deb NAME
# the package's file, and unpack NAME its files in $work/NAME. Without MIRURIN_PACKAGE_DIR the
# check is skipped: building the packages takes minutes, so the suite checks what package.sh built
# (CI runs it first).
set -euo pipefail
packages=${MIRURIN_PACKAGE_DIR:-}
if [ -z "$packages" ]; then
    echo "skipped: no packages to check; run scripts/package.sh and set MIRURIN_PACKAGE_DIR to its folder"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "$*"
    failed=1
}
deb() { find "$packages" -maxdepth 1 -name "$1_*.deb" | head -1; }
unpack() {
    local file
    file=$(deb "$1")
    [ -n "$file" ] || { echo "no package $1 in $packages"; exit 1; }
    mkdir -p "$work/$1"
    dpkg-deb -x "$file" "$work/$1"
}
