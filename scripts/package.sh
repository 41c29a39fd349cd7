#!/usr/bin/env bash
# Builds the Debian packages with Debian's own tools (debian/, dpkg-buildpackage): mirurin (the
# desktop program), mirurin-headless (the console program and the host's service), mirurin-common
# (the manual page and the example settings file), the -dbgsym packages of the first two, and the
# source package. They are built from a copy of the source tree in FOLDER/src, and land in FOLDER
# (build-package by default):
#   scripts/package.sh [FOLDER]
#   sudo apt install ./build-package/mirurin_*.deb ./build-package/mirurin-common_*.deb
# Two runs into two folders give byte-identical .deb files (the time stamps come from
# debian/changelog through SOURCE_DATE_EPOCH, the build folder is mapped away).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh debhelper dpkg-dev
folder=$(realpath -m "${1:-build-package}")
version=$(dpkg-parsechangelog -SVersion)
upstream=${version%-*}
source=$folder/src/mirurin-$upstream
rm -rf "$folder"
mkdir -p "$source"

# The tree as the checkout has it (build folders and other ignored files left out).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
        tar --null -T - -cf - | tar -C "$source" -xf -
else
    tar --exclude='./build*' --exclude=./.git -cf - . | tar -C "$source" -xf -
fi

# The upstream tarball of the source package: the same tree without debian/, with fixed owners,
# order and times, so that it is the same in every run.
epoch=$(dpkg-parsechangelog -STimestamp)
tar -C "$folder/src" --exclude="mirurin-$upstream/debian" --sort=name --mtime="@$epoch" \
    --owner=0 --group=0 --numeric-owner -cf - "mirurin-$upstream" | xz -9 >"$folder/src/mirurin_$upstream.orig.tar.xz"

# As many compiler jobs as processors, unless DEB_BUILD_OPTIONS asks for a number already.
case " ${DEB_BUILD_OPTIONS:-} " in
*" parallel="*) ;;
*) export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)" ;;
esac
(cd "$source" && dpkg-buildpackage -us -uc) >"$folder/build.log" 2>&1 ||
    { tail -50 "$folder/build.log"; echo "the build failed; its log: $folder/build.log"; exit 1; }
find "$folder/src" -maxdepth 1 -type f -exec mv -t "$folder" {} +
rm -rf "$folder/src"
ls -1 "$folder"/*.deb
