#!/usr/bin/env bash
# umbrella_test.sh SOURCE_DIR: every public header of the library is in <basalt/basalt.hpp>.
# Headers named *_internal.hpp belong to the library's own sources and are left out.
set -euo pipefail
foundation=$1/foundation
missing=0
while IFS= read -r header; do
  rel=${header#"$foundation"/}
  [ "$rel" = basalt.hpp ] && continue
  case $rel in *_internal.hpp) continue ;; esac
  if ! grep -qF "#include <basalt/$rel>" "$foundation/basalt.hpp"; then
    echo "not in basalt.hpp: <basalt/$rel>"
    missing=1
  fi
done < <(find "$foundation" -name '*.hpp' | sort)
exit $missing
