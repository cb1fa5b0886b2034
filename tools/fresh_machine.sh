#!/usr/bin/env bash
# Tries a commit as a newcomer would, on a fresh minimal Debian 12: makes the
# root with debootstrap (minbase), then runs in it the command lines the
# documents give, in order and as written, each section's packages only when
# its section comes:
# - the README's set-up, with two substitutions: the `git clone URL` line
#   clones the commit under test from a copy of the repository, and the line
#   that runs the title runs in an 80x25 pane of tmux on this machine, where
#   the title must be drawn and a key must end it;
# - then, as checks: an install into root's ~/.local, found with that on the
#   PATH, and the uninstall target, which must leave the home as it was;
# - doc/releasing.md's Debian package, doc/development.md's fast loop, and
#   doc/releasing.md's static program and Windows program;
# - as checks again: a new user's install into ~/.local, which a new login
#   finds on its PATH and man finds the page of, and its uninstall;
# - doc/development.md's full suite, then that git sees nothing new in the
#   clone after the tests and the source archive, that the archive lists
#   exactly `git ls-files`, and `bash .ci/run` in a second fresh clone.
# Before a section's package line, the section's preset must stop when
# configured, naming Debian packages to install that the line installs.
#
# Each command, its exit status and its time go to the log; each command's
# output goes to a file of its own beside it.
#
# usage: tools/fresh_machine.sh [REPOSITORY [COMMIT]]
#   REPOSITORY  a git repository, bare or a work tree (default: this one)
#   COMMIT      what to test (default: HEAD of REPOSITORY)
# Environment: VESK3_FRESH_DIR (default: a new folder in /var/tmp) holds the
# root, the log and the outputs; VESK3_FRESH_KEEP=1 keeps the root;
# VESK3_FRESH_QUICK=1 stops before the full suite.
# Needs root, debootstrap (installed when missing), tmux and git.

set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
repository=$(cd "${1:-$here}" && pwd)
commit=$(git -C "$repository" rev-parse --verify "${2:-HEAD}^{commit}")
work=${VESK3_FRESH_DIR:-$(mktemp -d /var/tmp/vesk3-fresh.XXXXXX)}
mkdir -p "$work"
root=$work/root
log=$work/fresh-machine.log
tmux_socket=vesk3-fresh-$$
mounted=()
step=0

say() {
  echo "$*" | tee -a "$log"
}

die() {
  say "STOPPED: $*"
  exit 1
}

# Every process whose root is the fresh root, found by its root link.
processes_in_root() {
  local link
  for link in /proc/[0-9]*/root; do
    [ "$(readlink "$link" 2>/dev/null)" = "$root" ] && basename "$(dirname "$link")"
  done
  return 0
}

