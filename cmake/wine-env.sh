# The environment every Wine run of the build shares, sourced by
# cmake/wine-run.sh (the tests' runner) and scripts/with-wine: no Wine
# debug output mixed into the programs' own, and no offer to install Mono
# or Gecko in a fresh prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
