# The virtual-machine test bed's pieces, sourced by tests/vm/run and tests/vm/shell: the Debian
# kernel taken out of its package (never installed), the guest's initramfs, and one boot of the
# guest with saa713x-pcidev serving the card.

vm_cache="${XDG_CACHE_HOME:-$HOME/.cache}/saa713x-vm"
vm_folder="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
vm_source="$(cd "$vm_folder/../.." && pwd)"
# The guest's PCI slot of the card, 0000:00:02.0 (the first free slot of QEMU's pc machine).
vm_card_slot=2
vm_memory=256M
# The kernel's modules the guest can load, from /lib/modules/NAME.ko (in the order to load):
# pci-stub, and vfio-pci after the modules it needs.
vm_module_names=(pci-stub irqbypass vfio_virqfd vfio vfio_iommu_type1 vfio-pci-core vfio-pci)

vm_fail()
{
	echo "tests/vm: $*" >&2
	exit 1
}

# The kernel package that linux-image-amd64 names in the package index (empty if none).
vm_kernel_package()
{
	apt-cache depends linux-image-amd64 2>/dev/null |
		awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}

# True when folder $1 holds the kernel and every module of vm_module_names.
vm_kernel_cached()
{
	local name
	[ -f "$1/vmlinux" ] || return 1
	for name in "${vm_module_names[@]}"; do
		[ -f "$1/$name.ko" ] || return 1
	done
}

# Sets vm_kernel to the uncompressed kernel (entered the PVH way, twice as fast to boot under
# TCG as the compressed image) and vm_modules to the folder with the modules of
# vm_module_names, fetching them once into the cache: apt-get download of the kernel package
# that linux-image-amd64 names, dpkg-deb -x, the kernel unpacked from its xz stream, and the
# modules unpacked where they are compressed (busybox's insmod takes plain ones). A package
# index that names no kernel, or one the registry no longer serves, is brought up to date
# first when root runs this. The cached folder is written whole and then renamed, under a
# lock, so that an interrupted fetch leaves nothing half-written and two runs at once fetch
# once.
vm_fetch_kernel()
{
	local package
	package="$(vm_kernel_package)"
	if [ -z "$package" ]; then
		package="$(ls "$vm_cache" 2>/dev/null | grep '^linux-image-' | tail -n 1)"
	fi
	if [ -z "$package" ] && [ "$(id -u)" = 0 ]; then
		apt-get update -q >&2 || true
		package="$(vm_kernel_package)"
	fi
	[ -n "$package" ] ||
		vm_fail "no kernel package known to apt-cache (linux-image-amd64) nor cached; run apt-get update"
	vm_use_kernel "$package" && return 0

	mkdir -p "$vm_cache"
	local lock
	exec {lock}>"$vm_cache/lock"
	flock -w 600 "$lock" || vm_fail "another run has held $vm_cache/lock for 10 minutes"
	# Left by fetches that were interrupted; none runs while the lock is held.
	rm -rf "$vm_cache"/fetch.*
	if ! vm_use_kernel "$package" && ! vm_fetch_package "$package"; then
		# The index may name a version the registry no longer serves.
		[ "$(id -u)" = 0 ] || vm_fail "apt-get download $package failed; run apt-get update"
		apt-get update -q >&2 || true
		package="$(vm_kernel_package)"
		[ -n "$package" ] || vm_fail "no kernel package known to apt-cache (linux-image-amd64)"
		vm_use_kernel "$package" || vm_fetch_package "$package" ||
			vm_fail "apt-get download $package failed"
	fi
	exec {lock}>&-
}

# Sets vm_kernel and vm_modules to cached package $1; true when it is there whole.
vm_use_kernel()
{
	vm_kernel="$vm_cache/$1/vmlinux"
	vm_modules="$vm_cache/$1"
	vm_kernel_cached "$vm_modules"
}