cleanup() {
  local status=$? pid index
  trap - EXIT INT TERM HUP
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  for pid in $(processes_in_root); do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 1
  for pid in $(processes_in_root); do kill -KILL "$pid" 2>/dev/null || true; done
  for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
    umount "${mounted[index]}" 2>/dev/null || umount -l "${mounted[index]}" ||
      echo "could not unmount ${mounted[index]}" >&2
  done
  if [ "${VESK3_FRESH_KEEP:-0}" != 1 ] && [ -d "$root" ]; then
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
      echo "mounts are left under $root: not removing it" >&2
    else
      rm -rf "$root"
    fi
  fi
  echo "log: $log" >&2
  exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mount_in_root() {  # mount_in_root TARGET MOUNT-ARGUMENTS...
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

# The Debian mirror this machine's apt uses for bookworm's main archive,
# from its one-line and its deb822 sources.
host_mirror() {
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" && / bookworm / && / main( |$)/ { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }'
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'function stanza_end() { if (uri != "" && suites ~ / bookworm( |$)/ && components ~ / main( |$)/) print uri
                                 uri = suites = components = "" }
         /^[ \t]*$/ { stanza_end(); next }
         $1 == "URIs:" { uri = $2 }
         $1 == "Suites:" { suites = " " substr($0, index($0, ":") + 1) " " }
         $1 == "Components:" { components = " " substr($0, index($0, ":") + 1) " " }
         END { stanza_end() }' "$file"
  done
}

# Runs a command, logs its status and time, keeps its output in a file.
timed() {  # timed LABEL COMMAND...
  local label=$1 started status output
  shift
  step=$((step + 1))
  output=$work/$(printf '%02d' "$step").out
  started=$(date +%s%N)
  status=0
  "$@" >"$output" 2>&1 </dev/null || status=$?
  tenths=$((($(date +%s%N) - started) / 100000000))
  say "$(printf '%3d  status %-3s %6d.%d s  %s' "$step" "$status" $((tenths / 10)) $((tenths % 10)) "$label")"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$output" | sed 's/^/     | /' | tee -a "$log"
  fi
  return "$status"
}

# A shell in the root, as a newcomer's login would be, that remembers its
# working folder from one command to the next.
login_environment=(env -i HOME=/root LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
write_runner() {
  cat >"$root/root/.fresh-run" <<'EOF'
cd "$(cat /root/.fresh-cwd)" || exit 1
. /root/.fresh-command
status=$?
pwd >/root/.fresh-cwd
exit $status
EOF
}
in_root() {  # in_root COMMAND-LINE
  printf '%s\n' "$1" >"$root/root/.fresh-command"
  "${login_environment[@]}" TERM=xterm-256color chroot "$root" /bin/bash /root/.fresh-run
}

# The title's command, in an 80x25 tmux pane: the title must be drawn, then
# a key must end the program with status 0.
title_in_pane() {  # title_in_pane COMMAND-LINE
  local waited=0 screen
  rm -f "$root/root/.fresh-status"
  printf '%s\n' "$1" >"$root/root/.fresh-command"
  tmux -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 \
    "${login_environment[*]} TERM=tmux-256color chroot $root /bin/bash -c \
     '/bin/bash /root/.fresh-run; echo \$? >/root/.fresh-status.new; mv /root/.fresh-status.new /root/.fresh-status; sleep 3600'"
  # The build comes first; the credit line's last row is drawn last.
  until tmux -L "$tmux_socket" capture-pane -p | grep -qF '┴──┘ └──┘ ▀'; do
    [ ! -e "$root/root/.fresh-status" ] || { tmux -L "$tmux_socket" capture-pane -p -S -50; echo "ended before the title was drawn"; return 1; }
    ((waited++ < 1800)) || { echo "no title after 15 minutes"; return 1; }
    sleep 0.5
  done
  echo "the title is drawn:"
  tmux -L "$tmux_socket" capture-pane -p
  tmux -L "$tmux_socket" send-keys q
  waited=0
  until [ -e "$root/root/.fresh-status" ]; do
    ((waited++ < 100)) || { echo "the key did not end the program"; return 1; }
    sleep 0.1
  done
  echo "after the key (exit status $(cat "$root/root/.fresh-status")):"
  tmux -L "$tmux_socket" capture-pane -p
  tmux -L "$tmux_socket" kill-server
  return "$(cat "$root/root/.fresh-status")"
}

# A section of a document: its indented command lines, in order.
document_commands() {  # document_commands FILE HEADING
  git -C "$repository" show "$commit:$1" |
    awk -v heading="## $2" '/^## / { inside = ($0 == heading) } inside && /^    [^ ]/ { sub(/^    /, ""); print }'
}

# The packages an install line names that the root does not have.
missing_packages() {  # missing_packages INSTALL-LINE
  local package
  for package in ${1##*--no-install-recommends }; do
    chroot "$root" dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q ' installed$' || echo "$package"
  done
}

# The root's size in MB, without the downloaded packages apt keeps.
disk_used() {
  du -sxm --exclude=var/cache/apt/archives "$root" | cut -f1
}

# Every test passed, none skipped or left out.
all_tests_passed() {  # all_tests_passed OUTPUT-FILE
  grep -q '^100% tests passed, 0 tests failed out of [1-9]' "$1" &&
    ! grep -q 'The following tests did not run' "$1"
}

[ "$(id -u)" -eq 0 ] || die "run as root: it makes a root file system and mounts into it"
command -v tmux >/dev/null || die "tmux is needed on this machine for the title's pane"
: >"$log"
say "fresh minimal Debian 12 for $(git -C "$repository" log -1 --format='%h %<(60,trunc)%s' "$commit")"
say "in $work, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
say "  #  status       time  command"

mirror=$(host_mirror | head -n 1)
[ -n "$mirror" ] || die "no bookworm mirror in this machine's apt sources"
if ! command -v debootstrap >/dev/null; then
  timed "(this machine) apt-get install debootstrap" \
    sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap'
fi
timed "(this machine) debootstrap --variant=minbase bookworm" \
  debootstrap --variant=minbase bookworm "$root" "$mirror" || die "debootstrap failed"

# The certificate authorities this machine trusts beyond the public ones (a
# network that inspects its encrypted traffic has one of its own) are the
# network's, not the project's: the root gets them too, for Node.js, whose
# npm fetches the cross compiler over TLS.
host_authorities=$(find /usr/local/share/ca-certificates -name '*.crt' 2>/dev/null | sort)
if [[ -n $host_authorities ]]; then
  # shellcheck disable=SC2086
  cat $host_authorities >"$root/etc/host-authorities.pem"
  login_environment+=(NODE_EXTRA_CA_CERTS=/etc/host-authorities.pem)
fi

# What a running system has: processes, devices, pseudo-terminals, a /tmp;
# and no services started by the packages, as a chroot has no init.
mount_in_root /proc -t proc proc
mount_in_root /sys -t sysfs sysfs
mount_in_root /dev -t tmpfs -o mode=755,nosuid tmpfs
for device in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
  IFS=: read -r name major minor <<<"$device"
  mknod -m 666 "$root/dev/$name" c "$major" "$minor"
done
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount_in_root /dev/pts -t devpts -o newinstance,ptmxmode=0666,mode=620,gid=5 devpts
ln -s pts/ptmx "$root/dev/ptmx"
mount_in_root /dev/shm -t tmpfs -o mode=1777,nosuid,nodev tmpfs
mount_in_root /tmp -t tmpfs -o mode=1777,nosuid tmpfs
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
echo /root >"$root/root/.fresh-cwd"
write_runner

# The commit under test, as the branch a clone checks out.
source_copy=/srv/vesk3.git
git clone -q --bare --no-local "$repository" "$root$source_copy"
git -C "$root$source_copy" update-ref refs/heads/under-test "$commit"
git -C "$root$source_copy" symbolic-ref HEAD refs/heads/under-test

output_of_step() {
  echo "$work/$(printf '%02d' "$step").out"
}

packages_before=$(chroot "$root" dpkg-query -W -f '.\n' | wc -l)
disk_before=$(disk_used)
say_cost() {
  say "     | $(($(chroot "$root" dpkg-query -W -f '.\n' | wc -l) - packages_before)) packages more than minbase," \
      "$(($(disk_used) - disk_before)) MB more on disk," \
      "$(grep -o 'Need to get [^ ]* [kMG]*B' "$(output_of_step)" | sed 's/Need to get //') downloaded"
}

# Before an install line, the preset its section runs must stop when
# configured and name packages to install, every one of them on the line.
stops_naming() {  # stops_naming PRESET INSTALL-LINE
  local preset=$1 line=$2 output named package
  output=$(in_root "cmake --preset $preset -B /tmp/stop-$preset 2>&1; rm -rf /tmp/stop-$preset")
  echo "$output"
  named=$(sed -n 's/^ *apt-get install --no-install-recommends //p' <<<"$output" | tr ' ' '\n' | sort -u)
  [ -n "$named" ] || { echo "the $preset preset did not stop naming packages to install"; return 1; }
  for package in $named; do
    [[ " ${line##*--no-install-recommends } " == *" $package "* ]] ||
      { echo "the $preset preset names $package, which the section's line does not install"; return 1; }
  done
  echo "named:" $named
}

# Runs a section's command lines; WORKFLOW is the preset it is about.
run_section() {  # run_section FILE HEADING WORKFLOW
  local file=$1 heading=$2 workflow=$3 command missing
  local -a commands
  mapfile -t commands < <(document_commands "$file" "$heading")
  ((${#commands[@]})) || die "$file has no command lines under '## $heading'"
  for command in "${commands[@]}"; do
    case "$command" in
      "git clone URL "*)
        timed "$command  (URL: $source_copy at ${commit:0:12})" in_root "git clone $source_copy ${command#git clone URL }" ||
          die "the sources cannot be had" ;;
      *"apt-get install"*)
        missing=$(missing_packages "$command" | paste -sd ' ')
        if [[ -n $workflow && -n $missing ]]; then
          timed "(check) cmake --preset $workflow, before $missing: stops, naming what to install" \
            stops_naming "$workflow" "$command" || die "the $workflow preset did not stop naming what is missing"
          tail -n 1 "$(output_of_step)" | sed 's/^/     | /' | tee -a "$log"
        fi
        timed "$command" in_root "$command" || die "a package line failed"
        say_cost ;;
      *"./build/vesk3"*)
        timed "$command  (in an 80x25 tmux pane; the title drawn, a key ends it)" title_in_pane "$command" ||
          die "the title did not run" ;;
      "cmake --workflow --preset test")
        # The README names the full suite with the program's set-up; its packages come
        # with doc/development.md's section, which runs it last.
        if [[ $file == README.md ]]; then
          say "     | $command: run with doc/development.md's full suite, after its packages"
          continue
        fi
        timed "$command" in_root "$command" || die "the tests failed"
        all_tests_passed "$(output_of_step)" || die "not every test ran and passed"
        say "     | $(grep -E '^[0-9]+% tests passed' "$(output_of_step)")" ;;
      "cmake --workflow --preset quick")
        timed "$command" in_root "$command" || die "the tests failed"
        all_tests_passed "$(output_of_step)" || die "not every test ran and passed"
        say "     | $(grep -E '^[0-9]+% tests passed' "$(output_of_step)")" ;;
      *)
        timed "$command" in_root "$command" || die "a command of $file failed" ;;
    esac
  done
}

