#!/usr/bin/env bash
# Makes the package with cpack and checks it as a user would meet it: its
# SHA-256 sum, exactly the expected files (and the same from cmake
# --install), each shipped binary stripped with a link to its debug file (a
# DLL: a CodeView record naming the PDB beside the archive, by file name,
# GUID and age), the licence and a notice that names every binary and every
# library each links, and zthost's --version, info and render run from the
# unpacked folder (under Wine through the runner, when one is given);
# natively also a render that needs zthost-sndfile.so, a video that needs
# zthost-av.so, the GStreamer element found with one GST_PLUGIN_PATH, the
# VLC module linking none of the plug-in's files, and the Audacious panels'
# way to the plug-in's folder.
#
#   check_package.sh <cmake> <cpack> <build dir> <archive> <file,file,...> <objcopy> <version> <licence> [runner]
set -euo pipefail
cmake=$1 cpack=$2 build=$3 archive=$4 files=$5 objcopy=$6 version=$7 licence=$8 runner=${9:-}
fail() { echo "package: $*" >&2; exit 1; }

cd "$build"
rm -f "packages/$archive" "packages/$archive.sha256"
"$cpack" --config CPackConfig.cmake >cpack.log 2>&1 || { cat cpack.log; fail "cpack failed"; }
[ -f "packages/$archive" ] || fail "no packages/$archive"
[ -f "packages/$archive.sha256" ] || fail "no packages/$archive.sha256"
(cd packages && sha256sum --quiet -c "$archive.sha256") || fail "SHA-256 sum does not match"

# An empty folder of its own, away from the build's binaries.
unpacked=$(mktemp -d "$build/package-test.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$build/packages/$archive")
top="$unpacked/${archive%.zip}"
top="${top%.tar.gz}"
[ -d "$top" ] || fail "the archive has no top folder ${top##*/}"
actual=$(cd "$top" && find . -type f | sed 's|^\./||' | sort)
expected=$(echo "$files" | tr ',' '\n' | sort)
[ "$actual" = "$expected" ] || fail "files: $(echo $actual), expected $(echo $expected)"
"$cmake" --install "$build" --prefix "$unpacked/installed" >install.log 2>&1 ||
  { cat install.log; fail "cmake --install failed"; }
installed=$(cd "$unpacked/installed" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "cmake --install gave $(echo $installed), expected $(echo $expected)"

# Each Audacious panel finds the plug-in where the package puts it: the
# relative path built into it leads from its folder to the plug-in.
for f in $expected; do
  case $f in
    */Visualization/graph-analyzer*.so)
      relative=$(strings "$top/$f" | grep -m 1 -x '\(\.\./\)*ztgraph/ztgraph\.so') ||
        fail "$f names no path to ztgraph/ztgraph.so"
      [ -f "$top/${f%/*}/$relative" ] || fail "$f looks for the plug-in at ${f%/*}/$relative, not in the package"
      ;;
  esac
done

# The GUID of a DLL's CodeView record as the PDB states it: the record holds
# the first three fields little-endian.
record_guid() {
  llvm-readobj --coff-debug-directory "$1" | awk -F'[()]' '/PDBGUID/ { print $2 }' | awk '{
    printf "{%s%s%s%s-%s%s-%s%s-%s%s-%s%s%s%s%s%s}\n", $4, $3, $2, $1, $6, $5, $8, $7, $9, $10, $11, $12, $13, $14, $15, $16 }'
}
check_pdb() {
  local dll=$1 pdb="$build/packages/${1%.dll}.pdb"
  [ -f "$pdb" ] || fail "no ${pdb##*/} beside the archive"
  local record; record=$(llvm-readobj --coff-debug-directory "$top/$dll")
  echo "$record" | grep -q "PDBFileName: ${dll%.dll}.pdb$" || fail "$dll does not name ${dll%.dll}.pdb alone"
  local summary; summary=$(llvm-pdbutil dump --summary "$pdb")
  local guid age; guid=$(record_guid "$top/$dll"); age=$(echo "$record" | awk '/PDBAge:/ { print $2 }')
  echo "$summary" | grep -q -x "  GUID: $guid" || fail "$dll's record $guid is not ${pdb##*/}'s"
  echo "$summary" | grep -q -x "  Age: $age" || fail "$dll's age $age is not ${pdb##*/}'s"
  if llvm-readobj --sections "$top/$dll" | grep -q -E 'Name: \.debug'; then fail "$dll carries debug sections"; fi
}

