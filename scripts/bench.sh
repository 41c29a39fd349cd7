#!/usr/bin/env bash
# The benchmarks in one command: builds the release program and the load driver, runs every
# scenario on 127.0.0.1 against the headless host, ngIRCd and the windowed host, for N = 100 and
# N = 1,000 participants (the memory run also at 5,000); the headless host built with the other
# socket event source and the host of an earlier commit beside it; the storms of the full roster,
# beeps, and a windowed participant under a flood; prints the table and writes it, with the
# machine and the join-time plot, to docs/benchmarks.md and docs/join-storm.png; then a file of
# 1 GiB sent between two participants against a plain TCP copy (bench/file_transfer.sh).
#
#   scripts/bench.sh
#
# Every pair in the table is measured in the same run on the same machine. Each server is started
# afresh for each measurement, so that its peak memory belongs to that measurement alone.
#
#   scripts/bench.sh storms
#
# measures only the storms and the fan-out of N = 1,000 against the host of an earlier commit and
# the minimal relay of bench/, in turns, and writes that section of docs/benchmarks.md, leaving
# the rest of it as it was measured.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench
docs=$root/docs
work=$(mktemp -d)
results=$work/results
started=$(date +%s)
# Open descriptors for the servers: 5,000 participants need more than the usual 1,024.
files=20000
sizes=(100 1000)
memory_size=5000
senders=10
# Every fan-out makes 2,000,000 deliveries: lines per sender = FanOutDeliveries / senders / N.
fanout_deliveries=2000000
paced_lines=100
paced_rate=20
# The full roster: the host and 9,999 participants are the 10,000 entries it takes at most.
full_roster=9999
long_name=64
# Beeps per run: enough processor time at the host to measure in clock ticks.
beeps=200000
beep_sizes=(100 5000)
# The windowed participant's flood: lines per second, each rate for flood_seconds, until it falls
# behind; the driver's own members and senders beside it.
flood_rates=(200 1000 2000 5000 10000 20000)
flood_seconds=4
flood_clients=10
flood_senders=5
# The host before this work, measured beside the current one (a commit of this repository).
before_commit=${MIRURIN_BENCH_BEFORE:-d8f6be9}
# The storms' section: the host before the broadcast log, the storm scheduling and the ready join
# sequence, and how often each storm runs (the servers taking turns): a join storm of 1,000 takes
# 130-220 ms from one run to the next on a shared machine, so the median of five moves the ratio to
# the relay by about 0.1 either way; nine rounds narrow that to about 0.06.
storm_before=${MIRURIN_BENCH_STORM_BEFORE:-ae9169a}
storm_repeats=9
# The storms' fan-out makes five times the deliveries of the others: long enough for the host's
# processor time, counted in clock ticks, to tell 25 % apart on a busy machine.
storm_deliveries=$((5 * fanout_deliveries))
# Each round of this work writes a section of its own; the sections of earlier rounds stay as they
# were measured.
storm_prefix="Storms against a minimal relay"
storm_title="$storm_prefix, second round"
# This machine is shared and noisy: every scenario runs this many times, the servers taking
# turns, and the table shows the median; the paced one, whose p99 is the most easily disturbed,
# runs more often. ngIRCd's join storm, which takes the longest, runs once.
repeats=3
paced_repeats=5

server_pid=
participant_pid=
cleanup() {
    [ -n "$server_pid" ] && kill -KILL "$server_pid" 2>/dev/null || true
    [ -n "$participant_pid" ] && kill -KILL "$participant_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

say() { printf 'bench: %s\n' "$*" >&2; }

install_missing() {
    local missing=()
    command -v ngircd >/dev/null || [ -x /usr/sbin/ngircd ] || missing+=(ngircd)
    command -v gnuplot >/dev/null || missing+=(gnuplot-nox)
    if ((${#missing[@]})); then
        say "installing ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
    ngircd=$(command -v ngircd || echo /usr/sbin/ngircd)
}

# build_commit COMMIT FOLDER: the release program of an earlier commit; sets built to its path.
build_commit() {
    local folder=$root/$2
    say "building commit $1 in $2"
    if [ "$(cat "$folder/commit" 2>/dev/null)" != "$1" ]; then
        rm -rf "$folder"
        mkdir -p "$folder/src"
        git -C "$root" archive "$1" | tar -x -C "$folder/src"
        echo "$1" >"$folder/commit"
    fi
    cmake -S "$folder/src" -B "$folder/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$folder/build" --target mirurin >/dev/null
    built=$folder/build/app/mirurin
}

build_current() {
    say "building in release mode in build-bench"
    cmake -S "$root" --preset bench >/dev/null
    cmake --build "$build" --target mirurin load_driver log_view_bench minimal_relay >/dev/null
    mirurin=$build/app/mirurin
    driver=$build/bench/load_driver
    relay=$build/bench/minimal_relay
}

build_release() {
    build_current
    say "building the notifier event source in build-bench-notifier"
    cmake -S "$root" --preset bench-notifier >/dev/null
    cmake --build "$root/build-bench-notifier" --target mirurin >/dev/null
    mirurin_notifier=$root/build-bench-notifier/app/mirurin
    build_commit "$before_commit" build-bench-before
    mirurin_before=$built
}

# The log view's cost per line, short and 65,000 bytes long, in a window of the chat window's size.
long_lines() {
    say "log view: long lines"
    QT_QPA_PLATFORM=offscreen "$build/bench/log_view_bench" 20 >"$work/long-lines" 2>/dev/null
}

long_lines_table() {
    echo "| line | bytes | median ms | max ms |"
    echo "|---|---:|---:|---:|"
    awk '{ printf "| %s | %d | %.2f | %.2f |\n", $1, $2, $3, $4 }' "$work/long-lines"
}

# Starts a server of the given kind on a free port: sets server_pid and port.
start_server() {
    port=$("$driver" --free-port)
    case $1 in
    headless | headless-*)
        bash -c "ulimit -n $files; exec '$mirurin' --headless --host --port $port --name bench" >/dev/null 2>>"$work/server.err" &
        ;;
    notifier)
        bash -c "ulimit -n $files; exec '$mirurin_notifier' --headless --host --port $port --name bench" >/dev/null 2>>"$work/server.err" &
        ;;
    before)
        bash -c "ulimit -n $files; exec '$mirurin_before' --headless --host --port $port --name bench" >/dev/null 2>>"$work/server.err" &
        ;;
    storm-before)
        bash -c "ulimit -n $files; exec '$mirurin_storm_before' --headless --host --port $port --name bench" >/dev/null 2>>"$work/server.err" &
        ;;
    storm-host)
        bash -c "ulimit -n $files; exec '$mirurin' --headless --host --port $port --name bench" >/dev/null 2>>"$work/server.err" &
        ;;
    relay)
        bash -c "ulimit -n $files; exec '$relay' --port $port" >/dev/null 2>>"$work/server.err" &
        ;;
    window)
        QT_QPA_PLATFORM=offscreen bash -c "ulimit -n $files; exec '$mirurin' --host --port $port --name bench" \
            >/dev/null 2>>"$work/server.err" &
        ;;
    ngircd)
        sed "s/@PORT@/$port/" "$root/bench/ngircd.conf.in" >"$work/ngircd.conf"
        bash -c "ulimit -n $files; exec '$ngircd' --nodaemon --config '$work/ngircd.conf'" >/dev/null 2>&1 &
        ;;
    esac
    server_pid=$!
}