run_section README.md Set-up ""

# The README's build, installed for root: root's ~/.local/bin is on no PATH
# until its ~/.profile says so.
timed "(check) cmake --install build --strip --prefix ~/.local; on the PATH with ~/.local/bin; uninstall leaves ~ as it was" in_root \
  'find ~ -path "$PWD" -prune -o -print | sort >/tmp/home-before &&
   cmake --install build --strip --prefix ~/.local &&
   test "$(PATH=$HOME/.local/bin:$PATH command -v vesk3)" = "$HOME/.local/bin/vesk3" &&
   PATH=$HOME/.local/bin:$PATH vesk3 --version &&
   cmake --build build --target uninstall && find ~ -path "$PWD" -prune -o -print | sort >/tmp/home-after &&
   diff /tmp/home-before /tmp/home-after' || die "the install into ~/.local"

run_section doc/releasing.md "The Debian package" release
timed "(check) the package's dependencies carry versions; git status empty" in_root \
  'depends=$(dpkg-deb --field build-release/packages/vesk3_*.deb Depends) && echo "Depends: $depends" &&
   ! echo "$depends" | tr ",|" "\n\n" | sed "s/^ *//; s/ *$//" | grep -v "^[a-z0-9.+-]* (>= [^)]*)$" &&
   test -z "$(git status --porcelain --untracked-files=all)"' || die "the Debian package"
