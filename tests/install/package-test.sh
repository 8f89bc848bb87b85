#!/usr/bin/env bash
# Makes the packages with cpack and checks what each one holds: the .tar.gz archive has every
# component, and the three .deb packages keep the real card's programs, the simulated ones and
# the host authors' kit apart, each with its own summary, the dependencies of its binaries, its
# manual pages compressed, its copyright file and changelog; lintian, where it is installed,
# finds nothing in them but the warning the README explains. The unpacked .deb packages then
# run from where they were put.
# Arguments: BUILD_DIR BINDIR LIBDIR INCLUDEDIR MANDIR DOCDIR DATADIR (relative to the prefix,
# as GNUInstallDirs gives them).
set -euo pipefail

build="$1" bindir="$2" libdir="$3" includedir="$4" mandir="$5" docdir="$6" datadir="$7"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail()
{
	echo "package test: $*" >&2
	exit 1
}

command -v dpkg-deb >/dev/null || { echo "package test: no dpkg-deb, skipped"; exit 77; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
	fail "cpack failed: $(cat "$work/cpack.log")"

completions="$datadir/bash-completion/completions"
runtime="$bindir/cardtool
$bindir/tunecast-host
$bindir/saa713x-list
$mandir/man8/saa713x-list.8
$libdir/saa713x/Corvane2k.so
$mandir/man8/cardtool.8
$mandir/man1/tunecast-host.1
$docdir/README.md
$docdir/docs/bus-timing.md
$docdir/docs/layout.md
$docdir/docs/simulated-card.md
$docdir/docs/tests.md
$completions/cardtool
$completions/tunecast-host
$completions/saa713x-list"
simulated="$bindir/cardtool-sim
$libdir/saa713x/Corvane2k-sim.so
$mandir/man1/cardtool-sim.1
$docdir/sample-card.txt
$completions/cardtool-sim"
development="$includedir/tunecast-addon/TunecastAddOn.h
$datadir/pkgconfig/tunecast-addon.pc
$libdir/cmake/TunecastAddOn/TunecastAddOnConfig.cmake
$libdir/cmake/TunecastAddOn/TunecastAddOnConfigVersion.cmake"

# Compares the files of a package (FILES, one path to a line, with a leading folder to strip)
# with the expected list.
expect_files()
{
	local what="$1" files="$2" strip="$3" expected="$4" actual
	actual="$(sed -n "s|^$strip||p" <<<"$files" | sort)"
	expected="$(sort <<<"$expected")"
	[[ "$actual" == "$expected" ]] ||
		fail "$what holds:"$'\n'"$actual"$'\n'"instead of:"$'\n'"$expected"
}

archive="$(ls "$work"/saa713x-*.tar.gz)" || fail "no .tar.gz archive"
files="$(tar -tzf "$archive" | grep -v '/$')"
expect_files "the archive" "$files" "saa713x-[^/]*/" "$runtime"$'\n'"$simulated"$'\n'"$development"

# A .deb package holds its component's files with the manual pages compressed, and the
# copyright file and changelog in a doc folder named after the package.
summaries=""
for package in saa713x:"$runtime" saa713x-sim:"$simulated" saa713x-dev:"$development"; do
	name="${package%%:*}" expected="${package#*:}"
	expected="$(sed "s|^$mandir/.*|&.gz|" <<<"$expected")"$'\n'"$datadir/doc/$name/copyright"
	expected+=$'\n'"$datadir/doc/$name/changelog.gz"
	deb="$(ls "$work/${name}"_*.deb)" || fail "no package $name"
	[[ "$(dpkg-deb -f "$deb" Package)" == "$name" ]] || fail "$deb is not named $name"
	files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')"
	expect_files "$name" "$files" "./usr/" "$expected"
	# sed reads the whole description: head would leave, and dpkg-deb's SIGPIPE would end the
	# script through pipefail without a word.
	summaries+="$(dpkg-deb -f "$deb" Description | sed -n 1p)"$'\n'
	dpkg-deb -x "$deb" "$work/root"
done
[[ "$(sort -u <<<"${summaries%$'\n'}" | wc -l)" == 3 ]] ||
	fail "the packages do not have a summary each:"$'\n'"$summaries"
[[ "$(dpkg-deb -f "$work"/saa713x-dev_*.deb Architecture)" == all ]] ||
	fail "saa713x-dev is not architecture-independent"
[[ -z "$(dpkg-deb -f "$work"/saa713x-dev_*.deb Depends)" ]] || fail "saa713x-dev has dependencies"
# dpkg-shlibdeps gives each library the version that the binaries need.
for name in saa713x saa713x-sim; do
	depends="$(dpkg-deb -f "$work/${name}"_*.deb Depends)"
	[[ "$depends" =~ libc6\ \(\>=\ [0-9.]+\) && "$depends" =~ libstdc\+\+6\ \(\>=\ [0-9.]+\) ]] ||
		fail "$name depends on '$depends', not on what its binaries need"
done
gzip -t "$work/root/usr/$mandir"/man*/*.gz || fail "a manual page is not compressed with gzip"

# CPack's DEB generator makes maintainer scripts that call ldconfig for any shared object
# under /usr/lib, here the plug-ins, which are loaded by path: the warning it gives is known.
if command -v lintian >/dev/null; then
	lintian --fail-on error,warning --suppress-tags maintscript-calls-ldconfig \
		"$work"/*.deb >"$work/lintian.log" 2>&1 || fail "lintian finds:"$'\n'"$(cat "$work/lintian.log")"
else
	echo "package test: no lintian, its check is skipped"
fi

out="$("$work/root/usr/$bindir/tunecast-host" Corvane2k-sim.so name 2>/dev/null)" ||
	fail "the packaged tunecast-host does not load the packaged Corvane2k-sim.so"
[[ "$out" == "name: Corvane 2k FM" ]] || fail "the packaged host printed '$out'"
echo "package test: the archive and the three packages hold what they should"
