#!/usr/bin/env bash
# Installs the Debian 12 packages Dorvex needs to build and test, only those not yet installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libboost-filesystem-dev libboost-system-dev libboost-date-time-dev
  libpugixml-dev libyaml-cpp-dev libutf8proc-dev
  libglib2.0-dev libpolkit-gobject-1-dev libpolkit-agent-1-dev libssl-dev
  googletest libgtest-dev libbenchmark-dev
  rapidjson-dev nlohmann-json3-dev libsimdjson-dev
  dbus dbus-daemon polkitd pkexec
  clang libclang-rt-14-dev clang-format-14 clang-tidy-14
  openssl binutils procps psmisc locales curl python3 strace man-db groff-base btrfs-progs
  softhsm2 libengine-pkcs11-openssl
)

# The text tests format numbers under a locale whose decimal separator is ",".
test_locale=de_DE.UTF-8
ensure_test_locale() {
  if locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then return 0; fi
  if [ "$(id -u)" -ne 0 ] || [ ! -f /etc/locale.gen ]; then
    echo "install-deps: locale $test_locale is missing (as root, this script generates it)" >&2
    return 0
  fi
  echo "install-deps: generating locale $test_locale"
  grep -q "^$test_locale UTF-8" /etc/locale.gen || echo "$test_locale UTF-8" >>/etc/locale.gen
  locale-gen >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all build and test packages are present"
  ensure_test_locale
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root (or install them with sudo apt-get install)" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_test_locale
