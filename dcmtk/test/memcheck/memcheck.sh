#!/usr/bin/env bash
# Runs each given dcmtk JavaScript suite in a single Node process under valgrind
# and fails on any invalid access, use of uninitialised memory or definite leak
# whose stack passes through the add-on, the toolkit or a codec library. Node's
# own reports (its garbage collector scans stacks it never initialised) are not ours.
#   memcheck.sh <build folder> <suite.js>...
set -uo pipefail
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

status=0
for suite in "$@"; do
  name=$(basename "$suite" .js)
  if ! NATIVE_BUILD_DIR=$build valgrind --leak-check=full --show-leak-kinds=definite \
      --num-callers=40 --suppressions="$here/node.supp" --suppressions="$here/toolkit.supp" --log-file="$logs/$name.%p.log" \
      node --jitless "$suite" >"$logs/$name.out" 2>&1; then
    echo "$name: the suite failed under valgrind"
    cat "$logs/$name.out"
    status=1
  fi
  # valgrind separates its reports with lines holding only the "==pid== " prefix.
  findings=$(awk '
    /^==[0-9]+== $/ { if (problem && ours) print report; report = ""; problem = ours = 0; next }
    /== (Invalid|Conditional jump|Use of uninitialised|Syscall param|Mismatched|Source and destination overlap)/ { problem = 1 }
    /== [0-9,]+ (\([0-9,]+ direct, [0-9,]+ indirect\) )?bytes in [0-9,]+ blocks are definitely lost/ { problem = 1 }
    /(at|by) 0x[0-9A-F]+: .*(dcmtk\.node|libdcm|libofstd|liboflog|libcharls|libopenjp2|\.cpp:|\.cc:)/ { ours = 1 }
    { report = report $0 "\n" }' "$logs/$name".*.log)
  if [ -n "$findings" ]; then
    echo "$name: valgrind reports on our code:"
    echo "$findings"
    status=1
  else
    echo "$name: $(grep -h '^# pass' "$logs/$name.out"), no invalid access, uninitialised use or leak in dcmtk.node, the toolkit or the codec libraries"
  fi
done
exit $status
