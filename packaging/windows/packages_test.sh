#!/usr/bin/env bash
# The Windows packages under Wine: the installer installs for the current user without asking
# (/S), with the Start menu entry and the entry in the list of programs, the installed program
# runs from its own folder alone (no Qt or MinGW on the path), and the uninstaller removes all of
# it; the portable zip runs from wherever it is unpacked.
#   packages_test.sh INSTALLER ZIP     (WINEPREFIX is the tests' prefix)
set -euo pipefail
installer=$1
portable=$2
unset WINEPATH QT_PLUGIN_PATH
fail() { echo "FAIL: $*"; exit 1; }
windows_folder() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }

local_data=$(winepath -u "$(windows_folder LOCALAPPDATA)")
programs=$(winepath -u "$(windows_folder APPDATA)")/Microsoft/Windows/Start\ Menu/Programs
target=$local_data/Programs/Mirurin
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Mirurin'

wine "$installer" /S
for file in mirurin.exe mirurin-headless.exe uninstall.exe Qt6Core.dll Qt6Widgets.dll libstdc++-6.dll \
    libwinpthread-1.dll plugins/platforms/qwindows.dll translations/qtbase_ja.qm qt.conf ChatBeep.wav mirurin.hlp; do
    [ -f "$target/$file" ] || fail "the installer did not install $file"
done
[ -f "$programs/みるりん.lnk" ] || fail "no Start menu entry"
wine reg query "$key" /v DisplayName | grep -q REG_SZ || fail "no entry in the list of programs"
version=$(wine "$target/mirurin-headless.exe" --version | tr -d '\r')
[ "$version" = "mirurin-headless 1.0" ] || fail "the installed program said '$version'"

# In place (_?=), so that the uninstaller has ended when wine returns; it cannot remove itself then.
wine "$target/uninstall.exe" /S "_?=$(winepath -w "$target")"
rm -f "$target/uninstall.exe"
rmdir "$target" 2>/dev/null || fail "the uninstaller left: $(ls -R "$target")"
[ ! -e "$programs/みるりん.lnk" ] || fail "the Start menu entry stayed"
! wine reg query "$key" >/dev/null 2>&1 || fail "the entry in the list of programs stayed"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$portable" -d "$unpacked"
version=$(wine "$unpacked/Mirurin/mirurin-headless.exe" --version | tr -d '\r')
[ "$version" = "mirurin-headless 1.0" ] || fail "the unpacked program said '$version'"
echo "installer and zip: OK"
