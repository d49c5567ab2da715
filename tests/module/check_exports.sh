#!/usr/bin/env bash
# Checks what a built library shows the host: exactly the given exports, and
# with --strings the module's string table.
#
#   check_exports.sh pe  <objdump> <windres|-> <file.dll> [--strings] NAME...
#   check_exports.sh elf <nm> - <file.so> [--sanitized] NAME...
#
# pe: the export names of the PE export table (objdump -p), undecorated; the
# string table read back from the DLL by windres, language 1033 (9, 1).
# elf: the dynamic symbols the object defines (nm -D --defined-only), besides
# the linker's own bookkeeping symbols, and with --sanitized the address
# sanitizer's ODR indicators of exported data.
set -euo pipefail
format=$1 tool=$2 windres=$3 file=$4
shift 4
strings=0
bookkeeping='_init|_fini|__bss_start|_edata|_end'
if [ "${1:-}" = --strings ]; then strings=1; shift; fi
if [ "${1:-}" = --sanitized ]; then bookkeeping="$bookkeeping|__odr_asan\\..*"; shift; fi
expected=$(printf '%s\n' "$@" | sort)
fail=0

case $format in
  pe)
    actual=$("$tool" -p "$file" | awk '
      /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
      table && /^[[:space:]]*$/ { table = 0 }
      table { sub(/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]*/, ""); print }' | sort)
    ;;
  elf)
    actual=$("$tool" -D --defined-only "$file" | awk '{ print $NF }' |
      grep -v -x -E "$bookkeeping" | sort || true)
    ;;
  *) echo "unknown format $format" >&2; exit 2 ;;
esac

if [ "$actual" != "$expected" ]; then
  echo "exports of $file:"; echo "$actual" | sed 's/^/  /'
  echo "expected:"; echo "$expected" | sed 's/^/  /'
  fail=1
fi

if [ $strings = 1 ]; then
  rc=$("$windres" -i "$file" -O rc)
  # Every string-table block, with its language, reduced to "lang id text".
  table=$(echo "$rc" | awk '
    /^LANGUAGE/ { lang = $2 $3 }
    /^STRINGTABLE/ { inside = 1; next }
    inside && /^END/ { inside = 0 }
    inside && /^[[:space:]]*[0-9]+,/ { line = $0; sub(/^[[:space:]]*/, "", line); print lang " " line }')
  want=$(printf '%s\n' '9,1 1, "&Graph Analyzer"' '9,1 2, "Graph Analyzer"')
  if [ "$table" != "$want" ]; then
    echo "string table of $file:"; echo "$table" | sed 's/^/  /'
    echo "expected:"; echo "$want" | sed 's/^/  /'
    fail=1
  fi
  # Nothing but string tables and the version resource either.
  others=$(echo "$rc" | grep -E '^/\* Type: ' | grep -v -E 'Type: (stringtable|version)' || true)
  if [ -n "$others" ]; then echo "other resources in $file:"; echo "$others"; fail=1; fi
fi
exit $fail
