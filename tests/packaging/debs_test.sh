#!/usr/bin/env bash
# What each package must hold, seen with dpkg-deb: its name, its relations (a Japanese font for
# the desktop program, whose whole interface is Japanese; no desktop library for mirurin-headless;
# both on mirurin-common, which holds the manual page), a stripped binary, the desktop's data,
# desktop entry, icons and metainfo, the host's service, the example settings file; and a desktop
# program that no longer loads Qt Multimedia.
here=$(dirname "$0")
source "$here/packages.sh"

# check PACKAGE "FIELD REGEX"... -- PATH...: the fields match and the paths are in the package.
check() {
    local name=$1 file
    shift
    file=$(deb "$name")
    [ -n "$file" ] || { fail "no package $name in $packages"; return; }
    dpkg-deb --info "$file" >"$work/$name.info"
    dpkg-deb --contents "$file" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' >"$work/$name.contents"
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        grep -qE "^ $1" "$work/$name.info" || fail "$name: no field matching '$1'"
        shift
    done
    shift
    for path in "$@"; do
        grep -qxF "$path" "$work/$name.contents" || fail "$name: $path is missing"
    done
    unpack "$name"
}

font='fonts-noto-cjk \| fonts-ipafont-gothic \| fonts-vlgothic'
common='mirurin-common \(= 1\.0-1\)'
check mirurin "Package: mirurin$" "Depends: (.*, )?$font(,|$)" "Depends: .*$common" \
    "Depends: .*libqt6widgets6" "Depends: .*libcanberra0" \
    "Recommends: .*libqt6svg6" "Recommends: .*qt6-translations-l10n" "Suggests: libcanberra-pulse" \
    "Description: ." -- \
    /usr/bin/mirurin /usr/share/doc/mirurin/copyright \
    /usr/share/applications/mirurin.desktop /usr/share/metainfo/io.github.kowaro.mirurin.metainfo.xml \
    /usr/share/mirurin/ChatBeep.wav /usr/share/mirurin/mirurin.hlp \
    /usr/share/icons/hicolor/scalable/apps/mirurin.svg \
    /usr/share/icons/hicolor/{32x32,48x48,64x64,128x128,256x256}/apps/mirurin.png
check mirurin-headless "Package: mirurin-headless$" "Depends: .*$common" "Depends: .*libqt6core6" \
    "Depends: .*libqt6network6" "Description: ." -- \
    /usr/bin/mirurin-headless /lib/systemd/system/mirurin-host.service /usr/share/doc/mirurin-headless/copyright
check mirurin-common "Package: mirurin-common$" "Architecture: all$" "Description: ." -- \
    /usr/share/man/man1/mirurin.1.gz /usr/share/man/man1/mirurin-headless.1.gz \
    /usr/share/doc/mirurin-common/examples/Mirurin.conf /usr/share/doc/mirurin-common/copyright

for name in mirurin mirurin-headless; do
    grep -qE '^/usr/share/man/' "$work/$name.contents" && fail "$name holds a manual page of mirurin-common"
done
grep -E '^ (Depends|Recommends):' "$work/mirurin.info" | grep -qiE 'multimedia|gstreamer' &&
    fail "mirurin still pulls in a media library: $(grep -E '^ (Depends|Recommends):' "$work/mirurin.info")"
grep -E '^ Depends:' "$work/mirurin-headless.info" | grep -qE 'libqt6(gui|widgets|multimedia|dbus)|canberra|fonts-' &&
    fail "mirurin-headless depends on a desktop library: $(grep -E '^ Depends:' "$work/mirurin-headless.info")"
grep -qE '^/usr/share/(icons|applications|mirurin)' "$work/mirurin-headless.contents" &&
    fail "mirurin-headless holds the desktop's files"

desktop=$work/mirurin/usr/bin/mirurin
libraries=$(ldd "$desktop")
grep -q libcanberra <<<"$libraries" || fail "the desktop program does not load libcanberra"
grep -qE 'libQt6Multimedia|libgst|libav' <<<"$libraries" && fail "the desktop program loads media libraries: $libraries"
for binary in "$desktop" "$work"/mirurin-headless/usr/bin/mirurin-headless; do
    readelf -S "$binary" | grep -qE '\.(symtab|debug_info)' && fail "$binary is not stripped"
done
for size in 48 64 128 256; do
    icon=$work/mirurin/usr/share/icons/hicolor/${size}x${size}/apps/mirurin.png
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon: $(file -b "$icon")"
done
grep -q "Permission is hereby granted" "$work/mirurin/usr/share/doc/mirurin/copyright" || fail "no MIT licence in mirurin"
[ "$(readlink "$work/mirurin-common/usr/share/man/man1/mirurin-headless.1.gz")" = mirurin.1.gz ] ||
    fail "mirurin-headless.1.gz does not lead to mirurin.1.gz"
exit $failed
