#!/bin/sh
# The release archive of the static program: one folder named for the
# version, holding the program as built, the README, the manual page and the
# licence where the sources have one, and the program in it runs.
#
# usage: check_release_archive.sh ARCHIVE VESK3_STATIC SOURCE_DIR VERSION
set -eu

archive=$1
program=$2
source_dir=$3
version=$4
top=vesk3-$version-linux-x86_64-static

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -f "$archive" ] || fail "no archive $archive"

want="$top/README.md
$top/vesk3
$top/vesk3.1"
if [ -f "$source_dir/LICENSE" ]; then
  want="$top/LICENSE
$want"
fi
got=$(tar -tzf "$archive" | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "the archive holds
$got
want
$want"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tar -xzf "$archive" -C "$scratch"
cmp "$scratch/$top/vesk3" "$program" || fail "the archived program is not the one built"
for document in README.md doc/vesk3.1 LICENSE; do
  [ -f "$source_dir/$document" ] || continue
  cmp "$scratch/$top/${document##*/}" "$source_dir/$document" || fail "$document differs from the sources'"
done
[ -x "$scratch/$top/vesk3" ] || fail "the archived program is not executable"
said=$("$scratch/$top/vesk3" --version </dev/null)
[ "$said" = "vesk3 $version" ] || fail "the archived program says '$said' to --version"
echo "-- ok"
