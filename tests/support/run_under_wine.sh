#!/bin/sh
# Runs a Windows test program under Wine: run_under_wine.sh SECONDS WINE PROGRAM ARGUMENTS...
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
output=$(mktemp) && errors=$(mktemp) || exit 1
trap 'rm -f "$output" "$errors"' EXIT
timeout -k 10 "$limit" "$wine" "$@" >"$output" 2>"$errors" </dev/null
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
  [ -s "$output" ] || [ -s "$errors" ] || echo "run_under_wine.sh: and printed nothing (WINEPREFIX=${WINEPREFIX:-~/.wine})" >&2
fi
exit $status
