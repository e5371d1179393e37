#!/bin/sh
# Runs a Windows test program under Wine: run_under_wine.sh SECONDS WINE PROGRAM ARGUMENTS...
#
# Wine runs with address-space randomization off (setarch -R, which the
# programs a test starts inherit). Debian's wine64 has no preloader to reserve
# the fixed addresses Windows programs need, so now and then the randomly
# placed heap of the loader (a program at 0x7d000000) lies on the page of the
# shared user data at 0x7ffe0000, and Wine gives up before the program starts
# ("failed to map the shared user data", which WINEDEBUG=-all hides): about
# one start in several thousand.
#
# The program's output goes to files first and is passed on once it has ended:
# a Wine service that the program starts (services.exe, winedevice.exe, ...)
# inherits the program's descriptors and lives on, and would hold ctest's pipe
# open until it ends. The list of cases comes with the Windows console's CR LF,
# which CTest's discovery does not take, so its CRs are dropped. Wine's own
# errors are let through, and a run that fails says with what status Wine ended
# and what it left behind, so that no failure goes by without a word.
limit=$1
wine=$2
shift 2
WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}err+all"
export WINEDEBUG
prefix=${WINEPREFIX:-$HOME/.wine}
if setarch -R true 2>/dev/null; then
  fixed_layout="setarch -R"
else
  fixed_layout=""
fi

# A new prefix is made once, by one runner, while the others wait: Wine started
# on a new prefix several times at once makes a server folder for each start
# and leaves some of them pointing at one that is gone ("chdir to ... No such
# file or directory").
if [ ! -e "$prefix/.update-timestamp" ]; then
  (
    flock 9
    if [ ! -e "$prefix/.update-timestamp" ]; then
      mkdir -p "$prefix" && $fixed_layout "$wine" wineboot </dev/null >/dev/null 2>&1
    fi
  ) 9>"${TMPDIR:-/tmp}/clipbundle-wine-$(id -u).lock"
fi
output=$(mktemp) && errors=$(mktemp) || exit 1
trap 'rm -f "$output" "$errors"' EXIT
timeout -k 10 "$limit" $fixed_layout "$wine" "$@" >"$output" 2>"$errors" </dev/null
status=$?
case " $* " in
  *" --gtest_list_tests "*) tr -d '\r' <"$output" ;;
  *) cat "$output" ;;
esac
cat "$errors" >&2
if [ $status -ne 0 ]; then
  if [ $status -eq 124 ]; then
    echo "run_under_wine.sh: $1 did not end within $limit seconds and was stopped" >&2
  else
    echo "run_under_wine.sh: wine $1 ended with status $status" >&2
  fi
  if [ ! -s "$output" ] && [ ! -s "$errors" ]; then
    # What Wine stood on: its prefix, and the folder of the prefix's server
    # (Debian's Wine names a folder of its own in the prefix's "wineserver" file).
    server="${TMPDIR:-/tmp}/$(cat "$prefix/wineserver" 2>/dev/null)/server-$(stat -c %D "$prefix" 2>/dev/null)-$(printf %x "$(stat -c %i "$prefix" 2>/dev/null || echo 0)")"
    echo "run_under_wine.sh: and printed nothing; prefix $prefix: $(ls "$prefix" 2>&1 | tr '\n' ' ')" >&2
    echo "run_under_wine.sh: its server folder $server: $(ls -l "$server" 2>&1 | tr '\n' ' ')" >&2
  fi
fi
exit $status
