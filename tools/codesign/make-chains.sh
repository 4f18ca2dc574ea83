#!/bin/bash
# make-chains.sh OUT TEAM OTHER_TEAM: the throwaway signing chains of a build.
#   OUT/dev/          root CA -> intermediate CA -> leaf (OU=TEAM): what the build signs with
#   OUT/other-team/   the same structure under its own root, leaf OU=OTHER_TEAM
#   OUT/self-signed/  a lone self-signed leaf (OU=TEAM)
#   OUT/swapped/      inter.pem: the dev intermediate issued again (same subject and key,
#                     new serial), so the dev leaf chains to it just as well
# Each folder holds root.pem, inter.pem, leaf.pem and leaf.key where they apply. EC P-256 keys;
# nothing here is meant to be kept, and nothing leaves the build folder.
set -euo pipefail
out=$1 team=$2 other_team=$3
mkdir -p "$out"
scratch=$(mktemp -d "$out/.make-chains.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cat > "$scratch/ext.cnf" <<'CNF'
[inter]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
1.2.840.113635.100.6.2.6 = ASN1:NULL
[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
1.2.840.113635.100.6.1.13 = ASN1:NULL
CNF

newkey() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
serial() { echo "0x$(openssl rand -hex 8)"; }

# issue DIR NAME SUBJECT ISSUER_DIR ISSUER_NAME EXTENSIONS [KEY]: NAME.pem issued by ISSUER_NAME.
issue() {
  local dir=$1 name=$2 subject=$3 issuer_dir=$4 issuer=$5 ext=$6 key=${7:-$1/$2.key}
  [ -f "$key" ] || newkey "$key"
  openssl req -new -key "$key" -subj "$subject" -out "$scratch/$name.csr"
  openssl x509 -req -in "$scratch/$name.csr" -CA "$issuer_dir/$issuer.pem" -CAkey "$issuer_dir/$issuer.key" \
    -set_serial "$(serial)" -days 3650 -sha256 -extfile "$scratch/ext.cnf" -extensions "$ext" \
    -out "$dir/$name.pem" 2>/dev/null
}

# chain DIR ORGANIZATION TEAM: root -> inter -> leaf.
chain() {
  local dir=$1 org=$2 ou=$3
  mkdir -p "$dir"
  newkey "$dir/root.key"
  openssl req -x509 -new -key "$dir/root.key" -subj "/O=$org/CN=$org Root CA" -days 3650 -sha256 \
    -set_serial "$(serial)" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" -out "$dir/root.pem"
  issue "$dir" inter "/O=$org/CN=$org Intermediate CA" "$dir" root inter
  issue "$dir" leaf "/O=$org/OU=$ou/CN=$org Signer" "$dir" inter leaf
  openssl verify -CAfile "$dir/root.pem" -untrusted "$dir/inter.pem" "$dir/leaf.pem" > /dev/null
}

chain "$scratch/dev" "Dorvex Development" "$team"
chain "$scratch/other-team" "Dorvex Other Team" "$other_team"

mkdir -p "$scratch/self-signed"
newkey "$scratch/self-signed/leaf.key"
openssl req -x509 -new -key "$scratch/self-signed/leaf.key" \
  -subj "/O=Dorvex Development/OU=$team/CN=Dorvex Development Signer" -days 3650 -sha256 \
  -set_serial "$(serial)" -addext "basicConstraints=critical,CA:FALSE" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=critical,codeSigning" \
  -addext "1.2.840.113635.100.6.1.13=ASN1:NULL" -out "$scratch/self-signed/leaf.pem"

mkdir -p "$scratch/swapped"
issue "$scratch/swapped" inter "/O=Dorvex Development/CN=Dorvex Development Intermediate CA" \
  "$scratch/dev" root inter "$scratch/dev/inter.key"
openssl verify -CAfile "$scratch/dev/root.pem" -untrusted "$scratch/swapped/inter.pem" "$scratch/dev/leaf.pem" > /dev/null
cmp -s "$scratch/swapped/inter.pem" "$scratch/dev/inter.pem" && { echo "swapped intermediate equals the original" >&2; exit 1; }

# Only the keys that sign code stay beside the certificates.
rm -f "$scratch"/*/root.key "$scratch"/*/inter.key
for d in dev other-team self-signed swapped; do
  rm -rf "${out:?}/$d"
  mv "$scratch/$d" "$out/$d"
done
