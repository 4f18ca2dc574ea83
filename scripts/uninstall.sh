#!/usr/bin/env bash
# scripts/uninstall.sh: removes what the launcher's helper installation put on this
# machine (the real locations of the build settings): the helper, its activation file,
# its bus policy, the polkit action of its run right and the signatures the helper
# remembered, then the folders made for them once they are empty. Run as root.
set -euo pipefail

helper_id=${DORVEX_HELPER_ID:-com.dorvex.DorvexHelper}
helper_dir=${DORVEX_HELPER_INSTALL_DIR:-/usr/local/libexec/dorvex}
service_dir=${DORVEX_DBUS_SERVICE_DIR:-/usr/local/share/dbus-1/system-services}
policy_dir=${DORVEX_DBUS_POLICY_DIR:-/etc/dbus-1/system.d}
cache_dir=${DORVEX_SIGNATURE_CACHE_DIR:-/var/cache/dorvex}
action_dir=/usr/share/polkit-1/actions
# The run right's polkit action id: characters outside [A-Za-z0-9.-] become '-'.
action_id=$(printf '%s' "$helper_id.executeIrlFileWithPath:homeDir:asUser:completion:" |
  sed 's/[^A-Za-z0-9.-]/-/g; s/-*$//')

if [ "$(id -u)" -ne 0 ]; then
  echo "uninstall: run as root" >&2
  exit 1
fi

# A helper that runs sees its file go: it takes no new client, gives up its name, finishes
# the scripts of the clients it has and then ends by itself.
if dbus-send --system --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$helper_id" 2>/dev/null | grep -q 'boolean true'; then
  echo "uninstall: the running helper ends once its clients are done"
fi

for f in "$helper_dir/$helper_id" "$service_dir/$helper_id.service" "$policy_dir/$helper_id.conf" \
         "$action_dir/$action_id.policy" "$cache_dir/signatures"; do
  if [ -e "$f" ]; then
    echo "uninstall: removing $f"
    rm -f -- "$f"
  else
    echo "uninstall: not present: $f"
  fi
done

# The installation makes its folders and their missing parents. Each is removed when it is
# empty, then its parent, up to a folder that belongs to the system: one that a package
# owns (/etc/dbus-1/system.d) or that is part of the base hierarchy (/usr/local/share).
belongs_to_system() {
  case "$1" in
    / | /etc | /usr | /usr/local | /usr/local/bin | /usr/local/etc | /usr/local/games | /usr/local/include | \
    /usr/local/lib | /usr/local/man | /usr/local/sbin | /usr/local/share | /usr/local/src | /usr/share | /usr/lib | \
    /var | /opt) return 0 ;;
  esac
  command -v dpkg >/dev/null 2>&1 && dpkg -S "$1" >/dev/null 2>&1
}
remove_empty_folders() {
  local dir=$1
  while [ -d "$dir" ] && [ -z "$(ls -A -- "$dir")" ] && ! belongs_to_system "$dir"; do
    rmdir -- "$dir" && echo "uninstall: removing the empty folder $dir"
    dir=$(dirname -- "$dir")
  done
}
for d in "$helper_dir" "$service_dir" "$policy_dir" "$cache_dir"; do
  remove_empty_folders "$d"
done

if dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ReloadConfig >/dev/null 2>&1; then
  echo "uninstall: the system bus reloaded its configuration"
fi
echo "uninstall: done"
