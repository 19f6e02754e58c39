# Sourced by the scripts that build (sh and bash alike): sets jobs, how many
# compilers and tests run at once. CMAKE_BUILD_PARALLEL_LEVEL, when set, says
# so; otherwise the machine's processors (nproc, or sysctl on macOS), and 4
# where neither answers.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 4)}
case $jobs in
'' | 0 | *[!0-9]*) jobs=4 ;;
esac
