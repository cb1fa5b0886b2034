#!/bin/sh
# Installs the build into a scratch prefix (stripped, without the Debian-only
# files), finds its manual page there through the PATH, removes it with the
# uninstall target, builds the Debian package and, as root with dpkg at
# hand, installs it on this system, runs it and removes it.
#
# Also checks the package with lintian, that cpack writes into the build tree
# wherever it is run from, and that the source archive holds exactly the files
# git tracks and builds the program with nothing but CMake, Ninja and a
# compiler.
#
# usage: test_package.sh BUILD_DIR VESK3_BINARY CONFIG CMAKE CPACK SOURCE_DIR
# Exit status: 0 passed, 1 failed, 77 the system-wide part was skipped.

set -eu

build_dir=$1
built_binary=$2
config=$3
cmake=$4
cpack=$5
source_dir=$6

skip=77
installed_bin=/usr/bin/vesk3
installed_man_dir=/usr/share/man/man1
scratch=
we_installed=no
install_records="install_manifest.txt install_folders.txt"
records_kept=no

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

note() {
  echo "-- $*"
}

cleanup() {
  status=$?
  # A failed run must not leave the package behind on the machine.
  if [ "$we_installed" = yes ]; then
    dpkg --purge vesk3 >/dev/null 2>&1 || echo "could not remove the vesk3 package" >&2
  fi
  # The build's record of the user's own install, put back as it was.
  if [ "$records_kept" = yes ]; then
    for record in $install_records; do
      rm -f "$build_dir/$record"
      if [ -e "$scratch/kept/$record" ]; then cp -p "$scratch/kept/$record" "$build_dir/$record"; fi
    done
  fi
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Run without a controlling terminal, so the title never draws on the screen
# of whoever runs the tests and only the redirected output carries it.
run_title() {
  if command -v setsid >/dev/null 2>&1; then
    setsid -w "$1" </dev/null >"$2" 2>"$2.err"
  else
    "$1" </dev/null >"$2" 2>"$2.err"
  fi
}

# The title's bytes must be those of the binary in the build tree, byte for byte.
check_title_output() {
  binary=$1
  out=$2
  status=0
  run_title "$binary" "$out" || status=$?
  [ "$status" -eq 0 ] || fail "$binary exited with $status: $(cat "$out.err")"
  [ ! -s "$out.err" ] || fail "$binary wrote to standard error: $(cat "$out.err")"
  size=$(wc -c <"$out")
  [ "$size" -gt 15000 ] || fail "$binary wrote only $size bytes"
  cmp -s "$scratch/reference.out" "$out" || fail "$binary wrote other bytes than the built binary"
}

man_page_in() {
  for page in "$1/vesk3.1" "$1/vesk3.1.gz"; do
    if [ -f "$page" ]; then
      echo "$page"
      return 0
    fi
  done
  return 1
}

# Some minimal systems tell dpkg to leave every manual page out.
dpkg_excludes_man_pages() {
  cat /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* 2>/dev/null |
    grep -q '^[[:space:]]*path-exclude[[:space:]=]*/usr/share/man/'
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vesk3-package.XXXXXX")

[ -x "$built_binary" ] || fail "no built binary at $built_binary"
run_title "$built_binary" "$scratch/reference.out" || fail "the built binary failed: $(cat "$scratch/reference.out.err")"

# What git reports of the source folder, to be the same after packaging.
source_status() {
  git -C "$source_dir" status --porcelain --untracked-files=all --ignored=no 2>/dev/null || true
}
status_before=$(source_status)

# The install below writes the build's install records; a user's own are kept.
mkdir "$scratch/kept"
for record in $install_records; do
  if [ -e "$build_dir/$record" ]; then cp -p "$build_dir/$record" "$scratch/kept/$record"; fi
done
records_kept=yes

note "cmake --install --strip into a user's prefix that holds a program of theirs"
prefix=$scratch/home/.local
mkdir -p "$prefix/bin"
echo 'their own' >"$prefix/bin/their-program"
home_tree() {
  (cd "$scratch/home" && find . | sort)
}
tree_before=$(home_tree)
"$cmake" --install "$build_dir" --strip --prefix "$prefix" --config "$config" >"$scratch/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$scratch/install.log")"
[ -x "$prefix/bin/vesk3" ] || fail "cmake --install left no executable bin/vesk3"
man_page=$(man_page_in "$prefix/share/man/man1") || fail "cmake --install left no share/man/man1/vesk3.1"
file "$prefix/bin/vesk3" | grep -q ', stripped' || fail "cmake --install --strip left symbols: $(file "$prefix/bin/vesk3")"
(cd "$prefix" && find . -type f | sort) >"$scratch/installed-files"
[ "$(cat "$scratch/installed-files")" = "./bin/their-program
./bin/vesk3
./share/man/man1/vesk3.1.gz" ] || fail "cmake --install put in more than the program and its manual page: $(cat "$scratch/installed-files")"
check_title_output "$prefix/bin/vesk3" "$scratch/prefix.out"

# man finds the page from the PATH alone: man-db reads PREFIX/share/man
# for PREFIX/bin.
if command -v man >/dev/null 2>&1; then
  found=$(env -u MANPATH PATH="$prefix/bin:/usr/bin:/bin" man -w 1 vesk3 2>/dev/null) ||
    fail "with $prefix/bin on the PATH, man -w does not find vesk3"
  [ "$found" = "$man_page" ] || fail "with $prefix/bin on the PATH, man -w finds '$found', not $man_page"
fi

note "the uninstall target leaves the prefix as it was"
"$cmake" --build "$build_dir" --target uninstall >"$scratch/uninstall.log" 2>&1 ||
  fail "the uninstall target failed: $(cat "$scratch/uninstall.log")"
[ "$(home_tree)" = "$tree_before" ] || fail "after the uninstall the prefix holds
$(home_tree)
not
$tree_before"
! "$cmake" --build "$build_dir" --target uninstall >"$scratch/uninstall-again.log" 2>&1 ||
  fail "a second uninstall did not fail"
grep -q 'nothing to uninstall' "$scratch/uninstall-again.log" ||
  fail "a second uninstall did not say there is nothing to uninstall: $(cat "$scratch/uninstall-again.log")"

note "cpack builds the Debian package"
"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -C "$config" -B "$scratch/package" \
  >"$scratch/cpack.log" 2>&1 || fail "cpack failed: $(cat "$scratch/cpack.log")"
deb=$(find "$scratch/package" -maxdepth 1 -name 'vesk3_*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack wrote no vesk3_*.deb: $(cat "$scratch/cpack.log")"
note "built $(basename "$deb")"

note "cpack run from the source folder writes into the build tree"
rm -rf "$build_dir/packages"
(cd "$source_dir" && "$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -C "$config") >"$scratch/cpack-here.log" 2>&1 ||
  fail "cpack from the source folder failed: $(cat "$scratch/cpack-here.log")"
[ -n "$(find "$build_dir/packages" -maxdepth 1 -name 'vesk3_*.deb')" ] ||
  fail "cpack wrote no vesk3_*.deb into $build_dir/packages: $(cat "$scratch/cpack-here.log")"

if ! command -v dpkg >/dev/null 2>&1; then
  note "SKIP: no dpkg here to look into or install the package"
  exit "$skip"
fi

field() {
  dpkg-deb --field "$deb" "$1"
}
[ "$(field Package)" = vesk3 ] || fail "package name is '$(field Package)'"
[ "$(field Section)" = misc ] || fail "section is '$(field Section)'"
[ "$(field Maintainer)" = "vesk3 developers <vesk3@example.org>" ] || fail "maintainer is '$(field Maintainer)'"
[ -n "$(field Version)" ] || fail "the package has no version"
field Depends | grep -q 'libc6' || fail "Depends does not name libc6: '$(field Depends)'"
# Each dependency with the least version the program needs (dpkg-shlibdeps's
# work), so that the package does not install where the program cannot start.
unversioned=$(field Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ *$//' | grep -v '^[a-z0-9.+-]* (>= [^)]*)$' || true)
[ -z "$unversioned" ] || fail "Depends names a package without its version: '$(field Depends)'"
contents=$(dpkg-deb --contents "$deb")
echo "$contents" | grep -q ' \./usr/bin/vesk3$' || fail "the package holds no /usr/bin/vesk3"
echo "$contents" | grep -q ' \./usr/share/man/man1/vesk3\.1\.gz$' || fail "the package holds no compressed manual page"
echo "$contents" | grep -q ' \./usr/share/doc/vesk3/copyright$' || fail "the package holds no copyright file"
echo "$contents" | grep -q ' \./usr/share/lintian/overrides/vesk3$' || fail "the package holds no lintian override"

note "the changelog's last entry is this version; the licence is MIT (Expat)"
dpkg-deb --extract "$deb" "$scratch/unpacked"
grep -q '^License: Expat$' "$scratch/unpacked/usr/share/doc/vesk3/copyright" ||
  fail "the copyright file names no Expat licence"
entry=$(gzip -dc "$scratch/unpacked/usr/share/doc/vesk3/changelog.Debian.gz" | head -n 1)
case "$entry" in
  "vesk3 ($(field Version)) "*) ;;
  *) fail "the changelog starts '$entry', not with version $(field Version)" ;;
esac

note "lintian"
command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (apt-get install lintian)"
# Errors and warnings fail; the informational tags are left to the maintainer.
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 || fail "lintian: $(grep -v 'root privileges' "$scratch/lintian.log")"
if grep -Eq '^[EW]: ' "$scratch/lintian.log"; then
  fail "lintian: $(grep -E '^[EW]: ' "$scratch/lintian.log")"
fi

note "the source archive holds exactly the files git tracks and builds the program alone"
"$cpack" --config "$build_dir/CPackSourceConfig.cmake" -B "$scratch/source" >"$scratch/cpack-source.log" 2>&1 ||
  fail "cpack of the sources failed: $(cat "$scratch/cpack-source.log")"
archive=$(find "$scratch/source" -maxdepth 1 -name 'vesk3-*.tar.gz' | head -n 1)
[ -n "$archive" ] || fail "no vesk3-*.tar.gz: $(cat "$scratch/cpack-source.log")"
top=$(basename "$archive" .tar.gz)
tar -tzf "$archive" | sed "s|^$top/||" | sort >"$scratch/archived"
git -C "$source_dir" -c core.quotePath=false ls-files | sort >"$scratch/tracked" || fail "git cannot list the sources"
grep -v '/$' "$scratch/archived" | comm -3 - "$scratch/tracked" >"$scratch/archive-differs"
[ ! -s "$scratch/archive-differs" ] || fail "the archive differs from git ls-files: $(head -n 20 "$scratch/archive-differs")"
tar -xzf "$archive" -C "$scratch/source"
"$cmake" -S "$scratch/source/$top" -B "$scratch/source/b" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$scratch/source-build.log" 2>&1 &&
  "$cmake" --build "$scratch/source/b" --target vesk3 >>"$scratch/source-build.log" 2>&1 ||
  fail "the archived sources do not build: $(tail -n 20 "$scratch/source-build.log")"
grep -q 'left out the tests (no GoogleTest) and the benchmarks (no Google Benchmark)' "$scratch/source-build.log" ||
  fail "configuring without GoogleTest and Google Benchmark did not say so: $(head -n 30 "$scratch/source-build.log")"
[ "$("$scratch/source/b/vesk3" --version)" = "vesk3 $(field Version | sed 's/-[^-]*$//')" ] ||
  fail "the archived sources' vesk3 --version says '$("$scratch/source/b/vesk3" --version)'"

[ "$(source_status)" = "$status_before" ] ||
  fail "packaging changed the source folder: $(source_status)"

if [ "$(id -u)" -ne 0 ]; then
  note "SKIP: installing the package system-wide needs root; run the tests as root to pass this test whole"
  exit "$skip"
fi
# Someone's own installation is theirs: neither replace nor remove it.
if dpkg-query -W -f '${Status}' vesk3 2>/dev/null | grep -q ' installed$'; then
  note "SKIP: a vesk3 package is already installed here"
  exit "$skip"
fi
if [ -e "$installed_bin" ]; then
  note "SKIP: $installed_bin exists already"
  exit "$skip"
fi

note "dpkg -i"
we_installed=yes
DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" </dev/null >"$scratch/dpkg-install.log" 2>&1 ||
  fail "dpkg -i failed: $(cat "$scratch/dpkg-install.log")"
[ -x "$installed_bin" ] || fail "dpkg -i left no $installed_bin"
check_title_output "$installed_bin" "$scratch/installed.out"

if man_page=$(man_page_in "$installed_man_dir"); then
  if command -v man >/dev/null 2>&1; then
    # Only the system's own manual pages, whatever the caller's MANPATH holds.
    found=$(MANPATH=/usr/share/man man -w 1 vesk3 2>/dev/null) || fail "man -w does not find vesk3"
    [ "$found" = "$man_page" ] || fail "man -w finds '$found', not $man_page"
  fi
elif dpkg_excludes_man_pages; then
  note "dpkg is set to leave manual pages out; not looking for one"
else
  fail "dpkg -i left no manual page in $installed_man_dir"
fi

note "dpkg -r"
DEBIAN_FRONTEND=noninteractive dpkg -r vesk3 </dev/null >"$scratch/dpkg-remove.log" 2>&1 ||
  fail "dpkg -r failed: $(cat "$scratch/dpkg-remove.log")"
we_installed=no
[ ! -e "$installed_bin" ] || fail "dpkg -r left $installed_bin"
! man_page_in "$installed_man_dir" >/dev/null || fail "dpkg -r left the manual page"
if dpkg-query -W -f '${Status}' vesk3 2>/dev/null | grep -q ' installed$'; then
  fail "dpkg still lists vesk3 as installed"
fi
note "passed"
