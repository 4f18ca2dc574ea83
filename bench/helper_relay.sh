#!/usr/bin/env bash
# helper_relay.sh HELPER CLIENT HELPER_ID SANDBOX
#   A script writes 64 MiB to its standard error in 64 KiB writes. Relayed: the helper
#   (bus-activated on a private bus) runs it and relays every piece to CLIENT, which
#   counts the bytes. Direct: the same script with its standard error piped straight
#   into a byte counter. Prints MB/s of each and the ratio relayed/direct.
set -euo pipefail
helper=$1 client=$2 helper_id=$3 sandbox=$4
rounds=${ROUNDS:-3}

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

now() { date +%s.%N; }
mbps() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }

best_direct=0 best_relay=0
for ((i = 1; i <= rounds; i++)); do
  t0=$(now)
  got=$(bash "$work/script.sh" 2>&1 >/dev/null | wc -c)
  t1=$(now)
  [[ $got -eq $bytes ]] || { echo "direct: got $got bytes" >&2; exit 1; }
  direct=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')

  t0=$(now)
  out=$("$client" --count --then-quit run "$work/script.sh" /root root)
  t1=$(now)
  # The next round starts with a fresh helper.
  while gdbus call --system -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.NameHasOwner "$helper_id" 2>/dev/null | grep -q true; do sleep 0.05; done
  got=$(sed -n 's/^bytes: //p' <<<"$out")
  [[ $got -eq $bytes ]] || { echo "relayed: got $got bytes: $out" >&2; exit 1; }
  relay=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')

  echo "round $i: direct $(mbps "$direct") MB/s, relayed $(mbps "$relay") MB/s"
  best_direct=$(awk -v a="$best_direct" -v b="$(mbps "$direct")" 'BEGIN { print (b > a) ? b : a }')
  best_relay=$(awk -v a="$best_relay" -v b="$(mbps "$relay")" 'BEGIN { print (b > a) ? b : a }')
done
echo "best: direct pipe $best_direct MB/s, helper relay $best_relay MB/s, ratio $(awk -v r="$best_relay" -v d="$best_direct" 'BEGIN { printf "%.2f", r / d }') (goal >= 0.5)"
