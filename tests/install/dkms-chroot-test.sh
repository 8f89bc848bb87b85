#!/usr/bin/env bash
# Installs the DKMS package in a fresh Debian 12 system (a minbase chroot with dkms and the
# kernel headers that linux-headers-amd64 names) and checks that DKMS builds and installs the
# module for those headers: when the package is installed, with `dkms install`, and from the
# kernel's own hook, as on a kernel update; then that removing the package leaves nothing.
# Needs root and debootstrap. The chroot is made once, with what the package needs but not the
# package, and kept in SAA713X_CHROOT (default ~/.cache/saa713x-chroot/bookworm); a run leaves
# it as it found it.
# Arguments: BUILD_DIR (a configured and built build folder; cpack makes the package from it).
set -euo pipefail

build="$(realpath "$1")"
root="${SAA713X_CHROOT:-$HOME/.cache/saa713x-chroot/bookworm}"
mirror="${SAA713X_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail()
{
	echo "dkms chroot test: $*" >&2
	exit 1
}

skip()
{
	echo "dkms chroot test: $*, skipped"
	exit 77
}

[[ "$(id -u)" == 0 ]] || skip "not root"
command -v debootstrap >/dev/null || skip "no debootstrap"

# Runs a command in the chroot, with /proc mounted in a mount namespace of its own so that
# nothing stays mounted when it ends.
in_chroot()
{
	unshare -m --propagation private -- sh -c \
		'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' "$root" \
		env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 \
		"$@"
}

make_chroot()
{
	local new="$root.new"
	rm -rf "$new"
	mkdir -p "$(dirname "$root")"
	echo "dkms chroot test: making the Debian 12 chroot $root (once)"
	debootstrap --variant=minbase bookworm "$new" "$mirror" >"$work/debootstrap.log" 2>&1 ||
		fail "debootstrap failed:"$'\n'"$(tail -n 20 "$work/debootstrap.log")"
	cat >"$new/etc/apt/sources.list" <<-EOF
		deb $mirror bookworm main
		deb $mirror bookworm-updates main
		deb http://deb.debian.org/debian-security bookworm-security main
	EOF
	cp /etc/resolv.conf "$new/etc/resolv.conf"
	local old_root="$root"
	root="$new"
	in_chroot apt-get update >"$work/apt.log" 2>&1 &&
		in_chroot apt-get install -y --no-install-recommends dkms linux-headers-amd64 \
			>>"$work/apt.log" 2>&1 ||
		fail "installing dkms and the headers in the chroot failed:"$'\n'"$(tail -n 20 "$work/apt.log")"
	in_chroot apt-get clean
	root="$old_root"
	mv "$new" "$root"
}

[[ -d "$root" ]] || make_chroot
kernel="$(ls "$root/lib/modules")"
[[ "$(wc -l <<<"$kernel")" == 1 && -e "$root/lib/modules/$kernel/build/include" ]] ||
	fail "the chroot $root holds headers for '$kernel', not for one kernel"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
	fail "cpack failed: $(cat "$work/cpack.log")"
deb="$(ls "$work"/saa713x-dkms_*_all.deb)" || fail "cpack made no saa713x-dkms package"
version="$(dpkg-deb -f "$deb" Version)"
module="/lib/modules/$kernel/updates/dkms/saa713x.ko"

# An earlier run that was stopped may have left the package in.
in_chroot dpkg --purge saa713x-dkms >/dev/null 2>&1 || true
cp "$deb" "$root/tmp/saa713x-dkms.deb"
trap 'in_chroot dpkg --purge saa713x-dkms >/dev/null 2>&1 || true; rm -f "$root/tmp/saa713x-dkms.deb"; rm -rf "$work"' EXIT

# Tells whether DKMS holds the module as installed for the kernel, and the module file is the
# one it built for that kernel.
expect_installed()
{
	local when="$1" status magic
	status="$(in_chroot dkms status saa713x/"$version" -k "$kernel")"
	[[ "$status" == "saa713x/$version, $kernel, x86_64: installed"* ]] ||
		fail "$when, dkms status says '$status'"
	magic="$(in_chroot modinfo -F vermagic "$module")" || fail "$when, there is no $module"
	[[ "$magic" == "$kernel "* ]] || fail "$when, $module is built for '$magic'"
}

in_chroot apt-get install -y --no-install-recommends /tmp/saa713x-dkms.deb >"$work/install.log" 2>&1 ||
	fail "installing the package failed:"$'\n'"$(cat "$work/install.log")"
expect_installed "after installing the package"
for file in Kbuild Makefile dkms.conf saa713x.c; do
	[[ -f "$root/usr/src/saa713x-$version/$file" ]] || fail "/usr/src/saa713x-$version has no $file"
done

in_chroot dkms remove saa713x/"$version" -k "$kernel" >/dev/null
[[ ! -e "$root$module" ]] || fail "dkms remove left $module"
in_chroot dkms install saa713x/"$version" -k "$kernel" >"$work/dkms.log" 2>&1 ||
	fail "dkms install failed:"$'\n'"$(cat "$work/dkms.log")"
expect_installed "after dkms install"

# A kernel update runs the kernel's postinst.d hooks with the new kernel's version, for which
# DKMS has the source but no build.
in_chroot dkms unbuild saa713x/"$version" -k "$kernel" >/dev/null
[[ ! -e "$root$module" ]] || fail "dkms unbuild left $module"
in_chroot /etc/kernel/postinst.d/dkms "$kernel" >"$work/hook.log" 2>&1 ||
	fail "the kernel's dkms hook failed:"$'\n'"$(cat "$work/hook.log")"
expect_installed "after the kernel's dkms hook"

in_chroot dpkg --purge saa713x-dkms >"$work/purge.log" 2>&1 ||
	fail "purging the package failed:"$'\n'"$(cat "$work/purge.log")"
[[ ! -e "$root$module" ]] || fail "purging the package left $module"
[[ ! -e "$root/usr/src/saa713x-$version" ]] || fail "purging the package left /usr/src/saa713x-$version"
[[ ! -e "$root/var/lib/dkms/saa713x" ]] || fail "purging the package left /var/lib/dkms/saa713x"
echo "dkms chroot test: saa713x-dkms $version installs, builds the module for $kernel, and purges"
