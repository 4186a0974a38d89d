#!/usr/bin/env bash
# The man pages format without a single warning from man and groff.
#   man_lint.sh PAGE...
set -uo pipefail
if ! command -v man >/dev/null 2>&1; then
  echo "SKIP: man is not installed (scripts/install-deps.sh installs man-db)"
  exit 77
fi
status=0
for page in "$@"; do
  for locale in C.UTF-8 C; do
    warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "FAIL: $page ($locale):"
      echo "$warnings"
      status=1
    fi
  done
  # The page's name line is what whatis and apropos index.
  if ! LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q "^NAME"; then
    echo "FAIL: $page has no NAME section"
    status=1
  fi
done
[ $status -eq 0 ] && echo "man pages clean: $*"
exit $status
