#!/usr/bin/env bash
# Builds Qt for Windows (MinGW-w64, 64-bit) from Debian's own qtbase source, the same version as
# the machine's Qt, into a cache folder outside the checkout, and prints the installed prefix.
# A second run with the same source version and options finds the prefix and builds nothing.
#   scripts/windows_qt.sh [JOBS]
# The cache is ${MIRURIN_WINDOWS_CACHE:-$HOME/.cache/mirurin-windows}.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
cache=${MIRURIN_WINDOWS_CACHE:-$HOME/.cache/mirurin-windows}
version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
host_cmake=/usr/lib/x86_64-linux-gnu/cmake

# Only the modules the programs and their tests use. Two options are not a choice: the +dfsg
# source has no wintab.h (tablet events), and the Windows platform plugin of 6.4.2 does not build
# without OpenGL, so the default dynamic OpenGL stays.
options=(
    -DCMAKE_BUILD_TYPE=Release
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake"
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_tabletevent=OFF
    -DFEATURE_pkg_config=OFF
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF -DFEATURE_openssl=OFF -DFEATURE_icu=OFF
)
id=$(printf '%s\n' "$version" "${options[@]}" | sha256sum | cut -c1-12)
prefix=$cache/qt-$id
# The Japanese texts of Qt's own dialogs: Debian's translations of the same Qt version, which
# are the same files on every system.
install_translations() {
    mkdir -p "$prefix/translations"
    cp -u /usr/share/qt6/translations/qtbase_ja.qm "$prefix/translations/"
}
if [ -f "$prefix/installed" ]; then
    install_translations
    echo "$prefix"
    exit 0
fi

work=$cache/work-$id
mkdir -p "$work"
log=$work/build.log
echo "Building Qt $version for Windows in $work (log: $log)" >&2

# The source package comes from the same archive as the machine's binary packages: a deb-src
# entry is written from the machine's own sources, with the host names it already has.
scripts/setup.sh dpkg-dev
src_list=/etc/apt/sources.list.d/mirurin-qt-source.sources
if ! apt-get source --print-uris qt6-base="$version" >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    {
        for f in /etc/apt/sources.list.d/*.sources; do
            [ "$f" = "$src_list" ] || [ ! -f "$f" ] || { sed 's/^Types:.*/Types: deb-src/' "$f"; echo; }
        done
    } | $sudo tee "$src_list" >/dev/null
    { grep -hs '^deb ' /etc/apt/sources.list || true; } | sed 's/^deb /deb-src /' |
        $sudo tee "${src_list%.sources}.list" >/dev/null
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
fi
if ! [ -f "$work/source-unpacked" ]; then
    (cd "$work" && rm -rf qt6-base-* && apt-get source qt6-base="$version" >>"$log" 2>&1)
    touch "$work/source-unpacked"
fi
source_dir=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)

# The compilers, and where CMake looks for Windows libraries; Qt's own toolchain file loads this
# one again when the programs are built, so it stays beside the prefix.
toolchain=$cache/mingw-w64-x86_64.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF

cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" >>"$log" 2>&1
cmake --build "$work/build" --parallel "$jobs" >>"$log" 2>&1
cmake --install "$work/build" >>"$log" 2>&1
install_translations
touch "$prefix/installed"
rm -rf "$work" # the source and the build tree: only the prefix is used again
echo "$prefix"
