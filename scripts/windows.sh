#!/usr/bin/env bash
# The Windows build, made on this Debian machine: Qt for Windows from Debian's own qtbase source
# (once, into a cache outside the checkout: scripts/windows_qt.sh), both programs cross-built with
# MinGW-w64, the installer and the portable zip, all in build-windows/, and the test suite run
# under Wine.
#   scripts/windows.sh              all of it
#   scripts/windows.sh --no-tests   without the test run
# The cache is ${MIRURIN_WINDOWS_CACHE:-$HOME/.cache/mirurin-windows}; the tests' Wine prefix is
# build-windows/wine-prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
run_tests=1
[ "${1:-}" = "--no-tests" ] && run_tests=0
# The compiler, NSIS and zip for the packages, ImageMagick for the icon, Wine to run the tests,
# dpkg-dev for Qt's source package.
scripts/setup.sh g++-mingw-w64-x86-64-posix mingw-w64-tools nsis zip imagemagick wine wine64 dpkg-dev
jobs=${MIRURIN_WINDOWS_JOBS:-$(nproc)} # CI takes the whole machine
qt=$(scripts/windows_qt.sh "$jobs")

cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR=wine
cmake --build build-windows --parallel "$jobs"
cmake --build build-windows --target windows_packages
ls -1 build-windows/*.zip build-windows/*-setup.exe
[ $run_tests -eq 1 ] || exit 0

# The programs find Qt's and MinGW's DLLs through Wine's PATH, and Qt its plugins beside them.
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPREFIX=$PWD/build-windows/wine-prefix WINEARCH=win64 WINEDEBUG=-all
export WINEPATH="$qt/bin;$runtime;/usr/x86_64-w64-mingw32/lib"
fonts=$(dirname "$(fc-match -f '%{file}' 'Noto Sans CJK JP')")
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init 2>/dev/null
    # Wine passes no QT_ variable on from the Unix environment: the tests' offscreen platform, and
    # the fonts it draws with (it knows no fontconfig there), are in the prefix's own environment.
    wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d offscreen /f >/dev/null 2>&1
    wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /t REG_SZ /d "$(winepath -w "$fonts")" /f >/dev/null 2>&1
fi
status=0
(cd build-windows && ctest --output-on-failure --parallel "$jobs" --timeout 300 -LE posix) || status=$?
if [ $status -ne 0 ]; then
    # Qt Test on Windows writes to the debugger's channel when its output is no console, so the
    # run above shows nothing of a failure: the failed tests once more, with that channel's text.
    (cd build-windows && WINEDEBUG=-all,+debugstr ctest --rerun-failed --output-on-failure --timeout 300 2>&1 |
        sed -n 's/^[0-9a-f]*:warn:debugstr:OutputDebugStringA "\(.*\)"$/\1/p' | sed 's/\\n$//; s/\\n/\n/g') || true
fi
wineserver --wait
exit $status