tail -n 1 "$(output_of_step)" | sed 's/^/     | /' | tee -a "$log"
run_section doc/development.md "The fast loop" quick
run_section doc/releasing.md "The static Linux program" static
timed "(check) the static program's archive" in_root 'tar tzf build-static/vesk3-*-linux-x86_64-static.tar.gz' ||
  die "no static program's archive"
run_section doc/releasing.md "The Windows program" windows
timed "(check) the Windows program's ZIP" in_root 'ls -l build-windows/packages/vesk3-*-windows-x86_64.zip' ||
  die "no Windows ZIP"

# A new user's login puts ~/.local/bin on the PATH when it is there, and
# man-db finds ~/.local/share/man from it. The clone is made for the user,
# as git will not read a repository of another user's.
if [ -z "$(missing_packages 'apt-get install --no-install-recommends man-db')" ]; then
  man_db=""
else
  timed "(for the next check) apt-get install man-db" in_root \
    'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends man-db' || die "no man-db"
  man_db=" (man-db installed for it)"
fi
timed "(check) a new user: cmake --install build --strip --prefix ~/.local; a new login finds vesk3 and man its page; uninstall$man_db" in_root \
  "useradd -m newcomer && su - newcomer -c 'find ~ | sort >/tmp/newcomer-before' &&
   git clone -q $source_copy ~newcomer/vesk3 && chown -R newcomer: ~newcomer/vesk3 &&
   su - newcomer -c 'cd vesk3 && cmake -B build -G Ninja >/dev/null && cmake --build build --target vesk3 >/dev/null &&
     cmake --install build --strip --prefix ~/.local' &&
   test \"\$(su - newcomer -c 'command -v vesk3')\" = /home/newcomer/.local/bin/vesk3 &&
   test \"\$(su - newcomer -c 'man -w vesk3')\" = /home/newcomer/.local/share/man/man1/vesk3.1.gz &&
   su - newcomer -c 'cd vesk3 && cmake --build build --target uninstall && rm -rf ~/vesk3 && find ~ | sort >/tmp/newcomer-after' &&
   diff /tmp/newcomer-before /tmp/newcomer-after" || die "a new user's install"

