# shellcheck shell=bash
# The virtual-machine test bed's pieces, sourced by tests/vm/run and tests/vm/shell: the Debian
# kernels taken out of their packages (never installed) with their headers, the kernel module
# built against them, the guest's initramfs, and one boot of the guest with saa713x-pcidev
# serving the card.

vm_cache="${XDG_CACHE_HOME:-$HOME/.cache}/saa713x-vm"
# modinfo and depmod, which a user's search path may leave out.
PATH="$PATH:/usr/sbin:/sbin"
vm_folder="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
vm_source="$(cd "$vm_folder/../.." && pwd)"
# The guest's PCI slot of the card, 0000:00:02.0 (the first free slot of QEMU's pc machine).
vm_card_slot=2
vm_memory=256M
# The kernel series the bed boots: Debian 12's two.
vm_series_names=(6.1 6.12)
# The kernel's modules the guest can load, each with the modules it needs (read from each
# module's dependencies, which differ between the series): they lie in the guest's
# /lib/modules/ as NAME.ko, for insmod, and modprobe loads one with those it needs. The cache
# keeps the list of each one's modules in load order, as NAME.load.
vm_module_names=(pci-stub vfio_iommu_type1 vfio-pci)

# Per series: the kernel package, the uncompressed kernel, the folder of its modules and the
# headers' build folder.
declare -A vm_package vm_kernel vm_modules vm_headers

vm_fail()
{
	echo "tests/vm: $*" >&2
	exit 1
}

# The kernel package of series $1 that the package index names (empty if none): for 6.1 the
# one linux-image-amd64 depends on, for 6.12 the newest linux-image-6.12.N+deb12-amd64.
vm_kernel_package()
{
	case "$1" in
	6.1)
		apt-cache depends linux-image-amd64 2>/dev/null |
			awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
		;;
	6.12)
		apt-cache pkgnames linux-image-6.12. 2>/dev/null |
			grep -E '^linux-image-6\.12\.[0-9]+\+deb12-amd64$' | sort -V | tail -n 1
		;;
	*) vm_fail "unknown kernel series $1" ;;
	esac
}

# The newest cached kernel package of series $1 (empty if none).
vm_cached_package()
{
	local dir found=""
	for dir in "$vm_cache/linux-image-$1".*; do
		[ -d "$dir" ] && found="$found${dir##*/}"$'\n'
	done
	printf '%s' "$found" | sort -V | tail -n 1
}

# True when folder $1 holds the kernel, every module the guest loads and the headers.
vm_kernel_cached()
{
	local name module
	[ -f "$1/vmlinux" ] && [ -f "$1/headers/build/Makefile" ] || return 1
	for name in "${vm_module_names[@]}"; do
		[ -f "$1/$name.load" ] || return 1
		for module in $(cat "$1/$name.load"); do
			[ -f "$1/$module.ko" ] || return 1
		done
	done
}

# Fetches every series of vm_series_names (see vm_fetch_series).
vm_fetch_kernels()
{
	local series
	for series in "${vm_series_names[@]}"; do
		vm_fetch_series "$series"
	done
}

