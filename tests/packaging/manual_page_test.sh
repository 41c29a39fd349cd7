#!/usr/bin/env bash
# The manual page renders at 80 columns without a warning, and documents every option that the
# two programs' --help name and every command of the headless /help.
#   manual_page_test.sh PAGE MIRURIN MIRURIN_HEADLESS
set -euo pipefail
page=$1 mirurin=$2 headless=$3
failed=0

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || { echo "man failed: $warnings"; exit 1; }
if [ -n "$warnings" ]; then
    echo "man warns:"
    echo "$warnings"
    failed=1
fi
# In the page's source every dash of an option is written \-.
in_page() { grep -qF -- "$(sed 's/-/\\-/g' <<<"$1")" "$page"; }
for option in $({ "$mirurin" --help; "$headless" --help; } | grep -oE -- '(^|[ ,])--?[a-z]+' | tr -d ' ,' | sort -u); do
    in_page "$option" || { echo "option $option is not in the page"; failed=1; }
done
for command in $(printf '/help\n/quit\n' | "$headless" | grep -oE '^//?[a-z]+' | sort -u); do
    in_page "$command" || { echo "command $command is not in the page"; failed=1; }
done
for section in "EXIT STATUS" FILES "HEADLESS COMMANDS" SERVICE mirurin-headless Mirurin.conf \
    "/etc/xdg/Kowaro Software Development/Mirurin.conf" mirurin-host.service; do
    grep -qF "$section" "$page" || { echo "the page has no $section"; failed=1; }
done
exit $failed
