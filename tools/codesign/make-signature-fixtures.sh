#!/bin/bash
# make-signature-fixtures.sh TOOL EXE OUT IDENTIFIER OTHER_IDENTIFIER SIGNING_DIR
# Signed variants of the unsigned executable EXE, one file each in OUT (see
# cmake/DorvexSigning.cmake for the list). Every variant stays runnable: the signature
# sits after the ELF content, where the loader never looks.
set -euo pipefail
tool=$1 exe=$2 out=$3 id=$4 other_id=$5 signing=$6
magic_size=28 trailer_size=12
mkdir -p "$out"
scratch=$(mktemp -d "$out/.fixtures.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# sign NAME IDENTIFIER KEY_DIR LEAF_DIR CHAIN...
sign() {
  local name=$1 ident=$2 leaf_dir=$3
  shift 3
  cp "$exe" "$scratch/$name"
  "$tool" sign --key "$leaf_dir/leaf.key" --cert "$leaf_dir/leaf.pem" --identifier "$ident" \
    --chain "$@" "$scratch/$name"
}

# put FILE OFFSET HEX_BYTES: overwrite bytes in place.
put() {
  local bytes
  bytes=$(echo "$3" | sed 's/../\\x&/g')
  printf "$bytes" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

dev=$signing/dev
sign good "$id" "$dev" "$dev/inter.pem" "$dev/root.pem"
sign other-identifier "$other_id" "$dev" "$dev/inter.pem" "$dev/root.pem"
sign other-team "$id" "$signing/other-team" "$signing/other-team/inter.pem" "$signing/other-team/root.pem"
cp "$exe" "$scratch/self-signed"
"$tool" sign --key "$signing/self-signed/leaf.key" --cert "$signing/self-signed/leaf.pem" --identifier "$id" \
  "$scratch/self-signed"
sign swapped-intermediate "$id" "$dev" "$signing/swapped/inter.pem" "$dev/root.pem"

printf '%s' "$id" > "$scratch/ident"
objcopy --remove-section=.dorvex_ident --add-section=.dorvex_ident="$scratch/ident" "$exe" "$scratch/unsigned"
chmod --reference="$exe" "$scratch/unsigned"

good=$scratch/good
size=$(stat -c %s "$good")

# One byte of the signed content flipped, in a section the loader ignores.
cp "$good" "$scratch/altered"
section_line=$(readelf -S -W "$good" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk '$1 == ".comment" || $1 == ".dorvex_ident"' | head -n 1)
offset=$((16#$(echo "$section_line" | awk '{print $4}')))
byte=$(od -An -tx1 -j "$offset" -N1 "$good" | tr -d ' ')
put "$scratch/altered" "$offset" "$(printf '%02x' $((16#$byte ^ 1)))"

# The trailer loses its length field; the magic still ends the file.
head -c $((size - magic_size - 4)) "$good" > "$scratch/truncated-trailer"
tail -c "$magic_size" "$good" >> "$scratch/truncated-trailer"
chmod --reference="$exe" "$scratch/truncated-trailer"

# A signature length that reaches before the start of the file.
cp "$good" "$scratch/length-past-file"
put "$scratch/length-past-file" $((size - magic_size - 4)) 7fffffff

for f in good other-identifier other-team self-signed swapped-intermediate unsigned altered \
         truncated-trailer length-past-file; do
  mv -f "$scratch/$f" "$out/$f"
done
