#!/usr/bin/env bash
# Runs the examples that the README, the documents in docs/ and the manual pages show, and
# compares what each command prints with the output shown under it.
#
# What counts as an example:
# - README.md and docs/*.md: an indented code block (four spaces) whose first line starts
#   with "$ ".
# - A manual page in docs/man: a .nf/.fi block with lines that start with "$ " or "# ".
# In a block, each line starting with the prompt is a command (a line ending in "\" goes on in
# the next), and the lines under it, up to the next command, are its output: the standard
# output and error streams as a terminal shows them. A line "..." stands for any lines.
#
# README commands run in a fresh folder holding the links build/ (the build folder) and
# docs/ (the source tree's); manual-page commands, and README blocks marked as installed, run
# in a fresh folder with the installed programs first on PATH and the installed pkg-config
# module on PKG_CONFIG_PATH, and /usr/local/ in a command or its output stands for the
# temporary prefix they were installed in. Each block runs in one shell, so a later command
# sees what an earlier one made.
#
# To keep this green when you add or change a document:
# - Show commands and outputs exactly as the programs print them today; shorten long output
#   with a "..." line.
# - An example that cannot run here (real hardware, root, a wait for a key) gets a directive
#   just before its block, saying why:
#     README.md:      <!-- check: skip: REASON -->
#     a manual page:  .\" check: skip: REASON
# - A manual-page example written for cardtool on a real card that the simulated card shows
#   as well gets ".\" check: sim", which runs its cardtool commands as cardtool-sim.
# - A README example of the installed programs gets "<!-- check: installed -->".
# Arguments: BUILD_DIR SOURCE_DIR
set -euo pipefail

build="$1" source="$2"
work="$(realpath "$(mktemp -d)")" # resolved, as the programs name the folders they print
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
checked=0

# Undoes the roff escapes that the manual pages' examples use.
unroff()
{
	sed -e 's/\\-/-/g' -e 's/\\&//g' -e 's/\\e/\\/g'
}

