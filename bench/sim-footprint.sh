#!/usr/bin/env bash
# What a program on the simulated card costs as it runs on, and what the largest card
# description costs to check: the peak resident size of tunecast-host with the simulated
# plug-in after 1,000 and 100,000 `signal` operations (each one an I2C read of the tuner), next
# to 100,000 `version` operations that never reach the card (the host's own command line), and
# the time cardtool-sim takes to read, check and use a description of 1 MiB with 36,000 pci lines.
# Run from the top of the tree after building the default preset: bench/sim-footprint.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
host="$build/tunecast-host"
plugin="$build/Corvane2k-sim.so"
tool="$build/cardtool-sim"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The peak resident size in kB of the host running COUNT operations OPERATION.
peak() {
	local operation="$1" count="$2"
	yes "$operation" | head -n "$count" >"$work/operations"
	mapfile -t operations <"$work/operations"
	/usr/bin/time -f "%M" -o "$work/peak" "$host" "$plugin" open "${operations[@]}" close \
		>/dev/null 2>&1
	cat "$work/peak"
}

echo "tunecast-host $plugin, peak resident size:"
for run in "signal 1000" "signal 100000" "version 100000"; do
	set -- $run
	printf '  %7d %-8s %6d kB\n' "$2" "$1" "$(peak "$1" "$2")"
done

card="$work/card.txt"
for ((i = 0; i < 36000; i++)); do
	printf 'pci 10de:0001 at %02X:%02X.%X\n' $((i >> 8 & 255)) $((i >> 3 & 31)) $((i & 7))
done >"$card"
printf 'pci 1131:7134 at FF:1F.7\n' >>"$card"
start=$(date +%s%N)
SAA713X_SIM_CARD="$card" "$tool" --info >/dev/null 2>&1 || true
end=$(date +%s%N)
printf 'cardtool-sim --info on %d pci lines (%d bytes): %d ms\n' "$(wc -l <"$card")" \
	"$(wc -c <"$card")" $(((end - start) / 1000000))
