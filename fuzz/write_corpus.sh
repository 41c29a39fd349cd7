#!/usr/bin/env bash
# Writes the seed corpus of both fuzz targets: valid messages, join sequences and the usual
# faults, as scripts of steps (see step_script.h). Rerun it after changing the step format;
# the files it writes are committed.
set -euo pipefail
cd "$(dirname "$0")"

# Step headers: the action times four, plus the peer.
SEND=0 FLOOD=4 SETTLE=8 LEAVE=12 USER=16
LF=$'\n'

byte() { printf "\\x$(printf %02x "$1")"; }
# send PEER MESSAGE...: each message and its NUL, in steps of at most 255 bytes.
send() {
    local peer=$1 bytes
    shift
    for message in "$@"; do
        bytes=$(printf '%s' "$message" | od -An -v -tx1 | tr -d ' \n')00
        while [ -n "$bytes" ]; do
            local chunk=${bytes:0:510}
            bytes=${bytes:510}
            byte $((SEND + peer))
            byte $((${#chunk} / 2))
            printf "$(printf '%s' "$chunk" | sed 's/../\\x&/g')"
        done
    done
}
# raw PEER TEXT: the bytes of TEXT without a NUL.
raw() {
    byte $((SEND + $1))
    byte ${#2}
    printf '%s' "$2"
}
settle() { byte $SETTLE; }
leave() { byte $((LEAVE + $1)); }
flood() { byte $((FLOOD + $1)); byte "$2"; byte "$3"; }
# user ACTION ITEM: the chat's user selects ITEM (0 none, 1 the first item) and runs ACTION.
user() { byte $USER; byte "$1"; byte "$2"; }

write() {
    mkdir -p "corpus/$1"
    cat > "corpus/$1/$2"
}

# The host: participants send, the host's user acts (0 kick, 1 beep, 2 address, 3 away,
# 4 back, 5 chat line, 6 private message).
host=host_read
{ send 0 juser; settle; } | write $host join
{ send 0 jalice; send 1 jbob; settle; send 0 "[alice] : hello"; send 1 "[bob] : hi: there"; settle; } | write $host chat
{ send 0 jalice; settle; send 0 w; settle; send 1 jlate; settle; send 0 cignored; settle; } | write $host away_and_back
{ send 0 jalice; send 1 jbob; settle; send 0 b2 i2 "m2:two${LF}lines${LF}" b0 i0 "m0:to the host${LF}"; settle; } |
    write $host beep_address_private
{ send 0 jalice; settle; raw 0 "[alice] : spl"; settle; send 0 "it across reads"; settle; } | write $host split_read
{ send 0 jalice; send 1 jbob; send 2 jcarol; settle; leave 1; settle; send 2 "[carol] : still here"; settle; } |
    write $host leave
{ send 0 jalice; send 1 jbob; settle; user 0 2; settle; send 1 "[bob] : after the kick"; settle; } | write $host kick
{ user 3 0; send 0 jalice; settle; user 4 0; user 5 0; user 6 2; user 1 2; user 2 2; settle; } | write $host host_user_actions
{ send 0 ja jb; settle; send 1 jc; settle; leave 0; settle; } | write $host double_join
{ raw 1 x; send 1 "" z "" ""; send 0 bx "m:no index" b99 b-1 i-5 m7:x "c" "w"; settle; } | write $host bad_input
{ send 0 jalice; settle; flood 0 65 64; settle; send 1 jbob; settle; } | write $host oversized
{ send 3 jalone "[alone] : before leaving"; leave 3; send 3 jagain; settle; } | write $host rejoin

# The participant: the host's messages, the participant's user acts (0 away, 1 back, 2 beep,
# 3 address, 4 private message, 5 chat line, 6 disconnect).
part=participant_read
join() { send 0 v1 ahost "$@" auser y; }
{ join; settle; } | write $part join
{ send 0 v1 ahost w0 aalice auser y; settle; send 0 jbob "[host] : hi" c0 w1 d1 "[bob] : bye"; settle; } |
    write $part join_and_roster_changes
{ join aalice; settle; send 0 d2 "[host] : after the refusal" d1; settle; } | write $part refused
{ send 0 v1 jearly d0 c0 w0 "[host] : before y" ahost auser y; settle; } | write $part before_the_join_ends
{ join aalice; settle; send 0 b0 b1 "m0:two${LF}lines${LF}" "m1:no line feed" i10.0.0.1 i; settle; } |
    write $part beep_private_address
{ join; settle; leave 0; settle; join; settle; } | write $part host_goes_and_comes_back
{ join aalice; settle; user 0 0; user 1 0; user 2 2; user 3 2; user 3 1; user 3 3; user 4 2; user 5 0; settle; user 6 0; settle; } |
    write $part user_actions
{ join aalice; settle; send 0 dx b "m:" m cx w99 d-1 "" z; settle; } | write $part bad_input
{ join; settle; flood 0 66 64; settle; } | write $part oversized
{ raw 0 v; settle; raw 0 1; send 0 "" ahost auser y; settle; } | write $part split_join
