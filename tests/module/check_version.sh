#!/usr/bin/env bash
# Checks a DLL's version resource, read back by windres: one VERSIONINFO
# whose numeric and text versions are the project's, named ztgraph, with a
# description and the DLL's own file name as its original name.
#
#   check_version.sh <windres> <file.dll> <version>
set -euo pipefail
windres=$1 file=$2 version=$3
rc=$("$windres" -i "$file" -O rc)
name=${file##*/}
IFS=. read -r major minor patch <<<"$version"
fail=0
expect() {  # what, pattern
  if ! echo "$rc" | grep -q -x -E "$2"; then echo "$file: no $1 (${2})"; fail=1; fi
}
count=$(echo "$rc" | grep -c -E '^[^ ]+ VERSIONINFO' || true)
[ "$count" = 1 ] || { echo "$file: $count VERSIONINFO resources, expected 1"; fail=1; }
expect "numeric file version" " FILEVERSION $major, $minor, $patch, 0"
expect "numeric product version" " PRODUCTVERSION $major, $minor, $patch, 0"
expect "file version" "[[:space:]]+VALUE \"FileVersion\", \"$version\""
expect "product version" "[[:space:]]+VALUE \"ProductVersion\", \"$version\""
expect "product name" '[[:space:]]+VALUE "ProductName", "ztgraph"'
expect "original file name" "[[:space:]]+VALUE \"OriginalFilename\", \"${name//./\\.}\""
expect "file description" '[[:space:]]+VALUE "FileDescription", "[^"]+"'
exit $fail
