#!/usr/bin/env bash
# Makes the packages with cpack and checks what each one holds: the .tar.gz archive has every
# component, and the four .deb packages keep the real card's programs, the simulated ones, the
# host authors' kit and the kernel module's DKMS source apart, each with its own summary, its
# dependencies, its manual pages compressed, its copyright file and changelog, and no
# maintainer script but the DKMS package's; lintian, where it is installed, finds nothing in
# them. The unpacked .deb packages then run from where they were put.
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
$docdir/docs/installing.md
$docdir/docs/layout.md
$docdir/docs/plugin.md
$docdir/docs/real-card.md
$docdir/docs/simulated-card.md
$docdir/docs/tests.md
$docdir/docs/tour.md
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

archive="$(ls "$work"/saa713x-*.tar.gz)" || fail "no .tar.gz archive"
version="$(basename "$archive" | sed -n 's/^saa713x-\([^-]*\)-.*/\1/p')"
source="src/saa713x-$version"
# The module's headers under include/ are those it includes, which the check of the includes
# below finds; the lists leave them out.
dkms="$source/saa713x.c
$source/Kbuild
$source/Makefile
$source/dkms.conf
lib/udev/rules.d/60-saa713x.rules
$datadir/metainfo/invalid.saa713x.saa713x_dkms.metainfo.xml
$mandir/man4/saa713x.4"

# Compares the files of a package (FILES, one path to a line, with a leading folder to strip)
# with the expected list.
expect_files()
{
	local what="$1" files="$2" strip="$3" expected="$4" actual
	actual="$(sed -n "s|^$strip||p" <<<"$files" | sed "\|^$source/include/|d" | sort)"
	expected="$(sort <<<"$expected")"
	[[ "$actual" == "$expected" ]] ||
		fail "$what holds:"$'\n'"$actual"$'\n'"instead of:"$'\n'"$expected"
}

packages=(saa713x:"$runtime" saa713x-sim:"$simulated" saa713x-dev:"$development"
	saa713x-dkms:"$dkms")
files="$(tar -tzf "$archive" | grep -v '/$')"
expect_files "the archive" "$files" "saa713x-[^/]*/" \
	"$runtime"$'\n'"$simulated"$'\n'"$development"$'\n'"$dkms"

# A .deb package holds its component's files under /usr, the udev rules under /lib, with the
# manual pages compressed, and the copyright file and changelog in a doc folder named after the
# package.
summaries=""
for package in "${packages[@]}"; do
	name="${package%%:*}" expected="${package#*:}"
	expected="$(sed -e "s|^$mandir/.*|&.gz|" -e 's|^|usr/|' -e 's|^usr/lib/udev/|lib/udev/|' \
		<<<"$expected")"
	expected+=$'\n'"usr/$datadir/doc/$name/copyright"$'\n'"usr/$datadir/doc/$name/changelog.gz"
	deb="$(ls "$work/${name}"_*.deb)" || fail "no package $name"
	[[ "$(dpkg-deb -f "$deb" Package)" == "$name" ]] || fail "$deb is not named $name"
	files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')"
	source="usr/src/saa713x-$version" expect_files "$name" "$files" "./" "$expected"
	# sed reads the whole description: head would leave, and dpkg-deb's SIGPIPE would end the
	# script through pipefail without a word.
	summaries+="$(dpkg-deb -f "$deb" Description | sed -n 1p)"$'\n'
	dpkg-deb -x "$deb" "$work/root"
	scripts="$(dpkg-deb --ctrl-tarfile "$deb" | tar -t |
		sed -n 's/^\.\/\(preinst\|postinst\|prerm\|postrm\|triggers\)$/\1/p' | sort | paste -sd ' ')"
	expected=""
	if [[ "$name" == saa713x-dkms ]]; then
		expected="postinst prerm"
	fi
	[[ "$scripts" == "$expected" ]] || fail "$name has the control files '$scripts', not '$expected'"
done
[[ "$(sort -u <<<"${summaries%$'\n'}" | wc -l)" == 4 ]] ||
	fail "the packages do not have a summary each:"$'\n'"$summaries"
for package in "saa713x-dev:saa713x (= $version) | saa713x-sim (= $version)" saa713x-dkms:dkms; do
	name="${package%%:*}" expected="${package#*:}"
	deb="$(ls "$work/${name}"_*.deb)"
	[[ "$(dpkg-deb -f "$deb" Architecture)" == all ]] || fail "$name is not architecture-independent"
	depends="$(dpkg-deb -f "$deb" Depends)"
	[[ "$depends" == "$expected" ]] || fail "$name depends on '$depends', not on '$expected'"
done
# dpkg-shlibdeps gives each library the version that the binaries need.
for name in saa713x saa713x-sim; do
	depends="$(dpkg-deb -f "$work/${name}"_*.deb Depends)"
	[[ "$depends" =~ libc6\ \(\>=\ [0-9.]+\) && "$depends" =~ libstdc\+\+6\ \(\>=\ [0-9.]+\) ]] ||
		fail "$name depends on '$depends', not on what its binaries need"
done
gzip -t "$work/root/usr/$mandir"/man*/*.gz || fail "a manual page is not compressed with gzip"

# The module's source builds from its folder alone: each header that it or a header of it
# includes in quotes is there, beside the file that includes it or at the top of include/.
tree="$work/root/usr/src/saa713x-$version"
[[ -f "$tree/include/kernel/DriverInterface.h" ]] || fail "the DKMS source has no include/kernel/DriverInterface.h"
while IFS= read -r file; do
	while IFS= read -r name; do
		[[ -f "$(dirname "$file")/$name" || -f "$tree/include/$name" ]] ||
			fail "${file#"$tree/"} includes \"$name\", which the DKMS source does not hold"
	done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find "$tree" -name '*.[ch]')
grep -qx "PACKAGE_VERSION=\"$version\"" "$tree/dkms.conf" || fail "dkms.conf names another version"
grep -qx 'AUTOINSTALL="yes"' "$tree/dkms.conf" || fail "dkms.conf does not build for new kernels"

if command -v lintian >/dev/null; then
	lintian --fail-on error,warning "$work"/*.deb >"$work/lintian.log" 2>&1 ||
		fail "lintian finds:"$'\n'"$(cat "$work/lintian.log")"
else
	echo "package test: no lintian, its check is skipped"
fi

out="$("$work/root/usr/$bindir/tunecast-host" Corvane2k-sim.so name 2>/dev/null)" ||
	fail "the packaged tunecast-host does not load the packaged Corvane2k-sim.so"
[[ "$out" == "name: Corvane 2k FM" ]] || fail "the packaged host printed '$out'"
echo "package test: the archive and the four packages hold what they should"