# Whether the lines of file $2 match the pattern lines of file $1, where a pattern line "..."
# matches any run of lines.
matches()
{
	local -a pattern actual
	mapfile -t pattern <"$1"
	mapfile -t actual <"$2"
	local p=0 a=0 star=-1 resume=0
	while ((a < ${#actual[@]})); do
		if ((p < ${#pattern[@]})) && [[ "${pattern[p]}" == "..." ]]; then
			star=$p resume=$a
			p=$((p + 1))
		elif ((p < ${#pattern[@]})) && [[ "${pattern[p]}" == "${actual[a]}" ]]; then
			p=$((p + 1)) a=$((a + 1))
		elif ((star >= 0)); then
			resume=$((resume + 1))
			p=$((star + 1)) a=$resume
		else
			return 1
		fi
	done
	while ((p < ${#pattern[@]})) && [[ "${pattern[p]}" == "..." ]]; do
		p=$((p + 1))
	done
	((p == ${#pattern[@]}))
}

# Runs one block, given as lines "$ command" / "output" in file $2, from document $1 (at line
# $3), in a fresh folder; $4 is "readme" or "man", $5 the block's directive.
run_block()
{
	local document="$1" block="$2" line="$3" kind="$4" directive="$5"
	local folder count=0 script="$work/script" text command
	folder="$(mktemp -d "$work/run-XXXXXX")"
	if [[ "$directive" == installed ]]; then
		kind=installed
	fi
	if [[ "$kind" == readme ]]; then
		ln -s "$build" "$folder/build"
		ln -s "$source/docs" "$folder/docs"
		printf 'cd %q\n' "$folder" >"$script"
	else
		printf 'cd %q\nexport PATH=%q:"$PATH" PKG_CONFIG_PATH=%q\n' "$folder" "$prefix/bin" \
			"$prefix/share/pkgconfig" >"$script"
		if [[ "$directive" == sim ]]; then
			printf 'cardtool() { cardtool-sim "$@"; }\n' >>"$script"
		fi
	fi

	: >"$work/expected.0"
	while IFS= read -r text; do
		if [[ "$text" == '$ '* || ("$kind" == man && "$text" == '# '*) ]]; then
			count=$((count + 1))
			command="${text:2}"
			if [[ "$kind" != readme ]]; then
				command="${command//\/usr\/local\//$prefix/}"
			fi
			printf '{ %s\n} >%q 2>&1\n' "$command" "$work/actual.$count" >>"$script"
			printf '%s\n' "$command" >"$work/command.$count"
			: >"$work/expected.$count"
		else
			printf '%s\n' "$text" >>"$work/expected.$count"
		fi
	done <"$block"

	(env -u TUNECAST_ADDON_PATH SAA713X_SIM_CARD= SAA713X_SIM_TRACE= SAA713X_PCI_DEVICE= \
		stdbuf -oL \
		bash "$script" </dev/null) || true
	local i
	for ((i = 1; i <= count; i++)); do
		checked=$((checked + 1))
		[[ -f "$work/actual.$i" ]] || : >"$work/actual.$i"
		if [[ "$kind" != readme ]]; then
			sed -i "s|$prefix/|/usr/local/|g" "$work/actual.$i"
		fi
		if ! matches "$work/expected.$i" "$work/actual.$i"; then
			failures=$((failures + 1))
			{
				echo "$document:$line: \$ $(cat "$work/command.$i")"
				echo "--- shown:"
				cat "$work/expected.$i"
				echo "--- printed:"
				cat "$work/actual.$i"
				echo "(make the document show what is printed, or mark the block as described"
				echo " at the top of tests/docs/check-docs.sh)"
			} >&2
		fi
		rm -f "$work/actual.$i"
	done
}

# The README: indented blocks that start with a command.
check_readme()
{
	local document="$1" text number=0 start=0 directive="" in_block=0
	local block="$work/block"
	flush()
	{
		if ((in_block)) && [[ "$directive" != skip ]]; then
			run_block "$document" "$block" "$start" readme "$directive"
		fi
		in_block=0 directive=""
	}
	while IFS= read -r text || [[ -n "$text" ]]; do
		number=$((number + 1))
		if ((in_block)) && [[ "$text" == "    "* ]]; then
			printf '%s\n' "${text:4}" >>"$block"
			continue
		fi
		if ((in_block)); then
			flush
		fi
		if [[ "$text" =~ ^\<!--\ check:\ ([a-z]+) ]]; then
			directive="${BASH_REMATCH[1]}"
		elif [[ "$text" == '    $ '* ]]; then
			in_block=1 start=$number
			printf '%s\n' "${text:4}" >"$block"
		elif [[ -n "$text" ]]; then
			directive=""
		fi
	done <"$document"
	flush
}

# A manual page: .nf/.fi blocks with commands.
check_man()
{
	local document="$1" text number=0 start=0 directive="" in_block=0 pending=""
	local block="$work/block"
	while IFS= read -r text || [[ -n "$text" ]]; do
		number=$((number + 1))
		if [[ "$text" =~ ^\.\\\"\ check:\ ([a-z]+) ]]; then
			directive="${BASH_REMATCH[1]}"
		elif [[ "$text" == .nf ]]; then
			in_block=1 start=$((number + 1)) pending=""
			: >"$block"
		elif [[ "$text" == .fi ]]; then
			in_block=0
			if grep -qE '^[$#] ' "$block" && [[ "$directive" != skip ]]; then
				run_block "$document" "$block" "$start" man "$directive"
			fi
			directive=""
		elif ((in_block)); then
			text="$(unroff <<<"$text")"
			if [[ "$text" == *'\' && ("$text" == '$ '* || "$text" == '# '* || -n "$pending") ]]; then
				pending+="${text%\\} "
				continue
			fi
			if [[ -n "$pending" ]]; then
				text="$pending${text#"${text%%[![:space:]]*}"}"
				pending=""
			fi
			printf '%s\n' "$text" >>"$block"
		elif [[ "$text" == .SH* ]]; then
			directive=""
		fi
	done <"$document"
}

check_readme "$source/README.md"
for document in "$source"/docs/*.md; do
	check_readme "$document"
done
for page in "$source"/docs/man/*.[0-9]; do
	check_man "$page"
done

if ((failures > 0)); then
	echo "check-docs: $failures of $checked commands print something other than shown" >&2
	exit 1
fi
echo "check-docs: the $checked commands the documents show print what they show"
