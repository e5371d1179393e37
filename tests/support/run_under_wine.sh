#!/bin/sh
# Runs a Windows test program under Wine: run_under_wine.sh WINE PROGRAM ARGUMENTS...
# The list of cases comes through the Windows console with CR LF line ends, which
# CTest's test discovery does not take, so its CRs are dropped. A run that fails
# says with what status Wine ended, for failures that say nothing themselves.
wine=$1
shift
case " $* " in
  *" --gtest_list_tests "*)
    listing=$(mktemp) || exit 1
    "$wine" "$@" >"$listing"
    status=$?
    tr -d '\r' <"$listing"
    rm -f "$listing"
    exit $status ;;
esac
"$wine" "$@"
status=$?
if [ $status -ne 0 ]; then
  echo "run_under_wine.sh: $wine $1 ended with status $status" >&2
fi
exit $status
