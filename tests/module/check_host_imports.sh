#!/usr/bin/env bash
# Checks what a DLL takes from the host's graphics library: only names of
# the contract (host/qvgu3260.names, decorated as the platform's compiler
# decorates them), and no GCC-decorated (_Z) name from any DLL. With
# --library, also that the library exports every name of the contract and
# no GCC-decorated one.
#
#   check_host_imports.sh <objdump> <names> <file.dll> [--library <qvgu3260.dll>]
set -euo pipefail
objdump=$1 names=$2 file=$3
shift 3
library=""
if [ "${1:-}" = --library ]; then library=$2; fi
fail=0

dump=$("$objdump" -p "$file")
# "<vma> <hint> <name>" lines under each "DLL Name:", as "dll name".
imports=$(echo "$dump" | awk '
  /DLL Name:/ { dll = tolower($3); inside = 1; next }
  inside && /^[[:space:]]*$/ { inside = 0 }
  inside && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[^[:space:]]/ { print dll " " $3 }')
if [ -z "$imports" ]; then echo "no imports read from $file"; exit 1; fi

gcc=$(echo "$imports" | awk '$2 ~ /^_Z/' || true)
if [ -n "$gcc" ]; then
  echo "$file imports GCC-decorated names:"; echo "$gcc" | sed 's/^/  /'
  fail=1
fi
host=$(echo "$imports" | awk '$1 == "qvgu3260.dll" { print $2 }' | sort)
if [ -z "$host" ]; then echo "$file imports nothing from qvgu3260.dll"; fail=1; fi
unknown=$(comm -23 <(echo "$host") <(sort "$names"))
if [ -n "$unknown" ]; then
  echo "$file imports from qvgu3260.dll what the contract does not name:"; echo "$unknown" | sed 's/^/  /'
  fail=1
fi

if [ -n "$library" ]; then
  exports=$("$objdump" -p "$library" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
    table && /^[[:space:]]*$/ { table = 0 }
    table { sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print }' | sort)
  gccExports=$(echo "$exports" | grep '^_Z' || true)
  if [ -n "$gccExports" ]; then
    echo "$library exports GCC-decorated names:"; echo "$gccExports" | sed 's/^/  /'
    fail=1
  fi
  missing=$(comm -23 <(sort "$names") <(echo "$exports"))
  if [ -n "$missing" ]; then
    echo "$library does not export:"; echo "$missing" | sed 's/^/  /'
    fail=1
  fi
fi
[ $fail = 0 ] && echo "$file: $(echo "$host" | wc -l) names from qvgu3260.dll, all of the contract"
exit $fail
