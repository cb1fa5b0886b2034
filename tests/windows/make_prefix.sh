#!/bin/sh
# Makes a fresh wine prefix for the wine tests, so that none of them depends
# on ~/.wine or on what an earlier run left: ends the server of an old one,
# removes it, lets wineboot lay it out and waits for the server to finish.
#
# usage: make_prefix.sh PREFIX
set -eu
prefix=$1
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -d "$prefix" ]; then
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
fi
started=$(date +%s.%N)
wineboot -i
wineserver -w
[ -f "$prefix/system.reg" ] || { echo "FAIL: wineboot made no prefix in $prefix" >&2; exit 1; }
awk -v started="$started" -v ended="$(date +%s.%N)" -v prefix="$prefix" \
  'BEGIN { printf "-- %s made in %.1f s\n", prefix, ended - started }'
