#!/usr/bin/env bash
# scripts/release.sh BUILD_DIR --cert LEAF.pem --chain INTER.pem --root ROOT.pem --key KEY
#                   [--passphrase-fd N] [--pkcs11-module MODULE] [--out DIR]
#
# Turns a release build into the bundle a host installer embeds: copies BUILD_DIR's
# DorvexHelperApplication.app to DIR (default BUILD_DIR/release), signs its launcher and
# its helper copy with the team's leaf certificate and key (the chain embedded: the
# intermediate and the root), verifies both against the requirements the installation
# applies, and packs DIR/DorvexHelperApplication-VERSION.tar.gz with its .sha256.
#
# The build must have been configured with -DDORVEX_TRUST_ANCHOR_ROOT=ROOT.pem: a bundle
# whose executables trust another root would refuse its own helper. KEY is a PEM file
# (encrypted or not) or a PKCS#11 URI ("pkcs11:token=...;object=..."); its passphrase or
# PIN comes from descriptor N, or is asked on the terminal. The key is read by the
# signing tool only, and nothing of it is written anywhere. docs/RELEASING.md has the
# whole way from a new root certificate to a shipped bundle.
set -euo pipefail

usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
}
die() {
  echo "release: $*" >&2
  exit 1
}
say() { echo "release: $*"; }

[ $# -ge 1 ] || usage
build=$1
shift
cert="" chain="" root="" key="" out="" key_options=()
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --cert) cert=$2 ;;
    --chain) chain=$2 ;;
    --root) root=$2 ;;
    --key) key=$2 ;;
    --out) out=$2 ;;
    --passphrase-fd | --pkcs11-module) key_options+=("$1" "$2") ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$cert" ] && [ -n "$chain" ] && [ -n "$root" ] && [ -n "$key" ] || usage
out=${out:-$build/release}

settings=$build/dorvex-release.txt
[ -f "$settings" ] || die "$build is no configured Dorvex build (no dorvex-release.txt)"
declare -A built
while IFS='=' read -r name value; do
  [ -n "$name" ] && built[$name]=$value
done <"$settings"
for name in helper_id launcher_id team_id version trust_anchor_sha256 launcher codesign; do
  [ -n "${built[$name]:-}" ] || die "$settings names no $name"
done
codesign=${built[codesign]}
launcher=${built[launcher]}
bundle=${launcher%/Contents/Linux64/*}
helper_copy=$bundle/Contents/Library/LaunchServices/${built[helper_id]}
for f in "$codesign" "$launcher" "$helper_copy" "$bundle/Contents/Info.plist" \
  "$bundle/Contents/Frameworks/DorvexBlessing.so"; do
  [ -f "$f" ] || die "$f is missing: build first (cmake --build $build --target DorvexHelperApplication)"
done
for f in "$cert" "$chain" "$root"; do
  [ -f "$f" ] || die "$f: no such certificate file"
done

# The root given must be the one the executables were built to trust.
root_sha256=$(openssl x509 -in "$root" -outform DER | sha256sum | cut -d' ' -f1)
if [ "$root_sha256" != "${built[trust_anchor_sha256]}" ]; then
  die "$build trusts the root with SHA-256 ${built[trust_anchor_sha256]}, and $root is $root_sha256:" \
    "configure $build with -DDORVEX_TRUST_ANCHOR_ROOT=$root and build it again"
fi

name=DorvexHelperApplication
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
app=$stage/$name.app
say "assembling $name.app for ${built[helper_id]} (version ${built[version]}, team ${built[team_id]})"
# Only the bundle's own parts, root's and not writable by others once installed.
install -d -m 0755 "$app/Contents/Linux64" "$app/Contents/Library/LaunchServices" "$app/Contents/Frameworks"
install -m 0644 "$bundle/Contents/Info.plist" "$app/Contents/Info.plist"
install -m 0755 "$launcher" "$app/Contents/Linux64/"
install -m 0755 "$helper_copy" "$app/Contents/Library/LaunchServices/"
install -m 0644 "$bundle/Contents/Frameworks/DorvexBlessing.so" "$app/Contents/Frameworks/"

say "signing with $cert"
"$codesign" sign-bundle "$app" --key "$key" --cert "$cert" --chain "$chain" "$root" --anchor "$root" \
  ${key_options[@]+"${key_options[@]}"}
say "verifying as the installation will"
"$codesign" verify-bundle "$app" --anchor "${built[trust_anchor_sha256]}"

rm -rf "${out:?}/$name.app"
mv "$app" "$out/$name.app"
tarball=$out/$name-${built[version]}.tar.gz
# The same bytes for the same bundle: fixed owner, order and time, gzip without a name.
mtime=${SOURCE_DATE_EPOCH:-$(stat -c %Y "$launcher")}
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$mtime" -C "$out" -cf - "$name.app" |
  gzip -9n >"$tarball.partial"
mv "$tarball.partial" "$tarball"
(cd "$out" && sha256sum "$(basename "$tarball")" >"$(basename "$tarball").sha256")
say "made $out/$name.app"
say "made $tarball"
say "made $tarball.sha256: $(cut -d' ' -f1 "$tarball.sha256")"
say "check before shipping: $codesign display $out/$name.app/Contents/Linux64/$name"
