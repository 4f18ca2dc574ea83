#!/usr/bin/env bash
# make-vendor-chain.sh: a vendor's code-signing chain that the helper's client requirement
# accepts, one certificate at a time, so that the root and intermediate keys can stay on
# a machine that is never online (docs/RELEASING.md walks through it).
#
#   make-vendor-chain.sh root DIR --organization ORG [--days N]
#       DIR/root.key (encrypted), DIR/root.pem: the root. Its certificate is public and
#       compiled into the executables as their trust anchor; its key signs intermediates only.
#   make-vendor-chain.sh intermediate DIR --root ROOT_DIR --organization ORG [--days N]
#       DIR/inter.key (encrypted), DIR/inter.pem, and a copy of root.pem: issued by the
#       root, with the extension 1.2.840.113635.100.6.2.6 that the requirement asks of
#       certificate 1.
#   make-vendor-chain.sh leaf DIR --intermediate INTER_DIR --organization ORG --team TEAM
#                        [--days N] [--csr REQUEST.pem]
#       DIR/leaf.pem with OU = TEAM, code signing use and the extension
#       1.2.840.113635.100.6.1.13, and copies of inter.pem and root.pem: what the release
#       signs with. DIR/leaf.key (encrypted) is made unless --csr gives the public key of
#       a key kept elsewhere (a PKCS#11 token): the request's own subject is not used.
#
# Passphrases: --passphrase-fd N for the key made, --issuer-passphrase-fd N for the
# issuer's key, one line each; without them they are asked on the terminal. Never on
# the command line. Default lifetimes: root 20 years, intermediate 10, leaf 3; a
# certificate may not outlive its issuer. EC P-256 keys, SHA-256 signatures.
set -euo pipefail

readonly inter_oid=1.2.840.113635.100.6.2.6
readonly leaf_oid=1.2.840.113635.100.6.1.13

usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
}
die() {
  echo "make-vendor-chain: $*" >&2
  exit 1
}

[ $# -ge 2 ] || usage
kind=$1 out=$2
shift 2
organization="" team="" days="" root_dir="" inter_dir="" csr="" passphrase_fd="" issuer_passphrase_fd=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --organization) organization=$2 ;;
    --team) team=$2 ;;
    --days) days=$2 ;;
    --root) root_dir=$2 ;;
    --intermediate) inter_dir=$2 ;;
    --csr) csr=$2 ;;
    --passphrase-fd) passphrase_fd=$2 ;;
    --issuer-passphrase-fd) issuer_passphrase_fd=$2 ;;
    *) usage ;;
  esac
  shift 2
done

case $kind in
  root) days=${days:-7305} ;;
  intermediate) days=${days:-3652}; [ -n "$root_dir" ] || die "intermediate needs --root DIR" ;;
  leaf) days=${days:-1095}; [ -n "$inter_dir" ] || die "leaf needs --intermediate DIR" ;;
  *) usage ;;
esac
[[ $days =~ ^[1-9][0-9]{0,4}$ ]] || die "--days must be a number of days"
# The subject is written as /O=.../CN=...: nothing that would start another field.
[[ -n $organization && $organization != *[/\\+=]* && $organization != *[[:cntrl:]]* &&
  $organization == [![:space:]]* && $organization == *[![:space:]] ]] ||
  die "--organization must be a name without '/', '\\', '+', '=' or control characters"
if [ "$kind" = leaf ]; then
  # The requirement names it bare: certificate leaf[subject.OU] = TEAM.
  [[ $team =~ ^[A-Z0-9]{10}$ ]] || die "--team must be 10 upper-case letters or digits (the build's DORVEX_TEAM_ID)"
fi
for fd in $passphrase_fd $issuer_passphrase_fd; do
  [[ $fd =~ ^[0-9]+$ && -e /proc/self/fd/$fd ]] || die "descriptor $fd is not open"
done

case $kind in
  root) made=(root.key root.pem) ;;
  intermediate) made=(inter.key inter.pem root.pem) ;;
  leaf) made=(leaf.pem inter.pem root.pem); [ -n "$csr" ] || made+=(leaf.key) ;;
esac
for f in "${made[@]}"; do
  [ ! -e "$out/$f" ] || die "$out/$f exists: a chain is never overwritten (move it away first)"
done

umask 077
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# read_secret VAR FD WHAT NEW: one line from FD, else from the terminal (twice for a new key).
read_secret() {
  local -n secret=$1
  local fd=$2 what=$3 new=$4 again
  if [ -n "$fd" ]; then
    IFS= read -r secret <&"$fd" || [ -n "$secret" ] || die "nothing to read from descriptor $fd for $what"
  else
    [ -r /dev/tty ] || die "no terminal to ask for $what on: give it with a descriptor"
    IFS= read -r -s -p "Enter $what: " secret </dev/tty
    echo >/dev/tty
    if [ "$new" = 1 ]; then
      IFS= read -r -s -p "Enter $what again: " again </dev/tty
      echo >/dev/tty
      [ "$secret" = "$again" ] || die "the two entries of $what differ"
    fi
  fi
  [ -n "$secret" ] || die "$what is empty"
}

