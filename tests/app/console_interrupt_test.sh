#!/usr/bin/env bash
# Ctrl+C ends the Windows console program as SIGINT ends it elsewhere: the disconnect command's
# line, then status 0. Under Wine a SIGINT to Wine's process for the program is that console
# event (Wine passes no console event from one program to another's console).
#   console_interrupt_test.sh MIRURIN_HEADLESS_EXE      (WINEPREFIX is the tests' prefix)
set -euo pipefail
program=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
port=$((20000 + RANDOM % 20000))
wine "$program" --host --port "$port" --name ホスト >"$out" 2>/dev/null &
wine_process=$!
# A bound for a busy machine: Wine starts slowly while other tests run beside it.
for _ in $(seq 600); do
    grep -q 'クライアントの接続を待っています。' "$out" && break
    sleep 0.1
done
grep -q 'クライアントの接続を待っています。' "$out" || { echo "FAIL: the host did not start within 60 s"; cat "$out"; exit 1; }
kill -INT "$wine_process"
status=0
wait "$wine_process" || status=$?
[ $status -eq 0 ] || { echo "FAIL: status $status after Ctrl+C"; cat "$out"; exit 1; }
[ "$(tail -2 "$out" | head -1 | tr -d '\r')" = "サーバーを閉じました" ] || { echo "FAIL: no closing line"; cat "$out"; exit 1; }
echo "Ctrl+C: OK"
