#!/bin/sh
# The static program needs nothing from the system it runs on: an x86_64
# executable with no program interpreter and no shared library.
#
# usage: check_static.sh FILE_PROGRAM VESK3_STATIC
set -eu

kind=$("$1" -b "$2")
echo "-- $2: $kind"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
case $kind in
  "ELF 64-bit LSB "*", x86-64,"*) ;;
  *) fail "not an x86_64 executable" ;;
esac
case $kind in
  *", statically linked"*) ;;
  *) fail "not statically linked" ;;
esac
case $kind in
  *interpreter* | *"dynamically linked"*) fail "it names a program interpreter" ;;
esac
echo "-- ok"
