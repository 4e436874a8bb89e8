# What scripts/try, scripts/shots and scripts/test share; sourced from the checkout's top, not run.
# shellcheck shell=bash

# Two scripts on one checkout configure and build the one build folder; two CMake runs at once in
# it break each other's generate step. Each holds the folder's lock from before it configures
# until its build ends, waiting its turn when another holds it. $1 names the script, $2 the
# folder, made if it is missing (the lock file lives in it).
build_lock=""
lock_build() {
  mkdir -p -- "$2"
  exec {build_lock}>>"$2/.build-lock"
  if ! flock -n "$build_lock"; then
    echo "$1: waiting for another script to finish building in $2"
    flock "$build_lock"
  fi
}

# The next script may build. The lock is let go of before the file is closed: a program started
# while it was held shares the open file, and would otherwise keep the lock as long as it runs.
unlock_build() {
  flock -u "$build_lock"
  exec {build_lock}>&-
  build_lock=""
}

# Configures build folder $1 as every script configures a new one (no debug information); a
# folder made before keeps its own generator and build type.
configure_build() {
  if [ -f "$1/CMakeCache.txt" ]; then
    cmake -S . -B "$1" >/dev/null
  else
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINDLE_DEBUG_INFO=OFF >/dev/null
  fi
}

# The simulated Mac's folder, `sim`, made in the caller's temporary folder under the name $1, and
# its protected user: the person running this (`me`, `me_uid`), or, run as root, an unprivileged
# "tester", as root is never the protected user; `as_me` runs a command as that user. The
# protected user must reach the folder and what is opened to them below it: a private temporary
# folder (mode 700, as a per-user one is) keeps them out of all below it, so the simulated Mac then
# goes to /tmp, where every user may reach what is opened to them.
# shellcheck disable=SC2034 # the names are the sourcing script's
simulated_mac() {
  sim=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  me=${USER:-$(whoami)}
  me_uid=$(id -u)
  as_me=()
  if [ "$me_uid" = 0 ]; then
    me=tester
    me_uid=65534
    as_me=(setpriv --reuid="$me_uid" --regid="$me_uid" --clear-groups)
    chmod 755 "$sim"
    if ! "${as_me[@]}" test -x "$sim"; then
      rmdir -- "$sim"
      sim=$(mktemp -d "/tmp/$1.XXXXXX")
      chmod 755 "$sim"
    fi
  fi
}

# Ends program $1 (a process id; nothing when it is empty) if it still runs, and waits for it.
stop_program() {
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}

# How a program that failed ended, from the status $1 the shell gives it.
ending() {
  local signal
  if [ "$1" -gt 128 ] && signal=$(kill -l "$1" 2>/dev/null); then
    echo "ended by SIG$signal"
  else
    echo "exit $1"
  fi
}
