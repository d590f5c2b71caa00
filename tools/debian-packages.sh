#!/usr/bin/env bash
# Prints the packages of the given groups of tools/debian-packages.txt, one a
# line, each once; with no group, those of every group.
set -euo pipefail
list="$(dirname "$0")/debian-packages.txt"
awk -v groups="$*" '
  BEGIN { n = split(groups, wanted, " "); for (i = 1; i <= n; i++) keep[wanted[i]] = 1 }
  { sub(/#.*/, "") }
  NF >= 2 && (n == 0 || $1 in keep) && !seen[$2]++ { print $2 }
' "$list"
