#!/usr/bin/env bash
# ./run's demo, twice: the same output both times, and the build's own database untouched.
#   demo.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2
fail() { echo "FAIL: $*"; exit 1; }
before=$( [ -f "$bin/Corvana.mdb" ] && md5sum < "$bin/Corvana.mdb" || echo none)
first=$("$src/scripts/demo" "$bin")
second=$("$src/scripts/demo" "$bin")
[ "$first" = "$second" ] || fail "the demo printed something else the second time: $(diff <(echo "$first") <(echo "$second"))"
[[ $first == *"Received messages counted:       1294"* ]] || fail "the demo did not count the sample log: $first"
after=$( [ -f "$bin/Corvana.mdb" ] && md5sum < "$bin/Corvana.mdb" || echo none)
[ "$before" = "$after" ] || fail "the demo changed the build's Corvana.mdb"
echo "demo passed: the same output twice, the build's database untouched"