if [ "${VESK3_FRESH_QUICK:-0}" = 1 ]; then
  say "     | build folders: $(in_root 'du -sm build build-* | tr "\t\n" "  "')"
  say "     | the root: $(disk_used) MB, $(chroot "$root" dpkg-query -W -f '.\n' | wc -l) packages"
  say "passed (up to the full suite)"
  exit 0
fi

run_section doc/development.md "The full suite" test
timed "(check) git status --porcelain is empty after the tests" \
  in_root 'test -z "$(git status --porcelain --untracked-files=all)" || { git status --short; false; }' ||
  die "the tests left files in the clone"
timed "(check) package_source: tar tzf lists exactly git ls-files, git status empty" in_root \
  'cmake --build build --target package_source && tar tzf build/packages/vesk3-*.tar.gz | grep -v "/$" |
   sed "s|^vesk3-[^/]*/||" | sort >/tmp/archived && git ls-files | sort >/tmp/tracked &&
   diff /tmp/tracked /tmp/archived && echo "$(wc -l </tmp/archived) files, the same" &&
   test -z "$(git status --porcelain --untracked-files=all)"' || die "the source archive"
tail -n 1 "$(output_of_step)" | sed 's/^/     | /' | tee -a "$log"
say "     | build folders: $(in_root 'du -sm build build-* | tr "\t\n" "  "'), caches: $(in_root 'du -sm ~/.cache/* | tr "\t\n" "  "')"

echo /root >"$root/root/.fresh-cwd"
timed "(CI) git clone $source_copy ci && cd ci && CI=true bash .ci/run" \
  in_root "git clone -q $source_copy ci && cd ci && CI=true bash .ci/run" || die ".ci/run failed"
all_tests_passed "$(output_of_step)" || die "not every test of .ci/run ran and passed"
say "     | $(grep -E '^[0-9]+% tests passed' "$(output_of_step)")"
say "     | the root: $(disk_used) MB, $(chroot "$root" dpkg-query -W -f '.\n' | wc -l) packages"
say "passed"