# Sets vm_package, vm_kernel, vm_modules, vm_headers and vm_release of series $1, fetching
# them once into the cache: apt-get download of the kernel package and of its three headers
# packages (the -amd64 one, its -common one and the kbuild tools), dpkg-deb -x, the kernel
# (entered the PVH way, twice as fast to boot under TCG as the compressed image) unpacked from
# its xz or zstd stream, the modules unpacked where they are compressed (busybox's insmod takes
# plain ones). A package index that names no kernel, or one the registry no longer serves, is
# brought up to date first when root runs this. The cached folder is written whole and then
# renamed, under a lock, so that an interrupted fetch leaves nothing half-written and two runs
# at once fetch once.
vm_fetch_series()
{
	local series="$1" package
	package="$(vm_kernel_package "$series")"
	[ -n "$package" ] || package="$(vm_cached_package "$series")"
	if [ -z "$package" ] && [ "$(id -u)" = 0 ]; then
		apt-get update -q >&2 || true
		package="$(vm_kernel_package "$series")"
	fi
	[ -n "$package" ] ||
		vm_fail "no $series kernel package known to apt-cache nor cached; run apt-get update"
	vm_use_kernel "$series" "$package" && return 0

	mkdir -p "$vm_cache"
	local lock
	exec {lock}>"$vm_cache/lock"
	flock -w 600 "$lock" || vm_fail "another run has held $vm_cache/lock for 10 minutes"
	# Left by fetches that were interrupted; none runs while the lock is held.
	rm -rf "$vm_cache"/fetch.*
	if ! vm_use_kernel "$series" "$package" && ! vm_fetch_package "$package"; then
		# The index may name a version the registry no longer serves.
		[ "$(id -u)" = 0 ] || vm_fail "apt-get download $package failed; run apt-get update"
		apt-get update -q >&2 || true
		package="$(vm_kernel_package "$series")"
		[ -n "$package" ] || vm_fail "no $series kernel package known to apt-cache"
		vm_use_kernel "$series" "$package" || vm_fetch_package "$package" ||
			vm_fail "apt-get download $package failed"
	fi
	exec {lock}>&-
	vm_use_kernel "$series" "$package" || vm_fail "the cached $package is not whole"
}

# Sets the series' variables to cached package $2; true when it is there whole.
# shellcheck disable=SC2034 # vm_package is read by the scripts that source this
vm_use_kernel()
{
	local dir="$vm_cache/$2"
	vm_package[$1]="$2"
	vm_kernel[$1]="$dir/vmlinux"
	vm_modules[$1]="$dir"
	vm_headers[$1]="$dir/headers/build"
	vm_kernel_cached "$dir"
}

# The names of the headers packages that build modules for kernel release $1: the -amd64
# one and the two its Depends name (the -common one and the kbuild tools).
vm_headers_packages()
{
	local headers="linux-headers-$1"
	echo "$headers"
	apt-cache depends "$headers" 2>/dev/null |
		awk '/Depends: linux-(headers-.*-common|kbuild-)/ { print $2 }' | sort -u
}

# Writes to file $2 the uncompressed kernel of compressed image $1: the first xz or zstd
# stream in it (6.1's image holds xz, 6.12's zstd).
vm_unpack_image()
{
	local image="$1" out="$2" offset
	offset="$(LC_ALL=C grep -obUaP '\xFD\x37\x7A\x58\x5A\x00' "$image" | head -n 1 | cut -d: -f1)"
	if [ -n "$offset" ]; then
		tail -c +"$((offset + 1))" "$image" | xz -dc --single-stream >"$out" 2>/dev/null || true
	else
		offset="$(LC_ALL=C grep -obUaP '\x28\xB5\x2F\xFD' "$image" | head -n 1 | cut -d: -f1)"
		[ -n "$offset" ] || return 1
		# The image goes on after the stream, which zstd reports once it has written it.
		tail -c +"$((offset + 1))" "$image" | zstd -dc 2>/dev/null >"$out" || true
	fi
	[ -s "$out" ]
}

# The modules that module file $1 depends on (modinfo's depends, as names of files).
vm_module_depends()
{
	modinfo -F depends "$1" | tr ',' '\n' | sed '/^$/d'
}

# Copies module NAME ($3) and those it needs out of unpacked package root $1 into folder $2,
# plain, and appends their load order to file $4 (a module after those it needs).
vm_take_module()
{
	local root="$1" out="$2" name="$3" order="$4" module need
	grep -qx "$name" "$order" 2>/dev/null && return 0
	module="$(find "$root/lib/modules" \( -name "$name.ko" -o -name "$name.ko.xz" \
		-o -name "${name//-/_}.ko" -o -name "${name//-/_}.ko.xz" \) | head -n 1)"
	case "$module" in
	*.ko.xz) xz -dc "$module" >"$out/$name.ko" ;;
	*.ko) cp "$module" "$out/$name.ko" ;;
	*) return 1 ;;
	esac || return 1
	for need in $(vm_module_depends "$out/$name.ko"); do
		vm_take_module "$root" "$out" "$need" "$order" || return 1
	done
	echo "$name" >>"$order"
}

