#!/bin/sh
# Runs a Windows unit test binary under Wine (CTest's emulator):
#   wine-test.sh WINE PREFIX program.exe args...
# A test binary always prints something; under load Wine now and then fails
# to start a program at all (status 1, not a byte printed), so such a start
# is tried again, up to twice, before its status stands.
wine=$1
export WINEPREFIX="$2"
shift 2
. "$(dirname "$0")/wine-env.sh"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for try in 1 2 3; do
    status=0
    "$wine" "$@" >"$out" 2>&1 || status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ]; then
        break
    fi
    echo "wine-test.sh: $1 printed nothing and ended with status $status (start $try of 3)" >&2
done
cat "$out"
exit "$status"
