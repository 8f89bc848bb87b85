#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses what was installed, from there: the
# programs, the simulated plug-in through the installed host, the host interface header built
# alone, the manual pages rendered without warnings, and the documents.
# Arguments: BUILD_DIR CXX BINDIR LIBDIR INCLUDEDIR MANDIR DOCDIR (the last five relative to the
# prefix, as GNUInstallDirs gives them).
set -euo pipefail

build="$1" cxx="$2" bindir="$3" libdir="$4" includedir="$5" mandir="$6" docdir="$7"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

fail()
{
	echo "install test: $*" >&2
	exit 1
}

expect_line()
{
	local text="$1" line="$2" what="$3"
	grep -qxF -- "$line" <<<"$text" || fail "$what: no line '$line' in:"$'\n'"$text"
}

cmake --install "$build" --prefix "$prefix" >/dev/null

info="$("$prefix/$bindir/cardtool-sim" --info 2>/dev/null)" || fail "cardtool-sim --info failed"
expect_line "$info" "Found a 0x7134 device." "cardtool-sim --info"
expect_line "$info" "I2CBus Scan: Found Tuner at adress 0xC2" "cardtool-sim --info"
[[ -x "$prefix/$bindir/cardtool" ]] || fail "cardtool is not installed"

plugin="$prefix/$libdir/saa713x/Corvane2k-sim.so"
[[ -f "$prefix/$libdir/saa713x/Corvane2k.so" ]] || fail "Corvane2k.so is not installed"
host="$("$prefix/$bindir/tunecast-host" "$plugin" version init-check set-frequency=94.1 \
	frequency 2>/dev/null)" || fail "tunecast-host on the installed plug-in failed"
expect_line "$host" "version: Corvane 2000 FM v1.0, by the saa713x project" "tunecast-host"
expect_line "$host" "init-check: 0" "tunecast-host"
expect_line "$host" "frequency: 94.099998" "tunecast-host"

echo '#include <TunecastAddOn.h>' | "$cxx" -std=c++17 -fsyntax-only -I "$prefix/$includedir" \
	-x c++ - || fail "the installed TunecastAddOn.h does not build alone"

for page in man8/cardtool.8 man1/cardtool-sim.1 man1/tunecast-host.1; do
	file="$prefix/$mandir/$page"
	[[ -f "$file" ]] || fail "$page is not installed"
	warnings="$(groff -man -Tutf8 -ww -z "$file" 2>&1)"
	[[ -z "$warnings" ]] || fail "$page renders with warnings: $warnings"
done

for doc in README.md sample-card.txt; do
	[[ -f "$prefix/$docdir/$doc" ]] || fail "$doc is not installed in the doc folder"
done
echo "install test: installed into a temporary prefix and ran from there"
