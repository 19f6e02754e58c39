#!/bin/sh
# Runs a Windows program under Wine in the build's own prefix:
#   wine-run.sh WINE PREFIX program.exe args...
wine=$1
export WINEPREFIX="$2"
shift 2
. "$(dirname "$0")/wine-env.sh"
exec "$wine" "$@"
