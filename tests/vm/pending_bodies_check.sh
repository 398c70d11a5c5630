#!/bin/sh
# Every built-in body that is still a placeholder in vm/pending_builtins.cpp must be defined
# nowhere else: with static libraries a body defined twice links silently with either copy, so a
# real body could lose to its placeholder. Arguments: the placeholder list, then the libraries.
list=$1
shift
names=$(sed -n 's/^PENDING(\([A-Za-z0-9_]*\).*/\1/p' "$list")
[ -n "$names" ] || exit 0
defined=$(nm -C -A --defined-only "$@" 2>/dev/null | grep -v 'pending_builtins\.cpp\.o' |
          sed -n 's/.* T \([A-Za-z0-9_]*\)(.*/\1/p' | sort -u)
status=0
for name in $names; do
  if printf '%s\n' "$defined" | grep -qx "$name"; then
    echo "$name is built but still listed as pending in $list"
    status=1
  fi
done
exit $status