# Fetches kernel package $1 and its headers into the cache (see vm_fetch_series), with the
# cache's lock held; false, with apt-get's last lines, when they cannot be downloaded. (Called
# where a failing command does not end the script: each step checks its own.)
vm_fetch_package()
{
	local package="$1" dir="$vm_cache/$1" release="${1#linux-image-}" work
	work="$(mktemp -d "$vm_cache/fetch.XXXXXX")"
	echo "tests/vm: fetching $package and its headers into $dir (once)" >&2
	local packages
	mapfile -t packages < <(echo "$package"; vm_headers_packages "$release")
	if ! (cd "$work" && apt-get download "${packages[@]}" >apt.log 2>&1); then
		tail -n 3 "$work/apt.log" >&2
		rm -rf "$work"
		return 1
	fi
	local deb
	for deb in "$work"/*.deb; do
		dpkg-deb -x "$deb" "$work/root" || { rm -rf "$work"; vm_fail "dpkg-deb cannot unpack $deb"; }
	done
	mkdir "$work/kernel"
	vm_unpack_image "$work"/root/boot/vmlinuz-* "$work/kernel/vmlinux" ||
		{ rm -rf "$work"; vm_fail "cannot unpack the kernel of $package"; }
	local name
	for name in "${vm_module_names[@]}"; do
		: >"$work/kernel/$name.load"
		vm_take_module "$work/root" "$work/kernel" "$name" "$work/kernel/$name.load" ||
			{ rm -rf "$work"; vm_fail "cannot take module $name out of $package"; }
	done
	# The headers: the -amd64 folder includes the -common one's Makefile by its installed
	# path, which is rewritten to the extracted one; its other links are relative.
	local headers="$work/root/usr/src/linux-headers-$release"
	[ -f "$headers/Makefile" ] || { rm -rf "$work"; vm_fail "no headers for $release"; }
	mkdir "$work/kernel/headers"
	mv "$work/root/usr" "$work/kernel/headers/usr"
	ln -s "usr/src/linux-headers-$release" "$work/kernel/headers/build"
	sed -i -E "s|^include /usr/src/|include $dir/headers/usr/src/|" \
		"$work/kernel/headers/usr/src/linux-headers-$release/Makefile"
	rm -rf "$dir"
	mv "$work/kernel" "$dir" || { rm -rf "$work"; vm_fail "cannot write $dir"; }
	rm -rf "$work"
}

# Builds the kernel module of module/ against the headers of series $1 into folder $2, as
# $2/saa713x.ko, with W=1, warnings as errors, and sparse (C=1); fails, with the build's
# lines, when the build fails or prints a warning. The module's folder is copied (kbuild
# writes its objects beside the sources) into a tree whose other folders link to the
# source tree's, so that the module's Kbuild finds the project's headers where it looks.
vm_build_module()
{
	local series="$1" out="$2" entry
	rm -rf "$out/tree"
	mkdir -p "$out/tree"
	for entry in "$vm_source"/*; do
		[ "${entry##*/}" = module ] || ln -s "$entry" "$out/tree/"
	done
	cp -r "$vm_source/module" "$out/tree/module"
	# Without the module's BTF type data, which 6.12's headers make with pahole: the guest
	# loads a module without it, and the build needs one tool less.
	local make=(make -C "${vm_headers[$series]}" M="$out/tree/module" CONFIG_DEBUG_INFO_BTF_MODULES=)
	if ! { "${make[@]}" clean && "${make[@]}" W=1 C=1 KCFLAGS=-Werror modules; } \
		>"$out/make.log" 2>&1; then
		cat "$out/make.log" >&2
		vm_fail "the module does not build against the $series headers"
	fi
	if grep -E 'warning:|error:|WARNING:' "$out/make.log" >&2; then
		vm_fail "building the module against the $series headers (W=1, sparse) warns"
	fi
	cp "$out/tree/module/saa713x.ko" "$out/saa713x.ko"
}

