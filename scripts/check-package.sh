#!/usr/bin/env bash
# Checks what a user installs: the Debian package made by `cpack -G DEB` in build/normal, and
# `cmake --install --strip` of the same build to a temporary prefix. Each must hold the three
# commands and their manual pages, the commands must run on the example data base and the
# example production, the pages must format without a warning, and the documents (README,
# copyright, examples) must make sense where they are installed. lintian must find no error in
# the package. Builds what it installs first, making build/normal when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=build/normal
example=$source_dir/examples/production.dta
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6

failures=0
fail() { echo "check-package: FAILED: $*" >&2; failures=$((failures + 1)); }
note() { echo "check-package: $*"; }

for tool in cmake cpack dpkg-deb man groff lintian readelf; do
  command -v "$tool" >/dev/null || { echo "check-package: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Only what is installed; the tests are scripts/test.sh's business.
if ! { [ -f "$build/CMakeCache.txt" ] ||
       cmake -S . -B "$build" -G Ninja -DMEDREFS_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo; } \
       >"$work/build.log" 2>&1 ||
   ! cmake --build "$build" -j "$jobs" --target medrefs medrefs-db medrefs-check \
       medrefs_manual_pages medrefs_changelog \
       >>"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "check-package: the build of the installed programs failed" >&2
  exit 1
fi

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || { echo "check-package: no version in $build/CPackConfig.cmake" >&2; exit 1; }

# The pages name the version in their title line; a new version needs them looked over.
for page in docs/medrefs.1 docs/medrefs-db.1 docs/medrefs-check.1; do
  grep -q "^\.TH .* \"medrefs $version\"" "$page" ||
    fail "$page: its .TH line does not name medrefs $version"
done

# The manual pages of an installed tree: all there, and formatted by man and groff with no
# warning at all.
check_pages() {  # root, label
  local root=$1 label=$2 page file out
  for page in medrefs medrefs-db medrefs-check; do
    file=$(ls "$root"/share/man/man1/"$page".1* 2>/dev/null | head -n 1 || true)
    if [ -z "$file" ]; then fail "$label: share/man/man1/$page.1 is missing"; continue; fi
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null || echo "man failed")
    [ -z "$out" ] || fail "$label: man --warnings -l $page: $out"
    out=$(zcat -f "$file" | groff -man -ww -z 2>&1 || echo "groff failed")
    [ -z "$out" ] || fail "$label: groff -man -ww -z $page: $out"
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null | head -n 5)
    grep -q 'NAME' <<<"$out" || fail "$label: man -l $page shows no NAME section"
  done
}

# The installed commands: medrefs-db prints the project's version, and medrefs scans the
# example data base into a new file with its two words on the command line.
check_commands() {  # bin directory, label
  local bin=$1 label=$2 out status report
  for program in medrefs medrefs-db medrefs-check; do
    [ -x "$bin/$program" ] || fail "$label: $program is missing or not executable"
  done
  [ -x "$bin/medrefs-db" ] || return 0
  out=$("$bin/medrefs-db" --version </dev/null 2>&1) && status=0 || status=$?
  if [ "$status" -eq 0 ] && [ -z "$out" ]; then
    note "$label: medrefs-db is still the placeholder that prints nothing; version not checked"
  elif [ "$status" -ne 0 ] || [ "$out" != "medrefs-db $version" ]; then
    fail "$label: medrefs-db --version gave \"$out\" (status $status), not \"medrefs-db $version\""
  fi
  [ -x "$bin/medrefs" ] || return 0
  if [ ! -f "$example" ]; then
    note "$label: examples/production.dta does not exist yet; the run of medrefs is skipped"
    return 0
  fi
  # As a user runs it: in the folder of the data base, the name without ".dta".
  local run=$work/run-$label
  mkdir -p "$run"
  cp "$example" "$run/production.dta"
  out=$(cd "$run" && "$bin/medrefs" production report.txt </dev/null 2>&1) && status=0 || status=$?
  report=$run/report.txt
  if [ "$status" -ne 0 ]; then
    fail "$label: medrefs on the example exited with $status: $out"
  elif ! tr -d '\r' <"$report" 2>/dev/null | grep -qx 'Pictures:'; then
    fail "$label: the report of the example holds no \"Pictures:\" line"
  fi
  # medrefs-check on the example production as it stands: something is missing, so status 1.
  [ -x "$bin/medrefs-check" ] || return 0
  out=$("$bin/medrefs-check" "$source_dir/examples/harbour" </dev/null 2>&1) &&
    status=0 || status=$?
  if [ "$status" -ne 1 ] || ! grep -q '^found [0-9]*, missing [1-9]' <<<"$out"; then
    fail "$label: medrefs-check on the example exited with $status: $out"
  fi
  out=$("$bin/medrefs-check" --version </dev/null 2>&1) && status=0 || status=$?
  [ "$status" -eq 0 ] && [ "$out" = "medrefs-check $version" ] ||
    fail "$label: medrefs-check --version gave \"$out\" (status $status)"
}

