#!/usr/bin/env bash
# Checks that a module library carries no C++ runtime: what its link map says
# was taken from the toolchain's archives, and what it needs at load time.
#
#   check_runtime.sh pe  <objdump> <file.map> <file.dll> DLL...
#   check_runtime.sh elf <readelf> <file.map> <file.so>  [--sanitized] LIBRARY...
#
# The map must show no member of the C++ standard library, the unwinder,
# the thread library or emulated thread-local storage. pe: the DLLs of the
# import table must be exactly the given ones (case aside), and no import
# may be one by which a runtime takes slots or handles at load (TlsAlloc,
# CreateSemaphore*, CreateEvent*), and it may have no TLS directory. elf:
# the NEEDED entries must be exactly
# the given ones, besides with --sanitized the sanitizers' own runtimes. (A
# shared runtime the linker only looked at, as gcc's --as-needed libgcc_s,
# shows in the map but not in NEEDED.)
set -euo pipefail
format=$1 tool=$2 map=$3 file=$4
shift 4
sanitizers='^$'
if [ "${1:-}" = --sanitized ]; then sanitizers='^lib(asan|ubsan|tsan)\.so'; shift; fi
fail=0

# Archive members as the map names them, "lib...a(member.o)"; a LOAD line
# for an archive nothing was taken from is fine.
runtime=$(grep -o -E '[^ /(]+\.a\([^)]+\)' "$map" | sort -u | grep -E \
  '^lib(stdc\+\+|supc\+\+|gcc_eh|winpthread|pthread|gcc_s)[^(]*\.a\(|^libgcc\.a\((unwind|emutls|gthr)' || true)
if [ -n "$runtime" ]; then
  echo "$file links runtime code:"; echo "$runtime" | sed 's/^/  /'
  fail=1
fi

expected=$(printf '%s\n' "$@" | tr '[:upper:]' '[:lower:]' | sort)
case $format in
  pe)
    dump=$("$tool" -p "$file")
    actual=$(echo "$dump" | awk '/DLL Name:/ { print tolower($3) }' | sort)
    # The import entries: "<hint> <name>" lines under each DLL.
    imports=$(echo "$dump" | awk '/DLL Name:/ { inside = 1; next } inside && /^$/ { inside = 0 }
      inside && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[A-Za-z_]/ { print $3 }')
    banned=$(echo "$imports" | grep -E '^(TlsAlloc|CreateSemaphore|CreateEvent)' || true)
    if [ -n "$banned" ]; then
      echo "$file imports what a runtime takes at load:"; echo "$banned" | sed 's/^/  /'
      fail=1
    fi
    if [ -z "$imports" ]; then echo "no imports read from $file"; fail=1; fi
    # A TLS directory makes the loader give the DLL a slot for its life.
    tls=$(echo "$dump" | awk '/^Entry 9 / { print $3 $4 }')
    if [ "$tls" != "0000000000000000" ]; then echo "$file has a TLS directory ($tls)"; fail=1; fi
    ;;
  elf)
    actual=$("$tool" -d "$file" | awk '/\(NEEDED\)/ { gsub(/[\[\]]/, "", $5); print tolower($5) }' |
      grep -v -E "$sanitizers" | sort || true)
    ;;
  *) echo "unknown format $format" >&2; exit 2 ;;
esac
if [ "$actual" != "$expected" ]; then
  echo "libraries $file needs:"; echo "$actual" | sed 's/^/  /'
  echo "expected:"; echo "$expected" | sed 's/^/  /'
  fail=1
fi
exit $fail
