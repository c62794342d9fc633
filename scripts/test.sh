#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (GoogleTest and node --test
# suites, all registered with ctest). Extra arguments go to ctest (e.g. -R echo).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh ${INSTALL_ARGS:-} || exit 1
scripts/build.sh || exit 1
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
status=$?
# The node --test runners' own summaries, one line per suite.
if [ -f Testing/Temporary/LastTest.log ]; then
  echo "node --test summaries:"
  awk '/^[0-9]+\/[0-9]+ Test: /{name=$3}
       /^# (tests|pass|fail) [0-9]+$/{line[name]=line[name] "  " $0}
       END{for (n in line) print "  " n ":" line[n]}' Testing/Temporary/LastTest.log | sort
fi
exit $status