stop_server() {
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

# measure KIND DRIVER-OPTIONS...: one scenario against a fresh server; its result line is kept.
measure() {
    local kind=$1
    shift
    local protocol=chat parallel=4
    if [ "$kind" = ngircd ]; then
        # ngIRCd's listen queue is long; the host's is 5, so its set-up joins go 4 at a time.
        protocol=irc parallel=16
    fi
    start_server "$kind"
    if ! "$driver" --port "$port" --pid "$server_pid" --label "$kind" --protocol "$protocol" \
        --parallel "$parallel" "$@" >>"$results" 2>"$work/driver.err"; then
        say "$kind $* did not complete:"
        sed 's/^/    /' "$work/driver.err" | head -5 >&2
    fi
    stop_server
}

# The desktop program hosts when, started with --host, it takes connections.
window_hosts() {
    start_server window
    local up=1
    for _ in $(seq 50); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            up=0
            break
        fi
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    stop_server
    return $up
}

run_scenarios() {
    local kinds=(headless ngircd)
    if window_hosts; then
        kinds+=(window)
    else
        say "the windowed program does not host yet: its runs are left out"
    fi
    for n in "${sizes[@]}"; do
        for round in $(seq "$paced_repeats"); do
            for kind in "${kinds[@]}"; do
                say "N = $n, round $round of $paced_repeats, $kind"
                if [ "$round" -le "$repeats" ]; then
                    if [ "$kind" != ngircd ] || [ "$round" = 1 ]; then
                        measure "$kind" --scenario join --clients "$n" --csv "$work/join-$kind-$n-$round.dat"
                    fi
                    measure "$kind" --scenario fanout --clients "$n" --senders "$senders" \
                        --lines $((fanout_deliveries / senders / n))
                fi
                measure "$kind" --scenario paced --clients "$n" --senders "$senders" \
                    --lines "$paced_lines" --rate "$paced_rate"
            done
        done
    done
    for round in $(seq "$repeats"); do
        say "N = $memory_size, round $round of $repeats, headless: join storm and memory"
        measure headless --scenario join --clients "$memory_size" --csv "$work/join-headless-$memory_size-$round.dat"
    done
}

# The headless host with the other event source and the host before this work, in turns with the
# headless host's own runs: fan-out and join storm.
run_comparisons() {
    for n in "${sizes[@]}"; do
        for round in $(seq "$repeats"); do
            for kind in notifier before headless; do
                say "N = $n, round $round of $repeats, $kind: join storm and fan-out"
                measure "$kind" --scenario join --clients "$n" --label "$kind-cmp"
                measure "$kind" --scenario fanout --clients "$n" --senders "$senders" \
                    --lines $((fanout_deliveries / senders / n)) --label "$kind-cmp"
            done
        done
    done
    for n in "${beep_sizes[@]}"; do
        for kind in before headless; do
            say "N = $n, $kind: beeps"
            measure "$kind" --scenario beep --clients "$n" --beeps "$beeps"
        done
    done
}

# The full roster: join storms with short and long names, the long names also at 5,000 for the
# growth, and everybody leaving at once.
run_storms() {
    say "N = $full_roster, headless: join storm"
    measure headless --scenario join --clients "$full_roster" --csv "$work/join-headless-$full_roster-1.dat"
    for n in "$memory_size" "$full_roster"; do
        say "N = $n, headless: join storm with $long_name-byte names"
        measure "headless-$long_name" --scenario join --clients "$n" --name-bytes "$long_name"
    done
    say "N = $full_roster, headless: leave storm"
    measure headless --scenario leave --clients "$full_roster"
}

# The storms and the fan-out of N = 1,000: this host, the host before the broadcast log and the
# minimal relay, in turns (the relay has no fan-out to speak of: it writes every 100 ms).
run_storm_comparison() {
    local big=${sizes[-1]}
    for round in $(seq "$storm_repeats"); do
        for kind in storm-before storm-host relay; do
            say "storms, round $round of $storm_repeats, $kind"
            measure "$kind" --scenario join --clients "$big"
            measure "$kind" --scenario join --clients "$full_roster"
            measure "$kind" --scenario leave --clients "$full_roster"
            [ "$kind" = relay ] || measure "$kind" --scenario fanout --clients "$big" --senders "$senders" \
                --lines $((storm_deliveries / senders / big))
        done
    done
}

# round_ratios N: the join storm of N, the host's time over the relay's of the same round (they
# take turns, so the k-th run of each is one round): the median and range of those ratios.
round_ratios() {
    awk -v n="n=$1" '
        / complete=no/ { next }
        { server = ""; join = 0; size = 0; t = 0
          for (i = 2; i <= NF; i++) {
              if ($i == "scenario=join") join = 1
              else if ($i == n) size = 1
              else if ($i ~ /^server=/) server = substr($i, 8)
              else if ($i ~ /^total_ms=/) t = substr($i, 10) + 0 }
          if (join && size && server == "storm-host") host[++h] = t
          if (join && size && server == "relay") relay[++r] = t }
        END {
          count = h < r ? h : r
          if (count == 0) { print "-"; exit }
          for (i = 1; i <= count; i++) v[i] = host[i] / relay[i]
          for (i = 2; i <= count; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
          printf "%.2f (%.2f to %.2f)\n", v[int((count + 1) / 2)], v[1], v[count] }' "$results"
}

# storm_row TEXT N SCENARIO KEY SCALE DIGITS: one row of the three servers' medians and the ratios.
storm_row() {
    local h b r
    h=$(value storm-host "$3" "$2" "$4") b=$(value storm-before "$3" "$2" "$4") r=$(value relay "$3" "$2" "$4")
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$(format "$5" "$6" "$h")" "$(format "$5" "$6" "$b")" \
        "$(format "$5" "$6" "$r")" "$(ratio "$h" "$b")" "$(ratio "$h" "$r")"
}

storm_table() {
    local big=${sizes[-1]} h b
    printf '| measurement | N | host | host of %s | minimal relay | host / earlier | host / relay |\n' "$storm_before"
    printf '|---|---:|---:|---:|---:|---:|---:|\n'
    for n in "$big" "$full_roster"; do
        storm_row 'join storm, all joins (ms)' "$n" join total_ms 1 0
        printf '| join storm, each round its own host / relay: median (lowest to highest) | %s | | | | | %s |\n' "$n" \
            "$(round_ratios "$n")"
        storm_row 'join storm, last tenth of the joins: mean (ms)' "$n" join last10_mean_us 1e3 2
        storm_row 'join storm, peak memory per joined participant (KiB)' "$n" join host_kib_per_client 1 2
    done
    storm_row 'leave storm: until the one left has every departure (ms)' "$full_roster" leave leave_ms 1 0
    storm_row 'leave storm: server processor time (ms)' "$full_roster" leave host_cpu_ms 1 0
    h=$(value storm-host fanout "$big" per_second) b=$(value storm-before fanout "$big" per_second)
    printf '| fan-out, deliveries per second (%d senders) | %s | %s | %s | | %s | |\n' "$senders" "$big" \
        "$(format 1e6 2 "$h" ' M')" "$(format 1e6 2 "$b" ' M')" "$(ratio "$h" "$b")"
    h=$(cpu_per_delivery storm-host "$big") b=$(cpu_per_delivery storm-before "$big")
    printf '| fan-out, host processor time per delivery (ns) | %s | %s | %s | | %s | |\n' "$big" \
        "$(format 1 0 "$h")" "$(format 1 0 "$b")" "$(ratio "$h" "$b")"
    h=$(value storm-host fanout "$big" host_kib_per_client) b=$(value storm-before fanout "$big" host_kib_per_client)
    printf '| fan-out, peak memory per participant (KiB) | %s | %s | %s | | %s | |\n' "$big" \
        "$(format 1 2 "$h")" "$(format 1 2 "$b")" "$(ratio "$h" "$b")"
}

storm_targets() {
    local big=${sizes[-1]} h b earlier="the earlier host's"
    printf '| target | measured | verdict |\n|---|---|---|\n'
    h=$(value storm-host join "$big" total_ms) b=$(value relay join "$big" total_ms)
    printf '| join storm of %s within 1.25 times the minimal relay | %s times (%s ms against %s ms) | %s |\n' "$big" \
        "$(ratio "$h" "$b")" "$(format 1 0 "$h")" "$(format 1 0 "$b")" "$(verdict "$h" "$b" 'a <= 1.25 * b')"
    h=$(value storm-host join "$full_roster" total_ms)
    printf '| join storm of %s under 10 s | %s ms | %s |\n' "$full_roster" "$(format 1 0 "$h")" "$(verdict "$h" 0 'a < 10000')"
    h=$(value storm-host leave "$full_roster" leave_ms)
    printf '| leave storm of %s (%s departures) under 1 s | %s ms | %s |\n' "$full_roster" "$((full_roster - 1))" \
        "$(format 1 0 "$h")" "$(verdict "$h" 0 'a < 1000')"
    h=$(cpu_per_delivery storm-host "$big") b=$(cpu_per_delivery storm-before "$big")
    printf '| fan-out at N = %s: processor time per delivery at most 0.75 of %s | %s ns against %s ns | %s |\n' \
        "$big" "$earlier" "$(format 1 0 "$h")" "$(format 1 0 "$b")" "$(verdict "$h" "$b" 'a <= 0.75 * b')"
    h=$(value storm-host fanout "$big" per_second) b=$(value storm-before fanout "$big" per_second)
    printf '| fan-out at N = %s: deliveries per second not below %s | %s M against %s M | %s |\n' \
        "$big" "$earlier" "$(format 1e6 2 "$h")" "$(format 1e6 2 "$b")" "$(verdict "$h" "$b" 'a >= b')"
    for scenario in fanout join; do
        h=$(value storm-host "$scenario" "$big" host_kib_per_client) b=$(value storm-before "$scenario" "$big" host_kib_per_client)
        printf '| %s at N = %s: memory per participant not above %s | %s KiB against %s KiB | %s |\n' \
            "$([ "$scenario" = join ] && echo "join storm" || echo "fan-out")" "$big" "$earlier" \
            "$(format 1 2 "$h")" "$(format 1 2 "$b")" "$(verdict "$h" "$b" 'a <= b')"
    done
}

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

storm_runs() { grep -e 'server=storm-' -e 'server=relay ' "$results"; }

storm_section() {
    cat <<EOF
## $storm_title

Written by \`scripts/bench.sh storms\` on $(date -u +%Y-%m-%d): $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) logical
processors, $(awk '/MemTotal/ { print int($2 / 1024) }' /proc/meminfo) MiB, $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r), commit
$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), release build. The sections before "$storm_prefix" and after this one were measured on
kernel 6.18.44 and stay as they were; on this kernel a send costs about 1.5 to 2 times what it did. The
machine is shared by several developers: the load average (1, 5, 15 minutes) was $storm_load_start at
the start of these runs and $(load_average) at their end. The host of this commit, the host of commit
$storm_before (before the broadcast log, the storm scheduling and the ready join sequence) and
bench/minimal_relay take turns, $storm_repeats rounds, fresh servers, the median; every ratio compares two
of them in the same run. The storms are those of the sections above: joins one after another,
and everybody but one leaving at once; the fan-out makes $storm_deliveries deliveries a run.

The minimal relay sends the host's bytes of a storm the cheapest way and nothing else: "v1" on
connecting, the whole roster and "y" in one send as soon as the "j" is read, and every notice for
the members (and every chat line, and "d" + index) from one log that each member reads from its
own offset, written at most every 100 ms with a look for input after every write. It keeps no
limits, no budget and no away marks, and takes no care of a peer that stops reading.

$(storm_table)

$(storm_targets)

The section "$storm_prefix" above holds the first round's figures (the broadcast log, the
storm scheduling and the ready join sequence). This round cut the system calls of a join and
the stalls of the host's accepts:

- **System calls per join.** Counted with \`strace -c -f\` over a join storm of 1,000, the host
  made 33 system calls per join before this round and makes about 19 now; the relay makes 12.
  Accepted connections take TCP_NODELAY and the keep-alive probes from the listening socket
  (Linux copies them: five setsockopt calls fewer per join); the accept gives the peer's address,
  which the connection keeps (three getpeername calls fewer); the greeting is written as the
  acceptance ends instead of in a pass of its own; and the next pass of the write scheduler is
  armed on a zero timer of the event loop instead of a posted call (each post wrote the loop's
  event descriptor, which was then polled and read: two to three calls, a few times per join).
  What is left beside the relay's calls is the event loop's own: a poll for each of its rounds, the
  look for waiting input between two writes, and the post of the console's log line. Taking the
  waiting input inside the sweep, as the relay does, brought the calls to 13 per join but no
  time that these runs could tell, and it changed which connection the budget of all unsent
  bytes ended first in a test of the budget: it was left out.
- **The table of descriptors** grows once, to 16,384 (or the limit), when the server opens. The
  kernel grows it as descriptors are opened, at 256, 512, 1,024 ..., and in a process with
  threads each growth waits for all of them: the accept that needed it stalled for 10 to 20 ms,
  twice in a storm of 1,000 and six times in one of 10,000. The relay, with one thread, never
  paid for it.
- **The fan-out's processor time per delivery** is the kernel's: the host writes about 66,000
  sends for 10 M deliveries (150 deliveries a send, each sweep over the 1,000 members taking as
  long as the next one's lines take to arrive), before and after this round; its own code is
  about 6 % of its time (perf, on a quiet machine). 91 % of it is in \`sendmsg\`, and 48 % in
  waking the load driver's thread that sleeps behind the socket written to: on loopback the
  receiving side runs inside the sender's send, and pays for the wake-up there. With at most 160
  lines in flight (10 senders, 16 each) a sweep carries about all there is, and fewer and larger
  sends would need the sweeps to wait, which delays every line of a quiet chat. A host with no
  code of its own whose every send carried all 160 lines would still spend about 130 ns a
  delivery in \`sendmsg\` alone: about 0.8 of the earlier host's, short of the target's 0.75.
- **The join storm's ratio to the relay** moves from round to round by more than the target's
  margin, so the table gives, beside the ratio of the two medians, each round's own ratio (the
  two servers ran one after the other): their median and range. Traced at their system calls
  (perf's tracepoints, one storm each, 190 and 169 ms under the tracing), the host and the relay
  spend about the same time sending (95 and 94 ms, with 1,844 and 1,810 writes to the members);
  the host's extra 21 µs a join is its own: 9 µs between the accept and the read of the "j" (the
  event loop's rounds: a poll, then the look into the epoll set), 5 µs against 1.4 µs from that
  read to the answer (the join's handling, its log line included), and 7 µs around the answer's
  send and the next accept. Gathering from 8 waiting connections on instead of 64 leaves about
  20 writes in a storm's first 20 ms instead of 220, and a log line without control characters
  is taken whole: 182.0, 180.4 and 178.8 ms by hand, 14 rounds in turns, about 2 % in all.
  Taking the waiting input inside the sweep (see above) was tried again and made no difference
  these runs could tell (180 against 182 ms, 11 rounds); the accepted peer's address is written
  by inet_ntop, no difference either.
- **The load driver** binds each client to a source address in 127.0.0.0/8 that 200 clients
  share: the host now takes at most 256 connections from one address, and a storm of 1,000 from
  127.0.0.1 alone was refused from its 257th connection.

<details><summary>$(storm_runs | wc -l) runs</summary>

\`\`\`
$(storm_runs)
\`\`\`

</details>

EOF
}

# The storms' sections of docs/benchmarks.md (every round's) as they were measured last, kept in a
# full report.
kept_storm_section() {
    [ -f "$docs/benchmarks.md" ] || return 0
    awk -v prefix="## $storm_prefix" '/^## / { on = index($0, prefix) == 1 } on' "$docs/benchmarks.md"
}

# Writes the storms' section in place of the one there, or before the event sources' when none.
write_storm_section() {
    local report=$docs/benchmarks.md section=$work/storm-section
    storm_section >"$section"
    awk -v title="## $storm_title" -v file="$section" '
        function emit(line) { while ((getline line < file) > 0) print line; done = 1 }
        $0 == title { emit(); skip = 1; next }
        skip && /^## / { skip = 0 }
        skip { next }
        !done && /^## Event sources/ { emit() }
        { print }
        END { if (!done) emit() }' "$report" >"$work/report"
    mv "$work/report" "$report"
}

# A windowed participant beside the driver's members; the flood goes through a headless host.
flood_once() {
    local rate=$1
    start_server headless
    XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen "$mirurin" --connect 127.0.0.1 --port "$port" --name window >/dev/null 2>>"$work/participant.err" &
    participant_pid=$!
    sleep 2 # it connects and joins before the driver's members
    "$driver" --port "$port" --pid "$server_pid" --watch-pid "$participant_pid" --label "participant-$rate" \
        --scenario paced --clients "$flood_clients" --senders "$flood_senders" --lines $((rate * flood_seconds)) \
        --rate "$rate" >>"$results" 2>"$work/driver.err" || true
    kill -TERM "$participant_pid" 2>/dev/null || true
    wait "$participant_pid" 2>/dev/null || true
    participant_pid=
    stop_server
}

# Each rate until the participant is cut off (the members hear its departure) or needs a core.
run_flood() {
    for rate in "${flood_rates[@]}"; do
        say "windowed participant: $rate lines/s"
        flood_once "$rate"
        if [ "$(value "participant-$rate" paced "$flood_clients" departures)" != 0 ] ||
            awk -v c="$(value "participant-$rate" paced "$flood_clients" watched_cores)" 'BEGIN { exit !(c == "-" || c > 0.9) }'; then
            break
        fi
    done
}

# The highest rate the participant took without cut-off and below 0.9 cores, or "-".
sustained_rate() {
    local best=-
    for rate in "${flood_rates[@]}"; do
        local d c
        d=$(value "participant-$rate" paced "$flood_clients" departures)
        c=$(value "participant-$rate" paced "$flood_clients" watched_cores)
        [ "$d" = 0 ] && awk -v c="$c" 'BEGIN { exit !(c != "-" && c <= 0.9) }' || break
        best=$rate
    done
    echo "$best"
}

# value SERVER SCENARIO N KEY: the median of a field over the runs that gave it, or "-".
value() {
    awk -v server="server=$1" -v scenario="scenario=$2" -v n="n=$3" -v key="$4" '
        / complete=no/ { next }
        { hits = 0
          for (i = 2; i <= NF; i++) if ($i == server || $i == scenario || $i == n) hits++
          if (hits == 3) for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) v[++count] = kv[2] + 0 } }
        END {
          if (count == 0) { print "-"; exit }
          for (i = 2; i <= count; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
          print v[int((count + 1) / 2)] }' "$results"
}

# format SCALE DIGITS VALUE [SUFFIX]: the value divided by SCALE, or "-".
format() {
    awk -v scale="$1" -v digits="$2" -v v="$3" -v suffix="${4:-}" \
        'BEGIN { if (v == "-") print "-"; else printf "%.*f%s\n", digits, v / scale, suffix }'
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f\n", a / b }'
}

# verdict WHETHER: "met" or "missed" from an awk condition over the fields a and b.
verdict() {
    awk -v a="$1" -v b="$2" "BEGIN { if (a == \"-\" || b == \"-\") print \"not measured\"; else print (($3) ? \"met\" : \"missed\") }"
}

table() {
    local w
    printf '| measurement | N | headless host | ngIRCd | windowed host | headless / ngIRCd | windowed / headless |\n'
    printf '|---|---:|---:|---:|---:|---:|---:|\n'
    for n in "${sizes[@]}"; do
        local h i
        h=$(value headless fanout "$n" per_second) i=$(value ngircd fanout "$n" per_second) w=$(value window fanout "$n" per_second)
        printf '| fan-out, deliveries per second (%d senders) | %s | %s | %s | %s | %s | %s |\n' "$senders" "$n" \
            "$(format 1e6 2 "$h" ' M')" "$(format 1e6 2 "$i" ' M')" "$(format 1e6 2 "$w" ' M')" "$(ratio "$h" "$i")" "$(ratio "$w" "$h")"
    done
    for n in "${sizes[@]}"; do
        printf '| fan-out, latency p50 / p99 (ms) | %s | %s / %s | %s / %s | %s / %s | | |\n' "$n" \
            "$(format 1e3 1 "$(value headless fanout "$n" p50_us)")" "$(format 1e3 1 "$(value headless fanout "$n" p99_us)")" \
            "$(format 1e3 1 "$(value ngircd fanout "$n" p50_us)")" "$(format 1e3 1 "$(value ngircd fanout "$n" p99_us)")" \
            "$(format 1e3 1 "$(value window fanout "$n" p50_us)")" "$(format 1e3 1 "$(value window fanout "$n" p99_us)")"
    done
    for n in "${sizes[@]}"; do
        local h i
        h=$(value headless paced "$n" p99_us) i=$(value ngircd paced "$n" p99_us) w=$(value window paced "$n" p99_us)
        printf '| paced %d lines/s, latency p99 (ms) | %s | %s | %s | %s | %s | %s |\n' "$paced_rate" "$n" \
            "$(format 1e3 2 "$h")" "$(format 1e3 2 "$i")" "$(format 1e3 2 "$w")" "$(ratio "$h" "$i")" "$(ratio "$w" "$h")"
    done
    for n in "${sizes[@]}" "$memory_size"; do
        local h i
        h=$(value headless join "$n" total_ms) i=$(value ngircd join "$n" total_ms) w=$(value window join "$n" total_ms)
        printf '| join storm, all joins (ms) | %s | %s | %s | %s | %s | %s |\n' "$n" \
            "$(format 1 0 "$h")" "$(format 1 0 "$i")" "$(format 1 0 "$w")" "$(ratio "$h" "$i")" "$(ratio "$w" "$h")"
    done
    for n in "${sizes[@]}" "$memory_size"; do
        printf '| join storm, last tenth of the joins: mean / max (ms) | %s | %s / %s | %s / %s | %s / %s | | |\n' "$n" \
            "$(format 1e3 2 "$(value headless join "$n" last10_mean_us)")" "$(format 1e3 2 "$(value headless join "$n" last10_max_us)")" \
            "$(format 1e3 2 "$(value ngircd join "$n" last10_mean_us)")" "$(format 1e3 2 "$(value ngircd join "$n" last10_max_us)")" \
            "$(format 1e3 2 "$(value window join "$n" last10_mean_us)")" "$(format 1e3 2 "$(value window join "$n" last10_max_us)")"
    done
    for n in "${sizes[@]}" "$memory_size"; do
        local h i
        h=$(value headless join "$n" host_kib_per_client) i=$(value ngircd join "$n" host_kib_per_client) w=$(value window join "$n" host_kib_per_client)
        printf '| peak memory per joined participant (KiB) | %s | %s | %s | %s | %s | %s |\n' "$n" \
            "$(format 1 2 "$h")" "$(format 1 2 "$i")" "$(format 1 2 "$w")" "$(ratio "$h" "$i")" "$(ratio "$w" "$h")"
    done
    for n in "${sizes[@]}"; do
        printf '| driver during the fan-out: cores used / busiest thread | %s | %s / %s | %s / %s | %s / %s | | |\n' "$n" \
            "$(format 1 2 "$(value headless fanout "$n" driver_cores)")" "$(format 1 2 "$(value headless fanout "$n" driver_busiest_thread)")" \
            "$(format 1 2 "$(value ngircd fanout "$n" driver_cores)")" "$(format 1 2 "$(value ngircd fanout "$n" driver_busiest_thread)")" \
            "$(format 1 2 "$(value window fanout "$n" driver_cores)")" "$(format 1 2 "$(value window fanout "$n" driver_busiest_thread)")"
        printf '| server during the fan-out: cores used | %s | %s | %s | %s | | |\n' "$n" \
            "$(format 1 2 "$(value headless fanout "$n" host_cores)")" "$(format 1 2 "$(value ngircd fanout "$n" host_cores)")" \
            "$(format 1 2 "$(value window fanout "$n" host_cores)")"
    done
}

# The event sources and the host before this work, beside the headless host's runs of the same rounds.
comparison_table() {
    local n h o b
    printf '| measurement | N | headless host | notifier event source | host of %s | notifier / headless | headless / earlier |\n' "$before_commit"
    printf '|---|---:|---:|---:|---:|---:|---:|\n'
    for n in "${sizes[@]}"; do
        h=$(value headless-cmp fanout "$n" per_second) o=$(value notifier-cmp fanout "$n" per_second) b=$(value before-cmp fanout "$n" per_second)
        printf '| fan-out, deliveries per second (%d senders) | %s | %s | %s | %s | %s | %s |\n' "$senders" "$n" \
            "$(format 1e6 2 "$h" ' M')" "$(format 1e6 2 "$o" ' M')" "$(format 1e6 2 "$b" ' M')" "$(ratio "$o" "$h")" "$(ratio "$h" "$b")"
    done
    for n in "${sizes[@]}"; do
        h=$(cpu_per_delivery headless-cmp "$n") o=$(cpu_per_delivery notifier-cmp "$n") b=$(cpu_per_delivery before-cmp "$n")
        printf '| fan-out, host processor time per delivery (ns) | %s | %s | %s | %s | %s | %s |\n' "$n" \
            "$(format 1 0 "$h")" "$(format 1 0 "$o")" "$(format 1 0 "$b")" "$(ratio "$o" "$h")" "$(ratio "$h" "$b")"
    done
    for n in "${sizes[@]}"; do
        h=$(value headless-cmp fanout "$n" host_kib_per_client) o=$(value notifier-cmp fanout "$n" host_kib_per_client) b=$(value before-cmp fanout "$n" host_kib_per_client)
        printf '| fan-out, peak memory per participant (KiB) | %s | %s | %s | %s | %s | %s |\n' "$n" \
            "$(format 1 2 "$h")" "$(format 1 2 "$o")" "$(format 1 2 "$b")" "$(ratio "$o" "$h")" "$(ratio "$h" "$b")"
    done
    for n in "${sizes[@]}"; do
        h=$(value headless-cmp join "$n" total_ms) o=$(value notifier-cmp join "$n" total_ms) b=$(value before-cmp join "$n" total_ms)
        printf '| join storm, all joins (ms) | %s | %s | %s | %s | %s | %s |\n' "$n" \
            "$(format 1 0 "$h")" "$(format 1 0 "$o")" "$(format 1 0 "$b")" "$(ratio "$o" "$h")" "$(ratio "$h" "$b")"
    done
    for n in "${beep_sizes[@]}"; do
        h=$(value headless beep "$n" beep_us) b=$(value before beep "$n" beep_us)
        printf '| a beep from the last participant, host processor time (µs) | %s | %s | | %s | | %s |\n' "$n" \
            "$(format 1 2 "$h")" "$(format 1 2 "$b")" "$(ratio "$h" "$b")"
    done
}

# Host processor time per delivery in nanoseconds: cores used over deliveries per second.
cpu_per_delivery() {
    local cores rate
    cores=$(value "$1" fanout "$2" host_cores) rate=$(value "$1" fanout "$2" per_second)
    awk -v c="$cores" -v r="$rate" 'BEGIN { if (c == "-" || r == "-" || r == 0) print "-"; else printf "%.1f\n", c / r * 1e9 }'
}

storms_table() {
    printf '| measurement | N | headless host |\n|---|---:|---:|\n'
    printf '| join storm, all joins (ms) | %s | %s |\n' "$full_roster" "$(format 1 0 "$(value headless join "$full_roster" total_ms)")"
    printf '| join storm, last tenth of the joins: mean / max (ms) | %s | %s / %s |\n' "$full_roster" \
        "$(format 1e3 2 "$(value headless join "$full_roster" last10_mean_us)")" "$(format 1e3 2 "$(value headless join "$full_roster" last10_max_us)")"
    for n in "$memory_size" "$full_roster"; do
        printf '| join storm with %d-byte names, all joins (ms) | %s | %s |\n' "$long_name" "$n" "$(format 1 0 "$(value "headless-$long_name" join "$n" total_ms)")"
        printf '| join storm with %d-byte names, last tenth: mean / max (ms) | %s | %s / %s |\n' "$long_name" "$n" \
            "$(format 1e3 2 "$(value "headless-$long_name" join "$n" last10_mean_us)")" "$(format 1e3 2 "$(value "headless-$long_name" join "$n" last10_max_us)")"
    done
    printf '| join storm, peak memory per joined participant (KiB) | %s | %s |\n' "$full_roster" "$(format 1 2 "$(value headless join "$full_roster" host_kib_per_client)")"
    printf '| leave storm: until the one left has every departure (ms) | %s | %s |\n' "$full_roster" "$(format 1 0 "$(value headless leave "$full_roster" leave_ms)")"
    printf '| leave storm: host processor time (ms) | %s | %s |\n' "$full_roster" "$(format 1 0 "$(value headless leave "$full_roster" host_cpu_ms)")"
}

flood_table() {
    printf '| lines per second | cut off | participant: cores used | host: cores used |\n|---:|---|---:|---:|\n'
    for rate in "${flood_rates[@]}"; do
        local d
        grep -q "server=participant-$rate " "$results" || continue
        d=$(value "participant-$rate" paced "$flood_clients" departures)
        local cut=yes
        [ "$d" = 0 ] && cut=no
        [ "$d" = - ] && cut="not every line reached the members"
        printf '| %s | %s | %s | %s |\n' "$rate" "$cut" \
            "$(format 1 2 "$(value "participant-$rate" paced "$flood_clients" watched_cores)")" \
            "$(format 1 2 "$(value "participant-$rate" paced "$flood_clients" host_cores)")"
    done
}

targets() {
    local big=${sizes[-1]}
    local h i w
    printf '| target | measured | verdict |\n|---|---|---|\n'
    h=$(value headless fanout "$big" per_second) i=$(value ngircd fanout "$big" per_second)
    printf '| fan-out at N = %s: headless host at least 1.5 times ngIRCd | %s times | %s |\n' "$big" "$(ratio "$h" "$i")" "$(verdict "$h" "$i" 'a >= 1.5 * b')"
    h=$(value headless paced "$big" p99_us) i=$(value ngircd paced "$big" p99_us)
    printf '| paced p99 latency at N = %s no worse than ngIRCd | %s ms against %s ms | %s |\n' "$big" \
        "$(format 1e3 2 "$h")" "$(format 1e3 2 "$i")" "$(verdict "$h" "$i" 'a <= b')"
    h=$(value headless join "$big" total_ms)
    printf '| join storm of %s in under 0.5 s | %s ms | %s |\n' "$big" "$(format 1 0 "$h")" "$(verdict "$h" 0 'a < 500')"
    h=$(value headless join "$big" last10_max_us)
    printf '| the last joins of %s under 1 ms each | at most %s ms | %s |\n' "$big" "$(format 1e3 2 "$h")" "$(verdict "$h" 0 'a < 1000')"
    h=$(value headless join "$big" last10_mean_us) i=$(value headless join "$memory_size" last10_mean_us)
    printf '| join time no faster than linear up to %s (last tenth, %s against %s: at most %s times) | %s times | %s |\n' \
        "$memory_size" "$memory_size" "$big" "$((memory_size / big))" "$(ratio "$i" "$h")" "$(verdict "$i" "$h" "a <= b * $((memory_size / big))")"
    for n in "${sizes[@]}"; do
        h=$(value headless fanout "$n" per_second) w=$(value window fanout "$n" per_second)
        printf '| windowed host at least half the headless deliveries per second (N = %s) | %s times | %s |\n' "$n" "$(ratio "$w" "$h")" "$(verdict "$w" "$h" 'a >= 0.5 * b')"
    done
    for n in "$big" "$memory_size"; do
        h=$(value headless join "$n" host_kib_per_client)
        printf '| host memory under 8 KiB per joined participant (N = %s) | %s KiB | %s |\n' "$n" "$(format 1 2 "$h")" "$(verdict "$h" 0 'a < 8')"
    done
    h=$(value headless-cmp fanout "$big" per_second) i=$(value before-cmp fanout "$big" per_second)
    printf '| fan-out at N = %s at least 2 times the host of %s | %s times | %s |\n' "$big" "$before_commit" "$(ratio "$h" "$i")" "$(verdict "$h" "$i" 'a >= 2 * b')"
    h=$(value headless fanout "$big" per_second) i=$(value ngircd fanout "$big" per_second)
    printf '| fan-out at N = %s at least 8 times ngIRCd | %s times | %s |\n' "$big" "$(ratio "$h" "$i")" "$(verdict "$h" "$i" 'a >= 8 * b')"
    h=$(cpu_per_delivery headless-cmp "$big") i=$(cpu_per_delivery before-cmp "$big")
    printf '| fan-out at N = %s: processor time per delivery at most half the earlier host'"'"'s | %s ns against %s ns | %s |\n' "$big" "$h" "$i" "$(verdict "$h" "$i" 'a <= 0.5 * b')"
    h=$(value headless-cmp fanout "$big" host_kib_per_client)
    printf '| fan-out at N = %s: peak memory at most 8 KiB per participant | %s KiB | %s |\n' "$big" "$(format 1 2 "$h")" "$(verdict "$h" 0 'a <= 8')"
    h=$(value headless join "$full_roster" total_ms)
    printf '| join storm of %s under 20 s | %s ms | %s |\n' "$full_roster" "$(format 1 0 "$h")" "$(verdict "$h" 0 'a < 20000')"
    h=$(value "headless-$long_name" join "$full_roster" total_ms)
    printf '| join storm of %s with %d-byte names under 20 s | %s ms | %s |\n' "$full_roster" "$long_name" "$(format 1 0 "$h")" "$(verdict "$h" 0 'a < 20000')"
    h=$(value headless join "$full_roster" last10_mean_us) i=$(value headless join "$memory_size" last10_mean_us)
    printf '| last tenth of the joins at %s at most 2.5 times that at %s | %s times | %s |\n' "$full_roster" "$memory_size" "$(ratio "$h" "$i")" "$(verdict "$h" "$i" 'a <= 2.5 * b')"
    h=$(value "headless-$long_name" join "$full_roster" last10_mean_us) i=$(value "headless-$long_name" join "$memory_size" last10_mean_us)
    printf '| the same with %d-byte names | %s times | %s |\n' "$long_name" "$(ratio "$h" "$i")" "$(verdict "$h" "$i" 'a <= 2.5 * b')"
    h=$(value headless leave "$full_roster" leave_ms)
    printf '| leave storm of %s under 2 s | %s ms | %s |\n' "$full_roster" "$(format 1 0 "$h")" "$(verdict "$h" 0 'a < 2000')"
    h=$(value headless beep "${beep_sizes[1]}" beep_us) i=$(value headless beep "${beep_sizes[0]}" beep_us)
    printf '| a beep at N = %s within 2 times its cost at N = %s | %s µs against %s µs | %s |\n' "${beep_sizes[1]}" "${beep_sizes[0]}" \
        "$(format 1 2 "$h")" "$(format 1 2 "$i")" "$(verdict "$h" "$i" 'a <= 2 * b')"
    h=$(sustained_rate)
    printf '| a windowed participant sustains 5,000 lines/s | %s lines/s | %s |\n' "$h" "$(verdict "$h" 0 'a >= 5000')"
    h=$(value "participant-${flood_rates[0]}" paced "$flood_clients" watched_cores)
    printf '| a windowed participant under 0.2 cores at %s lines/s | %s cores | %s |\n' "${flood_rates[0]}" "$(format 1 2 "$h")" "$(verdict "$h" 0 'a < 0.2')"
}

plot() {
    local lines=() file
    for run in "headless $full_roster" "headless $memory_size" "headless ${sizes[-1]}" "ngircd ${sizes[-1]}" "window ${sizes[-1]}"; do
        set -- $run
        file=$work/join-$1-$2-1.dat
        [ -s "$file" ] && lines+=("'$file' using 1:(\$2/1000) with points pointtype 7 pointsize 0.3 title '$1, N = $2'")
    done
    ((${#lines[@]})) || return 0
    local IFS=,
    gnuplot <<EOF
set terminal pngcairo size 900,560 font ",10"
set output '$docs/join-storm.png'
set title 'Join storm: each participant joins after the one before has its answer'
set xlabel 'participants already joined'
set ylabel 'join time (ms, from connect to the end of the answer)'
set logscale y
set grid
set key top left
plot ${lines[*]}
EOF
}

machine() {
    printf -- '- CPU: %s, %s logical processors (nproc)\n' "$(lscpu | sed -n 's/^Model name: *//p' | head -1)" "$(nproc)"
    printf -- '- memory: %s MiB\n' "$(awk '/MemTotal/ { print int($2 / 1024) }' /proc/meminfo)"
    printf -- '- system: %s, kernel %s\n' "$(. /etc/os-release && echo "$PRETTY_NAME")" "$(uname -r)"
    printf -- '- ngIRCd: %s\n' "$("$ngircd" --version 2>/dev/null | head -1)"
    printf -- '- program: commit %s, release build\n' "$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
}

write_report() {
    local report=$docs/benchmarks.md kept
    mkdir -p "$docs"
    kept=$(kept_storm_section)
    {
        cat <<EOF
# Benchmarks

The host (\`mirurin --headless --host\`, and the desktop program \`mirurin --host\` under the offscreen
platform) against ngIRCd with $senders senders among N participants, all on 127.0.0.1, measured by the
load driver in bench/. Written by \`scripts/bench.sh\` on $(date -u +%Y-%m-%d); every ratio compares two
measurements of the same run.

## Machine

$(machine)

## Results

$(table)

## Targets

$(targets)

${kept:+$kept

}## Event sources and the host before this work

The headless host built with the other socket event source (\`-DMIRURIN_SOCKET_EVENTS=notifier\`,
one QSocketNotifier per descriptor, in build-bench-notifier) and the headless host of commit
$before_commit (before the fan-out from shared buffers, in build-bench-before), each round taking
turns with the headless host: fresh servers, the same driver, $repeats rounds, the median.

$(comparison_table)

## The full roster

The host and $full_roster participants are the 10,000 roster entries the host takes at most.
The join storm as above; the leave storm: $full_roster participants join (4 at a time), then all
but one end their side of the connection at once, and the storm lasts until the one left has
received every departure.

$(storms_table)

## A windowed participant under a flood

The desktop program (\`mirurin --connect\`, offscreen) joins a headless host beside $flood_clients
members of the driver, $flood_senders of which send a paced flood of chat lines for $flood_seconds s at
each rate, the rates rising until the participant is cut off or needs 0.9 cores; its
processor time over the flood (/proc). Cut off: the driver's members heard its departure.

$(flood_table)

## Long lines in the log view

The time from logging one line until the log view has laid it out and painted it (bench/log_view_bench,
20 lines of each kind, offscreen, 400 x 300 pixels). A line is shown up to 4,000 characters and a
mark; before that cut, a 65,000-byte line without a break took about 500 ms.

$(long_lines_table)

## Findings

- **What limits a relay here.** Every write to a participant is one send system call, and on
  loopback a send also runs the receiving side of TCP and wakes the reader: about 10 to 20 µs per
  send on this machine. So the host writes each connection once per pass of its event loop with
  everything queued for it; writes first the connection whose message it has just handled (a
  newcomer's join sequence, a sender's own line); lets waiting input in after every 8 writes, so
  that what is queued for the others leaves in fewer, larger writes; and watches all its sockets
  through one epoll set, so that a pass costs the same with 5 connections or 5,000. Before these
  changes the join storm of 1,000 took 5.4 to 6.0 s on this machine (the last joins 10 ms each),
  and the storm of 5,000 did not end within 120 s.
- **The paced p99** is the time one line takes to reach the last participants: one send per
  participant, the same for both servers. It varies by about a third from run to run here.
- **ngIRCd's flood protection.** With its default MaxPenaltyTime every command adds penalty time
  and the fan-out at N = 100 falls to about 3,500 deliveries per second and does not finish: hence
  MaxPenaltyTime = 0. With penalties off it still handles only a few commands of one client per
  pass of its loop and stops reading a client whose buffer already holds a command, so how fast
  one sender gets through depends on how many lines it has in flight: with 64 lines per sender
  instead of 16 ngIRCd makes about 1.9 M deliveries per second at N = 100 but only 1.0 M at
  N = 1,000; one sender alone at N = 100 gets about 0.6 M, with ngIRCd at 0.9 cores. The table
  keeps 16 lines in flight for every server, ngIRCd's better setting at N = 1,000 (the host makes
  about 9 M at N = 100 and 6.4 M at N = 1,000 with 64).
- **IRC does not echo** a line to its sender: ngIRCd's deliveries are N - 1 per line, the host's N;
  the table counts what arrived.
- **The fan-out from shared buffers.** A chat line for N connections is stored once and every
  connection's queue refers to it; consecutive lines in the same block make one piece of that
  queue, and a queue leaves in one sendmsg of its pieces. Before, every line was appended to every
  connection's own buffer, and a buffer over 4 KiB was freed after each write and grown again:
  copying and page faults took about three quarters of the host's processor time. The earlier
  host's column above is commit $before_commit, built and run in the same minutes.
- **The budget of all unsent bytes** counts what the host holds: each queue's own bytes and each
  shared message once. A queue whose peer does not take its bytes (the socket said it would
  block) keeps copies of its own, so that one reader that stopped never keeps the shared blocks of
  everybody's later traffic alive; a peer that stops is therefore measured and cut off as before.
  Counting a shared notice once per connection would have ended the one participant left in the
  leave storm of 10,000 as the connection with the most unsent bytes, for a few hundred kilobytes
  actually held.
- **No join cliff.** A newcomer's own join sequence, written first anyway, no longer makes the
  next pass write every connection once it passes 64 KiB: the joins grow with the roster, as the
  plot shows, up to the full roster. What a join costs at the end is its join sequence, one
  message per entry (at 10,000 with 64-byte names about 660 KB for each newcomer, some 3 GB over
  the storm, written by the host and read by the driver on the same machine), and the "j" to
  every member: with long names the storm of the full roster stays above 20 s on this machine.
- **The leave storm** is one "d" to every connection still open for each departure: about 50
  million notices when 10,000 leave at once. The host finds a departure's entries, and a sender's
  index, without a search now (the roster keeps its entries by index and by connection), and a
  notice is a reference to one shared message, so what is left is about 30 ns per notice (the
  loop over the connections and the append to each queue, two cache misses with 10,000 of them).
  The host cannot send fewer: a peer that has ended only its sending side still reads, and takes
  every "d" until its own.
- **Beeps** cost the same at N = 100 and at N = 5,000: the sender's index comes from the roster's
  index by connection.
- **The windowed host and participant** spend most of their time laying out and shaping the log
  view's new lines (Qt Gui and HarfBuzz). The log view shows its new lines every 50 ms in one
  insertion, converted to Unicode only then, with one code page 932 converter for the program;
  the headless console writes the lines of a pass in one write at its end. The windowed host's
  join storm is slower than the headless one's: each join adds a log line and a roster item.
- **The last joins of 1,000** take well under 1 ms on average, but single joins reach a few ms
  when another process takes the processor for a moment (other work runs on this machine during
  the run): the maximum misses the 1 ms target, the mean meets it.
- **Join time against roster size** (docs/join-storm.png): the host's join time grows linearly
  with the roster, up to the full roster; ngIRCd's grows with the channel, whose member list is
  part of every answer.
- **Noise.** Other work runs on this machine at the same time; single runs of the same scenario
  differed by up to a third. Every fan-out and join storm runs $repeats times (ngIRCd's join
  storm, the longest, once), every paced fan-out $paced_repeats times, the servers taking turns;
  the table shows medians.

## What was measured

- **Join storm:** N participants join one after another: each connects only when the one before has
  its answer ("y" from the host, the end of the NAMES list from ngIRCd). Join time runs from the
  start of the connect to the end of that answer. The plot docs/join-storm.png shows every join
  against the number already in.
- **Fan-out:** N joined participants; $senders of them send $((fanout_deliveries / senders / 1000)),000 / N lines each, so
  that every run makes $((fanout_deliveries / 1000000)) million deliveries. Each sender keeps at most 16 lines in
  flight: a line is through when one participant that does not send has received it. Deliveries per
  second run from the first send to the last delivery. The chat host sends every line back to its
  sender too (N deliveries per line); IRC does not (N - 1), and the driver counts what arrives.
  Latency is one-way: the send time is written into the line's text.
- **Paced fan-out:** $paced_lines lines at $paced_rate lines per second in all, the senders taking turns: the
  latency of a quiet chat.
- **Memory:** the server's peak resident memory (VmHWM) after the joins, less its peak before the
  first connection, divided by N; for the fan-out, the same after the fan-out, its peak included.
- **Leave storm:** see above; the driver ends its members' sending sides (shutdown), so that the
  host sees a normal end of each connection.
- **Beeps:** the last member to join sends $beeps beeps ("b1") to the first, in bursts of 500,
  each once the one before has arrived; the host's processor time (/proc) over the beeps divided
  by their number, reading the beep and writing "b" + the sender's index to the target.
- **Processor time per delivery:** the host's cores used during the fan-out over its deliveries
  per second.
- **The driver:** one sending thread and four reading threads on epoll; it reports its own CPU time
  (getrusage, and each thread's clock) so that the table shows it was not the bottleneck.
- **ngIRCd** runs with bench/ngircd.conf.in: loopback only, no connection limits
  (MaxConnections, MaxConnectionsIP = 0), MaxJoins = 0, no DNS or IDENT look-ups, and
  MaxPenaltyTime = 0, which switches its penalty time (the delay of a client's commands that
  ngircd.conf(5) calls flood protection) off.

## Every run

One line per run, as the load driver printed it (a fan-out that did not deliver everything is
marked complete=no and left out of the table).

<details><summary>$(wc -l <"$results") runs</summary>

\`\`\`
$(cat "$results")
\`\`\`

</details>

## Command

    scripts/bench.sh

It builds in build-bench (release), installs ngircd and gnuplot-nox when they are missing, and
took $(($(date +%s) - started)) s for this report.
EOF
    } >"$report"
}

if [ "${1:-}" = storms ]; then
    install_missing
    build_current
    build_commit "$storm_before" build-bench-storm-before
    mirurin_storm_before=$built
    storm_load_start=$(load_average)
    : >"$results"
    run_storm_comparison
    write_storm_section
    storm_table
    echo
    storm_targets
    say "written: the section \"$storm_title\" of docs/benchmarks.md ($(($(date +%s) - started)) s)"
    exit 0
fi

install_missing
build_release
: >"$results"
run_scenarios
run_comparisons
run_storms
run_flood
long_lines
plot
write_report
# The file transfer against a plain TCP copy: a section of its own after the chat's.
"$root/bench/file_transfer.sh" "$build" >>"$docs/benchmarks.md"
table
echo
targets
say "written: docs/benchmarks.md, docs/join-storm.png ($(($(date +%s) - started)) s)"