# Fetches kernel package $1 into the cache (see vm_fetch_kernel), with the cache's lock held;
# false, with apt-get's last lines, when it cannot be downloaded. (Called where a failing
# command does not end the script: each step checks its own.)
vm_fetch_package()
{
	local package="$1" dir="$vm_cache/$1" work
	work="$(mktemp -d "$vm_cache/fetch.XXXXXX")"
	echo "tests/vm: fetching $package into $dir (once)" >&2
	if ! (cd "$work" && apt-get download "$package" >apt.log 2>&1); then
		tail -n 3 "$work/apt.log" >&2
		rm -rf "$work"
		return 1
	fi
	dpkg-deb -x "$work"/*.deb "$work/root" || { rm -rf "$work"; vm_fail "dpkg-deb cannot unpack $package"; }
	local image offset
	image="$(ls "$work"/root/boot/vmlinuz-*)"
	offset="$(LC_ALL=C grep -obUaP '\xFD\x37\x7A\x58\x5A\x00' "$image" | head -n 1 | cut -d: -f1)"
	[ -n "$offset" ] || { rm -rf "$work"; vm_fail "no xz stream in $image"; }
	mkdir "$work/kernel"
	tail -c +"$((offset + 1))" "$image" | xz -dc --single-stream >"$work/kernel/vmlinux" 2>/dev/null ||
		true
	[ -s "$work/kernel/vmlinux" ] || { rm -rf "$work"; vm_fail "cannot unpack the kernel of $package"; }
	local name module
	for name in "${vm_module_names[@]}"; do
		module="$(find "$work/root/lib/modules" -name "$name.ko*" | head -n 1)"
		case "$module" in
		*.ko.xz) xz -dc "$module" >"$work/kernel/$name.ko" ;;
		*.ko) cp "$module" "$work/kernel/$name.ko" ;;
		*) false ;;
		esac || { rm -rf "$work"; vm_fail "cannot take module $name out of $package"; }
	done
	rm -rf "$dir"
	mv "$work/kernel" "$dir" || { rm -rf "$work"; vm_fail "cannot write $dir"; }
	rm -rf "$work"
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

# Writes the guest's base initramfs (busybox, the production programs and plug-in with their
# libraries, pci-stub, the init script, a root and an unprivileged user) to $2, from build $1.
vm_base_initramfs()
{
	local build="$1" out="$2" root name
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
	for name in "${vm_module_names[@]}"; do
		cp "$vm_modules/$name.ko" "$root/lib/modules/"
	done
	cp "$vm_folder/init" "$root/init"
	cp "$vm_folder/vfio-bind" "$vm_folder/vfio-idle" "$root/bin/"
	# The guest has no sudo; root runs the commands that the programs tell to run with it.
	printf '#!/bin/sh\nexec "$@"\n' >"$root/bin/sudo"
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
# added; machine $7 of tests/vm/boots. Ended after $6 seconds (0: when the guest ends).
# no_timer_check: the kernel's test of the timer interrupt counts ticks in a busy loop, which a
# guest under TCG on a loaded machine fails ("IO-APIC + timer doesn't work!", a panic).
# Further arguments go to QEMU (the serial ports: the first is the console, the second the
# results). The exit status is the server's (QEMU's when the connection ended cleanly).
vm_boot()
{
	local build="$1" description="$2" initramfs="$3" append="$4" trace="$5" seconds="$6"
	local machine
	machine="$(vm_machine_arguments "$7")"
	shift 7
	local card=""
	[ "$description" = "-" ] || card="$description"
	local bound=()
	[ "$seconds" = 0 ] || bound=(timeout -k 5 "$seconds")
	# shellcheck disable=SC2086 # the machine's arguments are words
	SAA713X_SIM_CARD="$card" SAA713X_SIM_TRACE="$trace" "${bound[@]}" \
		"$build/saa713x-pcidev" -- qemu-system-x86_64 $machine \
		-nodefaults -display none -no-reboot \
		-kernel "$vm_kernel" -initrd "$initramfs" \
		-append "console=ttyS0 quiet panic=-1 no_timer_check $append" \
		-device x-pci-proxy-dev,id=card,fd=3,addr=$vm_card_slot.0 \
		"$@"
}
