#!/usr/bin/env bash
# The two Debian packages build, and dpkg-deb shows what each must hold: its name, Depends from
# its binary (no desktop libraries for mirurin-headless), the desktop package's Recommends, a
# stripped binary, the manual page, the licence, and for the desktop the data, the desktop
# entry, every icon size and the metainfo.
#   debs_test.sh BUILD_DIR      (packages from MIRURIN_PACKAGE_DIR when it is set)
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

packages=${MIRURIN_PACKAGE_DIR:-}
if [ -z "$packages" ]; then
    packages=$work/packages
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$packages" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; exit 1; }
fi
deb() { find "$packages" -maxdepth 1 -name "$1_*.deb" | head -1; }

# check PACKAGE "FIELD REGEX"... -- PATH...: the fields match and the paths are in the package.
check() {
    local name=$1 file
    shift
    file=$(deb "$name")
    [ -n "$file" ] || { fail "no package $name in $packages"; return; }
    dpkg-deb --info "$file" >"$work/$name.info"
    dpkg-deb --contents "$file" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/$name.contents"
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        grep -qE "^ $1" "$work/$name.info" || fail "$name: no field matching '$1'"
        shift
    done
    shift
    for path in "$@"; do
        grep -qxF "$path" "$work/$name.contents" || fail "$name: $path is missing"
    done
    mkdir -p "$work/$name"
    dpkg-deb -x "$file" "$work/$name"
}

check mirurin "Package: mirurin$" "Depends: .*libqt6widgets6" "Depends: .*libqt6network6" \
    "Recommends: qt6-translations-l10n, qt6-gtk-platformtheme, qt6-wayland$" "Description: ." -- \
    /usr/bin/mirurin /usr/share/man/man1/mirurin.1.gz /usr/share/doc/mirurin/copyright \
    /usr/share/applications/mirurin.desktop /usr/share/metainfo/io.github.kowaro.mirurin.metainfo.xml \
    /usr/share/mirurin/ChatBeep.wav /usr/share/mirurin/mirurin.hlp \
    /usr/share/icons/hicolor/scalable/apps/mirurin.svg \
    /usr/share/icons/hicolor/{32x32,48x48,64x64,128x128,256x256}/apps/mirurin.png
check mirurin-headless "Package: mirurin-headless$" "Depends: .*libqt6core6" "Depends: .*libqt6network6" \
    "Description: ." -- \
    /usr/bin/mirurin-headless /usr/share/man/man1/mirurin-headless.1.gz /usr/share/doc/mirurin-headless/copyright

if [ -f "$work/mirurin-headless.info" ]; then
    grep -E '^ Depends:' "$work/mirurin-headless.info" | grep -qE 'libqt6(gui|widgets|multimedia)' &&
        fail "mirurin-headless depends on a desktop library: $(grep -E '^ Depends:' "$work/mirurin-headless.info")"
    grep -qE '^/usr/share/(icons|applications|mirurin)' "$work/mirurin-headless.contents" &&
        fail "mirurin-headless holds the desktop's files"
fi
for binary in "$work"/mirurin/usr/bin/mirurin "$work"/mirurin-headless/usr/bin/mirurin-headless; do
    [ -f "$binary" ] || continue
    readelf -S "$binary" | grep -qE '\.(symtab|debug_info)' && fail "$binary is not stripped"
done
for size in 48 64 128 256; do
    icon=$work/mirurin/usr/share/icons/hicolor/${size}x${size}/apps/mirurin.png
    [ -f "$icon" ] || continue
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon: $(file -b "$icon")"
done
grep -q "MIT License" "$work/mirurin/usr/share/doc/mirurin/copyright" 2>/dev/null || fail "no MIT licence in mirurin"
exit $failed
