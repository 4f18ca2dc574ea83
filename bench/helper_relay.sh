#!/usr/bin/env bash
# helper_relay.sh HELPER CLIENT HELPER_ID SANDBOX
#   A script writes 64 MiB to its standard error in 64 KiB writes. Relayed: the helper
#   (bus-activated on a private bus) runs it and relays every piece to CLIENT, which
#   counts the bytes. Direct: the same script with its standard error piped straight
#   into a byte counter. Both sides run in every round, one after the other, and each
#   round's ratio compares the two of that round.
#   Like for like, each side is timed from its counter's first byte to its last: the relay
#   alone against the pipe. The relayed run as a whole (client start, activation, peer
#   check, script, relay) is shown beside the direct run as a whole, for its fixed cost.
#   Prints each round, then the medians over the rounds (ROUNDS, default 5).
set -euo pipefail
export LC_ALL=C  # the decimal point of $EPOCHREALTIME and awk
helper=$1 client=$2 helper_id=$3 sandbox=$4
rounds=${ROUNDS:-5}

work=$(mktemp -d /tmp/dorvex-relay-bench-XXXXXX)
trap '"$sandbox" stop "$work/bus" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
chmod 755 "$work"
cat >"$work/script.sh" <<'SCRIPT'
dd if=/dev/zero bs=65536 count=1024 status=none | tr '\0' x | dd bs=65536 iflag=fullblock status=none of=/dev/stderr
SCRIPT
bytes=$((64 * 1024 * 1024))

"$sandbox" start "$work/bus" --no-polkit >/dev/null
# shellcheck disable=SC1091
. "$work/bus/env"
printf '[D-BUS Service]\nName=%s\nExec=%s\nUser=root\n' "$helper_id" "$helper" \
  >"$work/bus/root/usr/local/share/dbus-1/system-services/$helper_id.service"
"$sandbox" reload "$work/bus" >/dev/null

mbps() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Prints "BYTES WHOLE STREAM": the bytes counted, the seconds from the script's start to
# the counter's end, and from the counter's first byte to its end.
direct_run() {
  local start=$EPOCHREALTIME
  bash "$work/script.sh" 2>&1 >/dev/null | {
    IFS= read -r -d '' -n 1 _ || true
    local first=$EPOCHREALTIME rest
    rest=$(wc -c)
    local end=$EPOCHREALTIME
    awk -v n="$((rest + 1))" -v s="$start" -v f="$first" -v e="$end" 'BEGIN { print n, e - s, e - f }'
  }
}

wait_helper_gone() {
  while gdbus call --system -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.NameHasOwner "$helper_id" 2>/dev/null | grep -q true; do sleep 0.05; done
}

stream_ratios=() whole_ratios=() direct_rates=() relay_rates=()
for ((i = 1; i <= rounds; i++)); do
  read -r got direct_whole direct_stream < <(direct_run)
  [[ $got -eq $bytes ]] || { echo "direct: got $got bytes" >&2; exit 1; }

  start=$EPOCHREALTIME
  out=$("$client" --count --then-quit run "$work/script.sh" /root root)
  relay_whole=$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { print e - s }')
  got=$(sed -n 's/^bytes: //p' <<<"$out")
  relay_stream=$(sed -n 's/^relay-seconds: //p' <<<"$out")
  [[ $got -eq $bytes ]] || { echo "relayed: got $got bytes: $out" >&2; exit 1; }
  # The next round starts with a fresh helper.
  wait_helper_gone

  stream_ratio=$(awk -v d="$direct_stream" -v r="$relay_stream" 'BEGIN { printf "%.2f", d / r }')
  whole_ratio=$(awk -v d="$direct_whole" -v r="$relay_whole" 'BEGIN { printf "%.2f", d / r }')
  stream_ratios+=("$stream_ratio") whole_ratios+=("$whole_ratio")
  direct_rates+=("$(mbps "$direct_stream")") relay_rates+=("$(mbps "$relay_stream")")
  printf 'round %d: first to last byte: pipe %s MB/s, relay %s MB/s, ratio %s;' "$i" \
    "$(mbps "$direct_stream")" "$(mbps "$relay_stream")" "$stream_ratio"
  printf ' whole runs: direct %.3f s, relayed %.3f s, ratio %s\n' "$direct_whole" "$relay_whole" "$whole_ratio"
done
echo "median of $rounds rounds: pipe $(printf '%s\n' "${direct_rates[@]}" | median) MB/s," \
  "relay $(printf '%s\n' "${relay_rates[@]}" | median) MB/s," \
  "ratio relay/pipe $(printf '%s\n' "${stream_ratios[@]}" | median) (goal >= 0.5);" \
  "whole runs, direct/relayed $(printf '%s\n' "${whole_ratios[@]}" | median)"
