#!/usr/bin/env bash
# skip-reasons.sh on a ctest log of three tests: one skipped by GTEST_SKIP(), one passed, and a
# script skipped by its line.
set -euo pipefail

folder="$(cd "$(dirname "$0")" && pwd)"
expected="The skipped tests, and why:
	1 - Mount/ListProgramTest.RunsOnATree: cannot mount a tree over /sys/bus/pci/devices here
	3 - Install.PackagesHoldTheirComponents: package test: no dpkg-deb, skipped"
actual="$("$folder/../skip-reasons.sh" "$folder/fixture")"
[[ "$actual" == "$expected" ]] || {
	echo "skip-reasons.sh printed:"$'\n'"$actual"$'\n'"instead of:"$'\n'"$expected" >&2
	exit 1
}
