#!/usr/bin/env bash
# Installs the programs with their bash completion into a temporary prefix, loads the installed
# completion in bash and checks what it offers for cardtool, cardtool-sim, tunecast-host and
# saa713x-list: options, operation words and their values, and plug-in files from the folders
# the host searches.
# Arguments: BUILD_DIR BINDIR LIBDIR DATADIR (the last three relative to the prefix).
set -euo pipefail
export LC_ALL=C

build="$1" bindir="$2" datadir="$4" # $3, LIBDIR, is not needed here
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail()
{
	echo "completion test: $*" >&2
	exit 1
}

prefix="$work/prefix"
for component in runtime simulated; do
	cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
export PATH="$prefix/$bindir:$PATH"
completions="$prefix/$datadir/bash-completion/completions"
for command in cardtool cardtool-sim tunecast-host saa713x-list; do
	# shellcheck source=/dev/null
	source "$completions/$command"
done

mkdir "$work/extra" "$work/extra/sub"
touch "$work/extra/Extra.so" "$work/extra/notes.txt"

# Completes LINE with the cursor at its end, as bash does on Tab, and prints the candidates on
# one line, sorted.
complete_line()
{
	local line="$1" function
	COMP_LINE="$line"
	COMP_POINT=${#line}
	read -ra COMP_WORDS <<<"$line"
	if [[ "$line" == *" " ]]; then
		COMP_WORDS+=("")
	fi
	COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
	function="$(complete -p "${COMP_WORDS[0]##*/}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')"
	[[ -n "$function" ]] || fail "no completion for ${COMP_WORDS[0]}"
	COMPREPLY=()
	"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" \
		2>/dev/null
	printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

# LINE | ADDON PATH | expected candidates
cases="cardtool |\
|--help --info --off --on --radio --RC --reset --tv -h -i -o -O -r -R -t -X
cardtool --r||--radio --reset
cardtool-sim -r ||
cardtool-sim -i --||
tunecast-host --||--help --settle --version
tunecast-host --settle ||
tunecast-host --settle 20 Corv||Corvane2k-sim.so Corvane2k.so
tunecast-host --settle 20 Corvane2k-sim.so seek-||seek-down seek-up
tunecast-host Corvane2k-sim.so sc||scan scan=
tunecast-host Corv||Corvane2k-sim.so Corvane2k.so
$prefix/$bindir/tunecast-host Corvane2k||Corvane2k-sim.so Corvane2k.so
tunecast-host Ex|$work/extra:relative|Extra.so
tunecast-host $work/extra/|$work/extra|$work/extra/Extra.so $work/extra/sub
tunecast-host Corvane2k-sim.so set-||set-frequency= set-volume=
tunecast-host Corvane2k-sim.so is-||is-muted is-opened
tunecast-host Corvane2k-sim.so mute=||0 1
tunecast-host Corvane2k-sim.so open mute=1 sig||signal
saa713x-list ||--help --machine-readable --quiet --version -h -m -q
saa713x-list -q --||--help --machine-readable --quiet --version"

failures=0
while IFS='|' read -r line addon_path expected; do
	expected="$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort | paste -sd ' ')"
	actual="$(TUNECAST_ADDON_PATH="$addon_path" complete_line "$line")"
	if [[ "$actual" != "$expected" ]]; then
		echo "completion test: '$line' offers '$actual' instead of '$expected'" >&2
		failures=$((failures + 1))
	fi
done <<<"$cases"
((failures == 0)) || exit 1
echo "completion test: the installed completion offers what each command takes"
