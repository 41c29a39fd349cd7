#!/usr/bin/env bash
# Both programs carry the hardening that the package build asks for: position independent, stack
# protector, FORTIFY_SOURCE, read-only relocations and immediate binding (hardening-check). Not
# control flow protection: Debian 12's C start-up files (Scrt1.o, crti.o) lack its property, so
# no program linked on Debian 12 has it.
here=$(dirname "$0")
source "$here/packages.sh"
unpack mirurin
unpack mirurin-headless
for binary in "$work"/mirurin/usr/bin/mirurin "$work"/mirurin-headless/usr/bin/mirurin-headless; do
    hardening-check --nocfprotection "$binary" || fail "$(basename "$binary") is not hardened"
done
exit $failed
