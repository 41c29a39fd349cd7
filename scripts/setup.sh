#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing, and only those, so that a second run costs
# nothing (no apt-get update either).
#   scripts/setup.sh              what building and running the program need
#   scripts/setup.sh --tests      that, and what the test suite needs
#   scripts/setup.sh PACKAGE...   that, and these packages (the fuzz script's compiler)
set -euo pipefail

# Building and running the program.
packages=(
    build-essential cmake ninja-build pkg-config libssl-dev
    qt6-base-dev qt6-base-dev-tools libqt6svg6 libgl1-mesa-dev libcanberra-dev libcanberra-pulse libedit-dev libglib2.0-dev
    fonts-noto-cjk
    qt6-translations-l10n
)
# The test suite, beyond that: the desktop entry, metainfo and man page checks; the package build
# (debhelper) and the checks of the packages (lintian, hardening-check of devscripts,
# systemd-analyze, file); the network namespaces of the discovery test, the session bus
# (dbus-daemon) of the notification test, the X server, window manager and X tools of the tests
# that run the desktop program under X11, the terminal of the line editing test, and the sound
# server, recorder and the desktop's sound settings schema of the sound test.
test_packages=(
    desktop-file-utils appstream man-db dpkg-dev debhelper file lintian devscripts systemd
    iproute2 dbus xvfb openbox xdotool x11-utils tmux
    pulseaudio pulseaudio-utils gsettings-desktop-schemas
)

if [ "${1:-}" = "--tests" ]; then
    shift
    packages+=("${test_packages[@]}")
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