# Compiles each guest program tests/vm/module/NAME.c, static, into folder $1 as NAME.
vm_build_guest_programs()
{
	local out="$1" program
	mkdir -p "$out"
	for program in "$vm_folder"/module/*.c; do
		[ -e "$program" ] || continue
		gcc -static -O2 -Wall -Werror -I "$vm_source" -o "$out/$(basename "$program" .c)" "$program" ||
			vm_fail "the guest program $program does not compile"
	done
}

# Copies a program or library, stripped, and the shared libraries it needs into the root.
vm_copy_binary()
{
	local root="$1" file="$2" to="$3"
	mkdir -p "$root$(dirname "$to")"
	strip -o "$root$to" "$file" 2>/dev/null || cp "$file" "$root$to"
	local library
	for library in $(ldd "$file" | awk '/=> \// { print $3 } /^\t\/lib/ { print $1 }'); do
		[ -e "$root$library" ] && continue
		mkdir -p "$root$(dirname "$library")"
		cp -L "$library" "$root$library"
	done
}

# Writes the guest's base initramfs of series $3 to $2, from build $1: busybox, the
# production programs and plug-in with their libraries, lspci, the kernel's modules with their
# load orders and depmod's indexes, the init script, a root and an unprivileged user; and, when
# folder $4 is named, the module saa713x.ko it holds (as /lib/modules/saa713x.ko) and the guest
# programs of its folder bin/ (in /bin).
vm_base_initramfs()
{
	local build="$1" out="$2" series="$3" extra="${4:-}" root name
	root="$(mktemp -d)"
	chmod 755 "$root"
	mkdir -p "$root"/{bin,sbin,etc,proc,sys,dev,tmp,root,home/user,lib/saa713x,lib/modules}
	cp /bin/busybox "$root/bin/busybox"
	local applet
	for applet in $(/bin/busybox --list); do
		[ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
	done
	local program
	for program in cardtool saa713x-list tunecast-host; do
		vm_copy_binary "$root" "$build/$program" "/bin/$program"
	done
	vm_copy_binary "$root" "$build/Corvane2k.so" /lib/saa713x/Corvane2k.so
	# This machine's lspci (pciutils), the first step of the way onto a real card, in place of
	# busybox's, which knows none of its options; without the names database it prints ids.
	rm -f "$root/bin/lspci"
	vm_copy_binary "$root" "$(command -v lspci)" /bin/lspci
	local modules="${vm_modules[$series]}"
	for name in "${vm_module_names[@]}"; do
		for program in $(cat "$modules/$name.load"); do
			cp "$modules/$program.ko" "$root/lib/modules/"
		done
	done
	if [ -n "$extra" ]; then
		[ ! -f "$extra/saa713x.ko" ] || cp "$extra/saa713x.ko" "$root/lib/modules/"
		[ ! -d "$extra/bin" ] || cp "$extra"/bin/* "$root/bin/" 2>/dev/null || true
	fi
	# The kernel's own folder of modules, with links to them and depmod's indexes, which
	# libkmod (lspci -k) and modprobe read.
	local release="${vm_package[$series]#linux-image-}" module
	mkdir "$root/lib/modules/$release"
	for module in "$root"/lib/modules/*.ko; do
		ln -s "../${module##*/}" "$root/lib/modules/$release/"
	done
	(cd "$root/lib/modules/$release" && : >modules.order && : >modules.builtin &&
		: >modules.builtin.modinfo)
	depmod -b "$root" "$release" || vm_fail "depmod cannot index the guest's modules"
	cp "$vm_folder/init" "$root/init"
	cp "$vm_folder/vfio-bind" "$vm_folder/vfio-idle" "$root/bin/"
	printf 'root:x:0:0:root:/root:/bin/sh\nuser:x:1000:1000:user:/home/user:/bin/sh\n' \
		>"$root/etc/passwd"
	printf 'root:x:0:\nuser:x:1000:\n' >"$root/etc/group"
	chown 1000:1000 "$root/home/user" 2>/dev/null || true
	chmod 755 "$root"/bin/* "$root/init"
	(cd "$root" && find . | LC_ALL=C sort | /bin/busybox cpio -o -H newc -R 0:0 2>/dev/null) >"$out"
	rm -rf "$root"
}

# Appends to initramfs $1 a second archive that holds /cases from file $2.
vm_add_cases()
{
	local initramfs="$1" cases="$2" root
	root="$(mktemp -d)"
	cp "$cases" "$root/cases"
	(cd "$root" && echo cases | /bin/busybox cpio -o -H newc -R 0:0 2>/dev/null) >>"$initramfs"
	rm -rf "$root"
}

# The QEMU arguments of a machine named in tests/vm/boots. The guest's RAM is a shared memfd,
# which the proxy device needs.
vm_machine_arguments()
{
	local memory="-object memory-backend-memfd,id=mem,size=$vm_memory,share=on -m $vm_memory"
	case "$1" in
	pc) echo "-machine pc,accel=tcg,memory-backend=mem $memory" ;;
	# A q35 machine with an IOMMU, which gives the card an IOMMU group (with intel_iommu=on
	# among the kernel arguments).
	q35-iommu) echo "-machine q35,accel=tcg,memory-backend=mem $memory -device intel-iommu" ;;
	*) vm_fail "unknown machine $1" ;;
	esac
}

# Boots the guest once: saa713x-pcidev from build $1 serves description $2 ("-" for the
# built-in card) with its trace in file $5 (none when empty); initramfs $3; kernel arguments $4
# added; machine $7 of tests/vm/boots; kernel series $8. Ended after $6 seconds (0: when the
# guest ends). no_timer_check: the kernel's test of the timer interrupt counts ticks in a busy
# loop, which a guest under TCG on a loaded machine fails ("IO-APIC + timer doesn't work!", a
# panic). The guest's init finds the configuration byte that starts the card over in its
# variable saa713x_restart, from the kernel's command line, where QEMU's line puts what the
# server gives its command (SAA713X_RESTART_BYTE). Further arguments go to QEMU (the serial
# ports: the first is the console, the second the results). The exit status is the server's
# (QEMU's when the connection ended cleanly).
vm_boot()
{
	local build="$1" description="$2" initramfs="$3" append="$4" trace="$5" seconds="$6"
	local machine series="$8"
	machine="$(vm_machine_arguments "$7")"
	shift 8
	local card=""
	[ "$description" = "-" ] || card="$description"
	local bound=()
	[ "$seconds" = 0 ] || bound=(timeout -k 5 "$seconds")
	local start_qemu='exec qemu-system-x86_64 "$@" -append "$0 saa713x_restart=$SAA713X_RESTART_BYTE"'
	# shellcheck disable=SC2086 # the machine's arguments are words
	SAA713X_SIM_CARD="$card" SAA713X_SIM_TRACE="$trace" "${bound[@]}" \
		"$build/saa713x-pcidev" -- bash -c "$start_qemu" \
		"console=ttyS0 quiet panic=-1 no_timer_check $append" $machine \
		-nodefaults -display none -no-reboot \
		-kernel "${vm_kernel[$series]}" -initrd "$initramfs" \
		-device x-pci-proxy-dev,id=card,fd=3,addr=$vm_card_slot.0 \
		"$@"
}
