#!/usr/bin/env bash
# fuzz/make-signature-seeds.sh BUILD_DIR [OUT_DIR]: makes the seed corpus of the signature
# target (default OUT_DIR: fuzz/corpus/signature) from a tiny static ELF program, signed
# with the development chains of BUILD_DIR (build the targets dorvex-codesign and
# dorvex_signing_chains there first). The program is kept tiny so that the seeds stay a
# few KB: the fuzzer should spend its time in the trailer, the CMS and the sections.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=${2:-$root/fuzz/corpus/signature}
tool=$build/tools/dorvex-codesign
[ -x "$tool" ] || tool=$(find "$build" -name dorvex-codesign -type f -perm -u+x | head -n 1)
signing=$build/signing
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT

printf 'void _start(void) { for (;;) {} }\n' >"$scratch/tiny.c"
cc -Os -nostdlib -static -fno-asynchronous-unwind-tables -Wl,--build-id=none -Wl,-z,max-page-size=16 \
  -Wl,-z,norelro -s -o "$scratch/tiny" "$scratch/tiny.c"
cat >"$scratch/info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.dorvex.fuzz.Seed</string>
	<key>SMAuthorizedClients</key>
	<array>
		<string>identifier "com.dorvex.fuzz.Launcher" and certificate leaf[subject.OU] = X</string>
	</array>
</dict>
</plist>
PLIST
objcopy --add-section=.dorvex_info_plist="$scratch/info.plist" "$scratch/tiny" "$scratch/with-plist"

mkdir -p "$out"
sign() {  # sign NAME INPUT LEAF_DIR [CHAIN...]
  local name=$1 input=$2 leaf=$3
  shift 3
  cp "$input" "$scratch/$name"
  "$tool" sign --key "$leaf/leaf.key" --cert "$leaf/leaf.pem" --identifier com.dorvex.fuzz.Seed \
    ${1:+--chain "$@"} "$scratch/$name" >/dev/null
  cp "$scratch/$name" "$out/$name"
}
sign dev-chain "$scratch/tiny" "$signing/dev" "$signing/dev/inter.pem" "$signing/dev/root.pem"
sign self-signed-plist "$scratch/with-plist" "$signing/self-signed"
cp "$scratch/tiny" "$out/unsigned"
rm -f "$out/.gitkeep"
ls -l "$out"
