#!/usr/bin/env bash
# make_vendor_release.sh SOURCE_DIR WORK_DIR HELPER_ID LAUNCHER_ID TEAM: a release as
# docs/RELEASING.md makes it, by a vendor that is not Dorvex: its own chain (encrypted keys, passphrases read from
# descriptors where a person would type them), a build of SOURCE_DIR with its identifiers
# and its root, then scripts/release.sh. Leaves in WORK_DIR:
#   chain/{root,inter,leaf}/   the chain; chain/*.pass the test's passphrases
#   build/                     the vendor's build (kept, so that a second run only rebuilds)
#   dist/                      DorvexHelperApplication.app and its tarball
set -euo pipefail
source_dir=$1 work=$2 helper_id=$3 launcher_id=$4 team=$5
readonly organization="Acme Installers"
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
started=$SECONDS
mkdir -p "$work"
chain=$work/chain
make_chain=$source_dir/tools/codesign/make-vendor-chain.sh

if [ ! -f "$chain/leaf/leaf.key" ]; then
  echo "== a chain for $organization"
  rm -rf "$chain"
  mkdir -p "$chain"
  for key in root inter leaf; do echo "$key passphrase of $organization" >"$chain/$key.pass"; done
  "$make_chain" root "$chain/root" --organization "$organization" --passphrase-fd 3 3<"$chain/root.pass"
  "$make_chain" intermediate "$chain/inter" --root "$chain/root" --organization "$organization" \
    --passphrase-fd 3 --issuer-passphrase-fd 4 3<"$chain/inter.pass" 4<"$chain/root.pass"
  "$make_chain" leaf "$chain/leaf" --intermediate "$chain/inter" --organization "$organization" --team "$team" \
    --passphrase-fd 3 --issuer-passphrase-fd 4 3<"$chain/leaf.pass" 4<"$chain/inter.pass"
fi

echo "== the vendor's build"
# The helper of this build runs as root on the test's bus: its cache of verified
# signatures stays in the work folder, away from a real installation's.
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DDORVEX_BUILD_TESTS=OFF -DDORVEX_BUILD_BENCH=OFF \
  -DDORVEX_HELPER_ID=$helper_id -DDORVEX_LAUNCHER_ID=$launcher_id -DDORVEX_TEAM_ID=$team \
  -DDORVEX_TRUST_ANCHOR_ROOT="$chain/root/root.pem" \
  -DDORVEX_SIGNATURE_CACHE_DIR="$work/signature-cache" >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j "$jobs" --target DorvexHelperApplication >"$work/build.log" ||
  { tail -50 "$work/build.log"; exit 1; }

echo "== the release"
leaf=$chain/leaf
"$source_dir/scripts/release.sh" "$work/build" --cert "$leaf/leaf.pem" --chain "$leaf/inter.pem" \
  --root "$leaf/root.pem" --key "$leaf/leaf.key" --passphrase-fd 3 --out "$work/dist" 3<"$chain/leaf.pass"

echo "vendor release made in $((SECONDS - started)) s"