# The whole configuration of every openssl call here: the system's openssl.cnf adds nothing.
cat >"$scratch/ext.cnf" <<CNF
[req]
distinguished_name = subject
x509_extensions = root
[subject]
[root]
basicConstraints = critical, CA:TRUE, pathlen:1
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[inter]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
$inter_oid = ASN1:NULL
[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
$leaf_oid = ASN1:NULL
CNF

serial() { echo "0x$(openssl rand -hex 16)"; }

# new_key FILE WHAT: an encrypted EC key; its passphrase stays in this shell's memory.
new_key() {
  read_secret key_passphrase "$passphrase_fd" "the passphrase of the new $2 key" 1
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -aes-256-cbc -pass fd:3 -out "$1" \
    3<<<"$key_passphrase"
}

# check_issuer DIR NAME: the issuer's certificate and key are there and it outlives the new one.
check_issuer() {
  local dir=$1 name=$2 end
  [ -f "$dir/$name.pem" ] && [ -f "$dir/$name.key" ] || die "$dir needs $name.pem and $name.key"
  if ! openssl x509 -in "$dir/$name.pem" -noout -checkend $((days * 86400)) >/dev/null; then
    end=$(openssl x509 -in "$dir/$name.pem" -noout -enddate | cut -d= -f2)
    die "$dir/$name.pem ends on $end, before a certificate of $days days would: give fewer --days"
  fi
}

# issue NAME SUBJECT ISSUER_DIR ISSUER REQUEST: NAME.pem for the public key in REQUEST.
issue() {
  local name=$1 subject=$2 issuer_dir=$3 issuer=$4 request=$5
  read_secret issuer_passphrase "$issuer_passphrase_fd" "the passphrase of $issuer_dir/$issuer.key" 0
  openssl x509 -req -in "$request" -subj "$subject" -utf8 -CA "$issuer_dir/$issuer.pem" \
    -CAkey "$issuer_dir/$issuer.key" -passin fd:3 -set_serial "$(serial)" -days "$days" -sha256 \
    -extfile "$scratch/ext.cnf" -extensions "$name" -out "$scratch/$name.pem" 2>"$scratch/x509.log" \
    3<<<"$issuer_passphrase" || { cat "$scratch/x509.log" >&2; die "cannot issue $name.pem (wrong passphrase?)"; }
}

# request KEY: a signing request of the key (its passphrase as given for new_key).
request() {
  openssl req -new -config "$scratch/ext.cnf" -key "$1" -passin fd:3 -subj "/CN=request" -out "$scratch/request.csr" \
    3<<<"$key_passphrase"
  echo "$scratch/request.csr"
}

case $kind in
  root)
    new_key "$scratch/root.key" root
    openssl req -x509 -new -config "$scratch/ext.cnf" -key "$scratch/root.key" -passin fd:3 -utf8 \
      -subj "/O=$organization/CN=$organization Code Signing Root CA" -days "$days" -sha256 \
      -set_serial "$(serial)" -out "$scratch/root.pem" 3<<<"$key_passphrase"
    ;;
  intermediate)
    check_issuer "$root_dir" root
    new_key "$scratch/inter.key" intermediate
    issue inter "/O=$organization/CN=$organization Code Signing CA" "$root_dir" root "$(request "$scratch/inter.key")"
    cp "$root_dir/root.pem" "$scratch/root.pem"
    openssl verify -x509_strict -CAfile "$scratch/root.pem" "$scratch/inter.pem" >/dev/null
    ;;
  leaf)
    check_issuer "$inter_dir" inter
    [ -f "$inter_dir/root.pem" ] || die "$inter_dir needs root.pem beside inter.pem"
    if [ -n "$csr" ]; then
      openssl req -in "$csr" -noout -verify 2>/dev/null || die "$csr is no signing request signed by its own key"
      request_file=$csr
    else
      new_key "$scratch/leaf.key" leaf
      request_file=$(request "$scratch/leaf.key")
    fi
    issue leaf "/O=$organization/OU=$team/CN=$organization Installer Signing" "$inter_dir" inter "$request_file"
    cp "$inter_dir/inter.pem" "$inter_dir/root.pem" "$scratch/"
    openssl verify -x509_strict -CAfile "$scratch/root.pem" -untrusted "$scratch/inter.pem" \
      "$scratch/leaf.pem" >/dev/null
    ;;
esac

for f in "${made[@]}"; do
  case $f in *.key) chmod 600 "$scratch/$f" ;; *) chmod 644 "$scratch/$f" ;; esac
  mv "$scratch/$f" "$out/$f"
done
for f in "${made[@]}"; do
  case $f in
    leaf.key) echo "made $out/$f (secret: on the signing machine only)" ;;
    *.key) echo "made $out/$f (secret: keep it offline)" ;;
    *) echo "made $out/$f: $(openssl x509 -in "$out/$f" -noout -subject -enddate | paste -sd ' ')" ;;
  esac
done