# The documents of an installed tree, in share/doc/medrefs: the README sends the reader only to
# what is installed beside it, the example it names works from there, and the licence is there
# in the Debian copyright format.
check_docs() {  # share directory, bin directory, label
  local doc=$1/doc/medrefs bin=$2 label=$3 file out name status
  for file in README.md copyright examples/production.dta examples/production.lst \
              examples/harbour/HARBOUR.DTA; do
    [ -f "$doc/$file" ] || fail "$label: share/doc/medrefs/$file is missing"
  done
  [ -f "$doc/README.md" ] || return 0
  out=$(grep -n -E '(^|[^a-z])(tests|bench|fuzz|build|\.ci|docs|app|dbtool)/|scripts/[a-z-]+\.sh|HACKING\.md|source tree' \
          "$doc/README.md" || true)
  [ -z "$out" ] || fail "$label: the installed README names what is not installed: $out"
  for name in $(grep -o -E 'examples/[A-Za-z0-9_.-]+' "$doc/README.md" | sort -u); do
    [ -e "$doc/$name" ] || fail "$label: the installed README names $name, which is not installed"
  done
  if [ -x "$bin/medrefs-db" ] && [ -f "$doc/examples/production.dta" ]; then
    out=$(cd "$doc" && "$bin/medrefs-db" list examples/production.dta 2>&1) || true
    [ "$out" = "$(cat "$doc/examples/production.lst")" ] ||
      fail "$label: medrefs-db list examples/production.dta in share/doc/medrefs is not its listing"
  fi
  # The example production, its data base linked in, checks there as it does in the source.
  if [ -x "$bin/medrefs-check" ] && [ -f "$doc/examples/harbour/HARBOUR.DTA" ]; then
    out=$(cd "$doc" && "$bin/medrefs-check" examples/harbour 2>&1) && status=0 || status=$?
    [ "$status" -eq 1 ] &&
      grep -q -x 'found 21, missing 2, ambiguous 1, undetermined 1, mentioned 0, unused 1, warnings 0' \
        <<<"$out" || fail "$label: medrefs-check examples/harbour in share/doc/medrefs gave: $out"
  fi
  head -n 1 "$doc/copyright" 2>/dev/null |
    grep -q -x 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$label: share/doc/medrefs/copyright is not in the Debian copyright format"
  grep -q -x 'License: Expat' "$doc/copyright" 2>/dev/null ||
    fail "$label: share/doc/medrefs/copyright does not give the MIT (Expat) licence"
}

# The installed programs carry no symbols: the package strips them, and so does
# `cmake --install --strip`, as the README gives it.
check_stripped() {  # bin directory, label
  local program
  for program in "$1"/*; do
    if readelf --section-headers "$program" 2>/dev/null | grep -q '\.symtab'; then
      fail "$2: $(basename "$program") is not stripped"
    fi
  done
}

# The Debian package.
rm -f "$build"/medrefs_*.deb
if ! (cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
else
  deb=$(ls "$build"/medrefs_"$version"_*.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ]; then
    fail "cpack made no medrefs_${version}_*.deb in $build"
  else
    [ "$(dpkg-deb -f "$deb" Package)" = medrefs ] || fail "package name is not medrefs"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    grep -q -E '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' <<<"$maintainer" ||
      fail "package maintainer \"$maintainer\" is not a name and an address"
    depends=$(dpkg-deb -f "$deb" Depends)
    # The C and C++ runtime, terminfo for the terminal's clear sequence, and for medrefs-check
    # libarchive for archives, Nettle for hashes and FFmpeg's libraries for the previews (each
    # of those may come with its -extra twin as an alternative).
    ffmpeg='libavformat(-extra)?[0-9]+|libavcodec(-extra)?[0-9]+|libswscale[0-9]+|libswresample[0-9]+|libavutil[0-9]+'
    extra=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' |
      grep -v -x -E "libc6|libgcc-s1|libstdc\\+\\+6|libtinfo6|libarchive13|libnettle8|$ffmpeg|" || true)
    [ -z "$extra" ] || fail "package depends on more than the runtime libraries it uses: $depends"
    for lib in libarchive13 libnettle8 libavformat libavcodec libswscale libswresample; do
      grep -q "$lib" <<<"$depends" || fail "package does not depend on $lib: $depends"
    done
    outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -E '^\./(usr/?.*)?$' || true)
    [ -z "$outside" ] || fail "package installs outside /usr: $outside"
    root=$work/deb-root
    dpkg-deb -x "$deb" "$root"
    check_pages "$root/usr" package
    check_commands "$root/usr/bin" package
    check_docs "$root/usr/share" "$root/usr/bin" package
    check_stripped "$root/usr/bin" package
    # lintian warns that it runs as root; that line is no finding.
    if ! lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
      grep -v 'running with root privileges' "$work/lintian.log" >&2 || true
      fail "lintian finds errors in $(basename "$deb")"
    fi
    note "package $(basename "$deb") checked (depends: ${depends:-nothing})"
  fi
fi

# cmake --install to a temporary prefix.
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "cmake --install failed"
else
  check_pages "$prefix" install
  check_commands "$prefix/bin" install
  check_docs "$prefix/share" "$prefix/bin" install
  check_stripped "$prefix/bin" install
  note "cmake --install --strip to a temporary prefix checked"
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
note "all checks passed"