for f in $expected; do
  case $f in
    *.txt) continue ;;
    *.dll) check_pdb "$f"; continue ;;
  esac
  "$objcopy" --dump-section .gnu_debuglink="$unpacked/link" "$top/$f" 2>/dev/null ||
    fail "$f has no debug link"
  name=${f##*/}
  link=$(head -c "$((${#name} + 6))" "$unpacked/link")  # the name, then padding and a CRC
  [ "$link" = "$name.debug" ] || fail "$f links to [$link], expected $name.debug"
  [ -f "$build/bin/$name.debug" ] || [ -f "$build/bin/gstreamer-1.0/$name.debug" ] ||
    [ -f "$build/vlc-plugins/$name.debug" ] || fail "no $name.debug in the build"
  if "${objcopy%objcopy}objdump" -h "$top/$f" | grep -q -E '\.debug_'; then
    fail "$f still carries debug information"
  fi
done

cmp -s "$licence" "$top/LICENSE.txt" || fail "LICENSE.txt is not the tree's LICENSE"

# The notice has a section for each binary, headed by its name, which names
# every library that the binary links as the system resolves it (natively
# what ldd lists, on Windows the DLLs it imports): a dependency added
# without a word in the notice fails here. Left out: the C library and its
# loader, GCC's C++ runtime, and the package's own libraries.
notice="$top/THIRD-PARTY-NOTICES.txt"
grep -q -F "ztgraph $version" "$notice" || fail "the notice does not name ztgraph $version"
section() {  # <file>: from the heading "<file>[, <file>...]: ..." over a row of dashes to the next;
  # a heading may name a file of lib/ztgraph by its name alone
  awk -v file="$1" -v base="${1#lib/ztgraph/}" '
    { line[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++) {
        if (i < NR && line[i + 1] ~ /^-+$/) {
          names = line[i]; sub(/: .*/, "", names)
          n = split(names, name, ", "); inside = 0
          for (k = 1; k <= n; k++) if (name[k] == file || name[k] == base) inside = 1
        }
        if (inside) print line[i]
      }
    }' "$notice"
}
linked_by() {  # <binary>: "<name> <resolved path>" for each library it links
  if [ -n "$runner" ]; then
    "${objcopy%objcopy}objdump" -p "$1" | awk '/DLL Name:/ { print $3, $3 }'
  else
    ldd "$1" | awk '$2 == "=>" { print $1, $3; next } { print $1, $1 }'
  fi
}
package_of() {  # <library>: the Debian package that holds it, whose copyright file tells its licence
  local p
  for p in "$1" "$(readlink -f "$1")" "/usr$1"; do dpkg -S "$p" 2>/dev/null | head -n 1 | cut -d: -f1 && return; done
  echo "no package"
}
unlisted=""
for f in $expected; do
  case $f in *.txt) continue ;; esac
  text=$(section "$f")
  [ -n "$text" ] || fail "the notice has no section for $f"
  while read -r name path; do
    [ "$path" != not ] || fail "$f links $name, which the system does not have"
    case $name in
      linux-vdso.so.* | */ld-linux*.so.* | lib[cm].so.* | libmvec.so.* | libpthread.so.* | libdl.so.* | \
        librt.so.* | libresolv.so.* | libutil.so.* | libstdc++.so.* | libgcc_s.so.*) continue ;;
    esac
    if [ -n "$runner" ]; then
      [ -z "$(cd "$top" && find . -maxdepth 1 -iname "$name")" ] || continue
      grep -q -i -F -w -- "$name" <<<"$text" || unlisted="$unlisted $f:$name"
    else
      case $(readlink -f "$path") in "$(readlink -f "$top")"/*) continue ;; esac
      grep -q -F -w -- "$name" <<<"$text" ||
        unlisted="$unlisted $f:$name($(package_of "$path"))"
    fi
  done < <(linked_by "$top/$f")
done
[ -z "$unlisted" ] ||
  fail "the notice does not name, in the binary's section, what these link (binary:library, natively with its package):$unlisted"

if [ -z "$runner" ]; then
  # The VLC module leaves the plug-in and its libraries to the hosting core,
  # which opens them at run time: VLC loads every module when it scans.
  module="$top/lib/vlc/plugins/visualization/libztgraph_plugin.so"
  needed=$(readelf -d "$module" | awk '/NEEDED/ { print $5 }')
  if echo "$needed" | grep -q -E 'qvgu3260|qvrs3260|ztgraph'; then fail "the VLC module links $(echo $needed)"; fi
  [ "$(nm -D --defined-only "$module" | awk '{ print $3 }')" = vlc_entry__3_0_0f ] ||
    fail "the VLC module exports more than VLC's entry point"
fi

cd "$top"
if [ -n "$runner" ]; then
  run() { ZT_WINEPREFIX="$build/wineprefix" "$runner" "./zthost.exe" "$@"; }
  plugin=ztgraph.dll
else
  [ "$(readlink bin/zthost)" = ../lib/ztgraph/zthost ] || fail "bin/zthost is no link to lib/ztgraph/zthost"
  run() { ./bin/zthost "$@"; }
  plugin=lib/ztgraph/ztgraph.so
fi
said=$(run --version 2>&1 | tr -d '\r') || fail "zthost --version failed: $said"
[ "$said" = "zthost $version" ] || fail "zthost --version said [$said], expected [zthost $version]"
info=$(run info 2>&1) || fail "zthost info failed: $info"
echo "$info" | grep -q "Graph Analyzer" || fail "zthost info did not name the plug-in: $info"
run render --size 64x32 --raw frames.rgb >render.log 2>&1 || fail "zthost render failed: $(cat render.log)"
size=$(stat -c %s frames.rgb)
frame=$((64 * 32 * 3))
[ "$size" -gt 0 ] && [ $((size % frame)) -eq 0 ] || fail "render wrote $size bytes, not whole 64x32 frames"
# The demo is not silent: some frame has a lit pixel.
[ -n "$(tr -d '\0' <frames.rgb | head -c 1)" ] || fail "render drew nothing but black"
if [ -z "$runner" ]; then
  # Natively, files other than WAV go to zthost-sndfile.so beside the
  # program: found there, it is libsndfile that refuses a text file.
  echo "not audio" >notes.txt
  if run render notes.txt --raw frames.rgb >notes.log 2>&1; then fail "zthost rendered a text file"; fi
  grep -q "^zthost: cannot read 'notes.txt': not an audio file (" notes.log ||
    fail "zthost did not reach libsndfile through its module: $(cat notes.log)"
  # A video goes to zthost-av.so beside the program: an MP4 begins with its
  # ftyp box.
  run render --size 64x32 --seconds 1 --out demo.mp4 >video.log 2>&1 ||
    fail "zthost render --out demo.mp4 failed: $(cat video.log)"
  [ "$(head -c 8 demo.mp4 | tail -c 4)" = ftyp ] || fail "demo.mp4 is no MP4"
  rm -f demo.mp4
fi
# The shipped plug-in passes zthost check, run as a user runs it.
run check "$plugin" --quick >check.log 2>&1 || fail "zthost check $plugin failed: $(cat check.log)"
if [ -z "$runner" ]; then
  # The element links neither the plug-in nor its libraries, finds them in
  # ../ztgraph by default, and draws.
  element=lib/gstreamer-1.0/libgstztgraph.so
  if readelf -d "$element" | grep -E 'NEEDED.*(qvgu3260|qvrs3260|ztgraph)'; then fail "$element links the plug-in's files"; fi
  GST_REGISTRY="$unpacked/registry.bin" GST_PLUGIN_PATH="$top/lib/gstreamer-1.0" gst-launch-1.0 -q audiotestsrc num-buffers=20 \
    ! ztgraph ! video/x-raw,format=RGB,width=64,height=32 ! filesink location=gst.rgb >gst.log 2>&1 ||
    fail "the element did not draw: $(cat gst.log)"
  [ -n "$(tr -d '\0' <gst.rgb | head -c 1)" ] || fail "the element drew nothing but black"
  rm -f gst.rgb
fi
echo "package $archive: $(echo $expected), $((size / frame)) frames rendered, $(tail -n 1 check.log)"
