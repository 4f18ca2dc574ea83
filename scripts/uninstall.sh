#!/usr/bin/env bash
# scripts/uninstall.sh: removes what the launcher's helper installation put on this
# machine (the real locations of the build settings): the helper, its activation file,
# its bus policy and the polkit action of its run right. Run as root.
set -euo pipefail

helper_id=${DORVEX_HELPER_ID:-com.dorvex.DorvexHelper}
helper_dir=${DORVEX_HELPER_INSTALL_DIR:-/usr/local/libexec/dorvex}
service_dir=${DORVEX_DBUS_SERVICE_DIR:-/usr/local/share/dbus-1/system-services}
policy_dir=${DORVEX_DBUS_POLICY_DIR:-/etc/dbus-1/system.d}
action_dir=/usr/share/polkit-1/actions
# The run right's polkit action id: characters outside [A-Za-z0-9.-] become '-'.
action_id=$(printf '%s' "$helper_id.executeIrlFileWithPath:homeDir:asUser:completion:" |
  sed 's/[^A-Za-z0-9.-]/-/g; s/-*$//')

if [ "$(id -u)" -ne 0 ]; then
  echo "uninstall: run as root" >&2
  exit 1
fi

# An idle helper ends by itself; a running one is asked to quit first.
if dbus-send --system --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner "string:$helper_id" 2>/dev/null | grep -q 'boolean true'; then
  echo "uninstall: asking the running helper to quit"
  dbus-send --system --dest="$helper_id" "/${helper_id//.//}" "$helper_id.Quit" 2>/dev/null || true
fi

for f in "$helper_dir/$helper_id" "$service_dir/$helper_id.service" "$policy_dir/$helper_id.conf" \
         "$action_dir/$action_id.policy"; do
  if [ -e "$f" ]; then
    echo "uninstall: removing $f"
    rm -f -- "$f"
  else
    echo "uninstall: not present: $f"
  fi
done
rmdir --ignore-fail-on-non-empty "$helper_dir" 2>/dev/null || true

if dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ReloadConfig >/dev/null 2>&1; then
  echo "uninstall: the system bus reloaded its configuration"
fi
echo "uninstall: done"
