#!/usr/bin/env bash
# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST in the build folder's CTestCustom.cmake):
# lists the tests of the run that were skipped, each with its reason, under ctest's summary,
# which names them only. The reason is what a GoogleTest test gave GTEST_SKIP(), or else the last
# line a test printed. Prints nothing when no test was skipped.
# Arguments: BUILD_DIR
set -euo pipefail

# ctest writes the run's log under a temporary name and renames it after this has run.
log="$1/Testing/Temporary/LastTest.log"
if [[ -f "$log.tmp" ]]; then
	log+=".tmp"
fi
[[ -f "$log" ]] || exit 0
awk '
	/^[0-9]+\/[0-9]+ Testing: / {
		number = $1
		sub(/\/.*/, "", number)
		name = $0
		sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
		sub(/  # GetParam\(\) = .*/, "", name)
		reason = ""; last = ""; output = 0; given = 0
		next
	}
	/^Output:$/ { output = 1; getline; next }
	/^<end of output>$/ { output = 0; next }
	output && /: Skipped$/ { given = 1; next }
	output && given && /^\[  SKIPPED \]/ { given = 0; next }
	output && given { reason = reason (reason == "" ? "" : " ") $0; next }
	output && NF > 0 { last = $0; next }
	/^Skip regular expression found in output/ {
		skipped[++count] = "\t" number " - " name ": " (reason != "" ? reason : last)
	}
	END {
		if (count == 0)
			exit
		print "The skipped tests, and why:"
		for (i = 1; i <= count; i++)
			print skipped[i]
	}
' "$log"
