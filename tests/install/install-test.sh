#!/usr/bin/env bash
# Installs a build into a temporary prefix, moves the prefix elsewhere, and uses what was
# installed from there and from another folder: the programs, the sample card, the simulated
# plug-in found by name through the installed host, a small host built against the installed
# header through pkg-config and through the CMake package, the manual pages rendered without
# warnings, the documents and the completion files.
# Arguments: BUILD_DIR CXX CXXFLAGS BINDIR LIBDIR INCLUDEDIR MANDIR DOCDIR DATADIR (the last six
# relative to the prefix, as GNUInstallDirs gives them).
set -euo pipefail

build="$1" cxx="$2" cxxflags="$3" bindir="$4" libdir="$5" includedir="$6" mandir="$7"
docdir="$8" datadir="$9"
kit_source="$(cd "$(dirname "$0")/kit-host" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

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

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/moved"
prefix="$work/moved"
cd /

info="$("$prefix/$bindir/cardtool-sim" --info 2>/dev/null)" || fail "cardtool-sim --info failed"
expect_line "$info" "Found a 0x7134 device." "cardtool-sim --info"
expect_line "$info" "I2CBus Scan: Found Tuner at adress 0xC2" "cardtool-sim --info"
[[ -x "$prefix/$bindir/cardtool" ]] || fail "cardtool is not installed"

sample="$prefix/$docdir/sample-card.txt"
info="$(SAA713X_SIM_CARD="$sample" "$prefix/$bindir/cardtool-sim" --info 2>/dev/null)" ||
	fail "cardtool-sim --info on the installed sample card failed"
expect_line "$info" "Found a 0x7133 device." "cardtool-sim on the sample card"

[[ -f "$prefix/$libdir/saa713x/Corvane2k.so" ]] || fail "Corvane2k.so is not installed"
host="$("$prefix/$bindir/tunecast-host" Corvane2k-sim.so version init-check \
	set-frequency=94.1 frequency 2>/dev/null)" ||
	fail "tunecast-host does not find Corvane2k-sim.so in its moved prefix"
expect_line "$host" "version: Corvane 2000 FM v1.0, by the saa713x project" "tunecast-host"
expect_line "$host" "init-check: 0" "tunecast-host"
expect_line "$host" "frequency: 94.099998" "tunecast-host"
# A name that no folder holds: the moved prefix's plug-in folder is named plainly, without "..".
missing="$(env -u TUNECAST_ADDON_PATH "$prefix/$bindir/tunecast-host" Missing.so name 2>&1)" &&
	fail "tunecast-host found Missing.so"
expect_line "$missing" "tunecast-host: cannot find plug-in Missing.so in $(realpath "$prefix/$libdir")/saa713x" \
	"tunecast-host with a missing plug-in"
version="$("$prefix/$bindir/tunecast-host" --version)" || fail "tunecast-host --version failed"
[[ "$version" == "tunecast-host 1.0" ]] || fail "tunecast-host --version printed '$version'"

# The kit: the header alone, in its own folder, through pkg-config and find_package.
header="$prefix/$includedir/tunecast-addon/TunecastAddOn.h"
[[ -f "$header" ]] || fail "TunecastAddOn.h is not in $includedir/tunecast-addon"
[[ ! -e "$prefix/$includedir/TunecastAddOn.h" ]] || fail "TunecastAddOn.h is at the top of $includedir"
echo '#include <TunecastAddOn.h>' | "$cxx" -std=c++17 -fsyntax-only \
	-I "$prefix/$includedir/tunecast-addon" -x c++ - ||
	fail "the installed TunecastAddOn.h does not build alone"

read -ra flags <<<"$cxxflags"
if command -v pkg-config >/dev/null; then
	# The module names the prefix it was installed under, and --define-prefix the one it has
	# been moved to; either way in plain paths.
	export PKG_CONFIG_PATH="$prefix/$datadir/pkgconfig"
	installed_dir="$(pkg-config --variable=plugindir tunecast-addon)"
	[[ "$installed_dir" == "$work/installed/$libdir/saa713x" ]] ||
		fail "pkg-config names the plug-in folder '$installed_dir'"
	pkg_output="$(pkg-config --define-prefix --cflags --libs tunecast-addon)" ||
		fail "pkg-config does not find tunecast-addon"
	read -ra pkg_flags <<<"$pkg_output"
	[[ "${pkg_flags[*]}" == "-I$prefix/$includedir/tunecast-addon -ldl" ]] ||
		fail "pkg-config --define-prefix gives '$pkg_output'"
	plugindir="$(pkg-config --define-prefix --variable=plugindir tunecast-addon)"
	[[ "$plugindir" == "$prefix/$libdir/saa713x" ]] ||
		fail "pkg-config --define-prefix names the plug-in folder '$plugindir'"
	"$cxx" -std=c++17 "${flags[@]}" "-DPLUGIN_DIR=\"$plugindir\"" "$kit_source/KitHost.cpp" \
		"${pkg_flags[@]}" -o "$work/kit-host-pkgconfig" || fail "the pkg-config host does not build"
	out="$("$work/kit-host-pkgconfig" 2>/dev/null)" || fail "the pkg-config host failed"
	expect_line "$out" "Corvane 2k FM: init-check 0" "the pkg-config host"
else
	echo "install test: no pkg-config, the pkg-config host is skipped"
fi

CXX="$cxx" CXXFLAGS="$cxxflags" cmake -S "$kit_source" -B "$work/kit-build" \
	-DCMAKE_PREFIX_PATH="$prefix" >"$work/kit-configure.log" 2>&1 ||
	fail "find_package(TunecastAddOn) failed: $(cat "$work/kit-configure.log")"
cmake --build "$work/kit-build" >"$work/kit-build.log" 2>&1 ||
	fail "the CMake host does not build: $(cat "$work/kit-build.log")"
out="$("$work/kit-build/kit-host" 2>/dev/null)" || fail "the CMake host failed"
expect_line "$out" "Corvane 2k FM: init-check 0" "the CMake host"

for page in man8/cardtool.8 man8/saa713x-list.8 man1/cardtool-sim.1 man1/tunecast-host.1 man4/saa713x.4; do
	[[ -f "$prefix/$mandir/$page" ]] || fail "$page is not installed"
done
for file in "$prefix/$mandir"/man*/*; do
	page="${file#"$prefix/$mandir/"}"
	warnings="$(groff -man -Tutf8 -ww -z "$file" 2>&1)"
	[[ -z "$warnings" ]] || fail "$page renders with warnings: $warnings"
done

for doc in README.md sample-card.txt docs/bus-timing.md docs/installing.md docs/layout.md \
	docs/plugin.md docs/real-card.md docs/simulated-card.md docs/tests.md docs/tour.md; do
	[[ -f "$prefix/$docdir/$doc" ]] || fail "$doc is not installed in the doc folder"
done
readme="$(grep -n 'build/' "$prefix/$docdir/README.md")" &&
	fail "the installed README names the build folder:"$'\n'"$readme"

# bash-completion looks for a command's completion under share/bash-completion/completions.
for command in cardtool cardtool-sim tunecast-host saa713x-list; do
	file="$prefix/$datadir/bash-completion/completions/$command"
	[[ -f "$file" ]] || fail "no completion file for $command"
	bash -n "$file" || fail "the completion file for $command does not parse"
done
echo "install test: installed into a temporary prefix, moved it and ran from there"
