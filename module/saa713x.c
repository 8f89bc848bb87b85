// SPDX-License-Identifier: GPL-2.0
/*
 * saa713x: gives a program the SAA713x TV/radio card a user bound to this
 * driver, through one misc device node per card (/dev/video/saa713x for the
 * first, /dev/video/saa713x-N after it) and the eight requests of
 * DriverInterface.h, whose answers kernel/RequestContract.md writes down.
 *
 * The node is a privilege boundary: users other than root may open it. So
 * the card never masters the bus, its interrupt stays masked, a program maps
 * nothing but the card's own register pages, and configuration writes reach
 * the power state only, through the PCI core. One open file holds a card.
 *
 * Locks: a file's map_lock serialises its map and unmap requests and is
 * never taken under the mmap lock; the fault path takes the mmap lock, then
 * the card's lock; a file's names_lock is taken last. No user copy, vm_mmap
 * or vm_munmap runs under a card's lock.
 */

#include <linux/fs.h>
#include <linux/idr.h>
#include <linux/ioport.h>
#include <linux/kref.h>
#include <linux/list.h>
#include <linux/miscdevice.h>
#include <linux/mm.h>
#include <linux/mman.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/pid.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/sysfs.h>
#include <linux/uaccess.h>
#include <linux/version.h>

#include "kernel/DriverInterface.h"

#define SAA713X_NAME		"saa713x"
#define SAA713X_VENDOR		0x1131
#define SAA713X_WINDOW_BAR	0
#define SAA713X_CONFIG_SIZE	256
#define SAA713X_LIST_MISSING	(-1)	/* GET_PCI_INFO status: no device */

/*
 * Version differences between the kernel series the module builds on: a
 * VMA's flags are set through vm_flags_set() from 6.3. (The node has no
 * llseek on either series, no_llseek being gone in 6.12: nonseekable_open
 * refuses seeking.)
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 3, 0)
static inline void saa713x_vma_set_flags(struct vm_area_struct *vma,
					 vm_flags_t flags)
{
	vm_flags_set(vma, flags);
}
#else
static inline void saa713x_vma_set_flags(struct vm_area_struct *vma,
					 vm_flags_t flags)
{
	vma->vm_flags |= flags;
}
#endif

static const unsigned short saa713x_devices[] = {
	0x7130, 0x7133, 0x7134, 0x7135,
};

/* The power states of the control/status register's state field. */
static const pci_power_t saa713x_states[] = {
	PCI_D0, PCI_D1, PCI_D2, PCI_D3hot,
};

static DEFINE_IDA(saa713x_ida);
static const struct vm_operations_struct saa713x_vm_ops;

/*
 * One bound card. Counted: a reference for the binding, one per open file
 * and one per mapping record, so that a file or mapping that outlives remove
 * still finds it; pdev is cleared at remove and never touched after.
 */
struct saa713x_card {
	struct kref ref;
	struct mutex lock;		/* guards pdev, decodes, holder(_pid) */
	struct pci_dev *pdev;
	struct file *holder;		/* the open file that holds the card */
	struct pid *holder_pid;
	struct resource *pad;		/* the rest of the window's page */
	resource_size_t window;		/* the register window's start */
	resource_size_t window_len;
	unsigned long window_pages;	/* pages a program may map, 0: none */
	bool decodes;			/* in D0 with memory decoding on */
	u8 bus;
	u8 devfn;
	int index;
	char name[20];
	char nodename[32];
	struct miscdevice misc;
};

/* One open file: the card it holds and its mappings, kept under names. */
struct saa713x_file {
	struct saa713x_card *card;
	struct mutex map_lock;
	struct task_struct *mapper;	/* inside DRIVER_MAP_MEMORY's vm_mmap */
	struct saa713x_map *pending;	/* the record that mmap attaches */
	spinlock_t names_lock;		/* guards names and the records' vmas */
	struct list_head names;
};

/* A mapping made by DRIVER_MAP_MEMORY, counted per VMA. */
struct saa713x_map {
	struct kref ref;
	struct saa713x_file *sf;
	struct saa713x_card *card;
	struct list_head entry;		/* in sf->names while listed */
	bool listed;
	int vmas;
	unsigned long start;
	unsigned long pgoff;
	unsigned long pages;
	char name[B_OS_NAME_LENGTH];
};

static void saa713x_card_free(struct kref *ref)
{
	struct saa713x_card *card = container_of(ref, struct saa713x_card, ref);

	mutex_destroy(&card->lock);
	kfree(card);
}

static void saa713x_card_put(struct saa713x_card *card)
{
	kref_put(&card->ref, saa713x_card_free);
}

static void saa713x_map_free(struct kref *ref)
{
	struct saa713x_map *map = container_of(ref, struct saa713x_map, ref);

	saa713x_card_put(map->card);
	kfree(map);
}

static void saa713x_map_put(struct saa713x_map *map)
{
	kref_put(&map->ref, saa713x_map_free);
}

/* Bus mastering off and the interrupt masked, as after every power change. */
static void saa713x_quiesce(struct pci_dev *pdev)
{
	pci_clear_master(pdev);
	pci_intx(pdev, 0);
}

static bool saa713x_is_card(struct saa713x_card *card, u8 bus, u8 device,
			    u8 function)
{
	return bus == card->bus && PCI_DEVFN(device, function) == card->devfn;
}

/* Takes the card's pages from every mapping; called with its lock held. */
static void saa713x_zap(struct saa713x_card *card)
{
	if (card->holder)
		unmap_mapping_range(card->holder->f_mapping, 0, 0, 1);
}

/*
 * Notes whether the window decodes: in D0 with memory decoding on. Where it
 * does not, its pages leave every mapping and a fault gets SIGBUS, since an
 * access the function does not answer may end in an error that the platform
 * takes for fatal. Called with the card's lock held.
 */
static void saa713x_note_decoding(struct saa713x_card *card,
				  struct pci_dev *pdev)
{
	u16 pmcsr, command;

	pci_read_config_word(pdev, pdev->pm_cap + PCI_PM_CTRL, &pmcsr);
	pci_read_config_word(pdev, PCI_COMMAND, &command);
	card->decodes = saa713x_states[pmcsr & PCI_PM_CTRL_STATE_MASK] ==
			PCI_D0 && (command & PCI_COMMAND_MEMORY);
	if (!card->decodes)
		saa713x_zap(card);
}

/* Locks the card and returns its PCI device, or NULL (unlocked) if removed. */
static struct pci_dev *saa713x_lock(struct saa713x_card *card)
{
	mutex_lock(&card->lock);
	if (card->pdev)
		return card->pdev;
	mutex_unlock(&card->lock);
	return NULL;
}

/* Requests */

static int saa713x_fill_info(struct pci_dev *pdev, struct pci_info *info)
{
	int i;

	info->vendor_id = pdev->vendor;
	info->device_id = pdev->device;
	info->bus = pdev->bus->number;
	info->device = PCI_SLOT(pdev->devfn);
	info->function = PCI_FUNC(pdev->devfn);
	info->revision = pdev->revision;
	info->class_api = pdev->class & 0xff;
	info->class_sub = (pdev->class >> 8) & 0xff;
	info->class_base = (pdev->class >> 16) & 0xff;
	pci_read_config_byte(pdev, PCI_HEADER_TYPE, &info->header_type);
	info->u.h0.subsystem_id = pdev->subsystem_device;
	info->u.h0.subsystem_vendor_id = pdev->subsystem_vendor;
	for (i = 0; i < kPCIBaseRegisterCount; i++) {
		resource_size_t start = pci_resource_start(pdev, i);
		resource_size_t len = pci_resource_len(pdev, i);
		unsigned long flags = pci_resource_flags(pdev, i);
		u8 bits = 0;

		if (!len)
			continue;
		if (start > U32_MAX || len - 1 > U32_MAX - start)
			return -EOVERFLOW;
		if (flags & IORESOURCE_IO)
			bits = PCI_BASE_ADDRESS_SPACE_IO;
		if (flags & IORESOURCE_MEM_64)
			bits |= PCI_BASE_ADDRESS_MEM_TYPE_64;
		if (flags & IORESOURCE_PREFETCH)
			bits |= PCI_BASE_ADDRESS_MEM_PREFETCH;
		info->u.h0.base_registers[i] = start;
		info->u.h0.base_register_sizes[i] = len;
		info->u.h0.base_register_flags[i] = bits;
	}
	return 0;
}

static int saa713x_get_info(struct saa713x_card *card,
			    struct pci_info_args __user *uargs)
{
	struct pci_info_args args;
	struct pci_info info;
	struct pci_dev *pdev;
	int err;

	if (copy_from_user(&args, uargs, sizeof(args)))
		return -EFAULT;
	if (!args.info)
		return -EINVAL;
	if (args.index != 0)
		return put_user(SAA713X_LIST_MISSING, &uargs->status);

	memset(&info, 0, sizeof(info));
	pdev = saa713x_lock(card);
	if (!pdev)
		return -ENODEV;
	err = saa713x_fill_info(pdev, &info);
	mutex_unlock(&card->lock);
	if (err)
		return err;

	if (copy_to_user(args.info, &info, sizeof(info)))
		return -EFAULT;
	return put_user(0, &uargs->status);
}

/* The block's access: 1, 2 or 4 bytes inside the space, on the card. */
static int saa713x_check_config(struct saa713x_card *card,
				const struct pci_config_args *args)
{
	if (args->size != 1 && args->size != 2 && args->size != 4)
		return -EINVAL;
	if (args->offset + args->size > SAA713X_CONFIG_SIZE)
		return -EINVAL;
	if (!saa713x_is_card(card, args->bus, args->device, args->function))
		return -EINVAL;
	return 0;
}

/* Reads size bytes at offset; an access off its natural alignment by bytes. */
static int saa713x_read_config(struct pci_dev *pdev, int offset, int size,
			       u32 *value)
{
	u16 word;
	u8 byte;
	int err = 0;
	int i;

	if (size == 4 && !(offset & 3))
		return pci_user_read_config_dword(pdev, offset, value);
	if (size == 2 && !(offset & 1)) {
		err = pci_user_read_config_word(pdev, offset, &word);
		*value = word;
		return err;
	}
	*value = 0;
	for (i = 0; i < size && !err; i++) {
		err = pci_user_read_config_byte(pdev, offset + i, &byte);
		*value |= (u32)byte << (8 * i);
	}
	return err;
}

static int saa713x_get_config(struct saa713x_card *card,
			      struct pci_config_args __user *uargs)
{
	struct pci_config_args args;
	struct pci_dev *pdev;
	u32 value;
	int err;

	if (copy_from_user(&args, uargs, sizeof(args)))
		return -EFAULT;
	err = saa713x_check_config(card, &args);
	if (err)
		return err;

	pdev = saa713x_lock(card);
	if (!pdev)
		return -ENODEV;
	err = saa713x_read_config(pdev, args.offset, args.size, &value);
	mutex_unlock(&card->lock);
	if (err)
		return err;

	return put_user(value, &uargs->value);
}

/*
 * Moves the card to a power state through the PCI core, which waits the
 * transition's delay; the configuration is saved before leaving D0 and
 * restored on return, and bus mastering and the interrupt are made safe
 * again after. The state is read from the card first: a write behind the
 * core's back (the config file) leaves the core's own record stale. The
 * window leaves the mappings before the card leaves D0, and is let back only
 * where the card decodes again.
 */
static int saa713x_set_power(struct saa713x_card *card, struct pci_dev *pdev,
			     pci_power_t state)
{
	u16 pmcsr;
	int err;

	if (state != PCI_D0) {
		card->decodes = false;
		saa713x_zap(card);
	}
	pci_read_config_word(pdev, pdev->pm_cap + PCI_PM_CTRL, &pmcsr);
	pdev->current_state = saa713x_states[pmcsr & PCI_PM_CTRL_STATE_MASK];
	if (pdev->current_state == PCI_D0 && state != PCI_D0)
		pci_save_state(pdev);
	err = pci_set_power_state(pdev, state);
	if (!err && state == PCI_D0)
		pci_restore_state(pdev);
	saa713x_quiesce(pdev);
	if (!err && state == PCI_D0)
		pci_save_state(pdev);
	saa713x_note_decoding(card, pdev);
	return err;
}

/*
 * Only the power-management control/status bytes are written, and of them
 * only the power state, by saa713x_set_power; the other bits stay as the
 * PCI core keeps them. Every other byte is refused.
 */
static int saa713x_set_config(struct saa713x_card *card,
			      struct pci_config_args __user *uargs)
{
	struct pci_config_args args;
	struct pci_dev *pdev;
	int control, err;

	if (copy_from_user(&args, uargs, sizeof(args)))
		return -EFAULT;
	err = saa713x_check_config(card, &args);
	if (err)
		return err;

	pdev = saa713x_lock(card);
	if (!pdev)
		return -ENODEV;
	control = pdev->pm_cap + PCI_PM_CTRL;
	if (args.offset < control || args.offset + args.size > control + 2)
		err = -EPERM;
	else if (args.offset == control)
		err = saa713x_set_power(card, pdev,
					saa713x_states[args.value &
						       PCI_PM_CTRL_STATE_MASK]);
	mutex_unlock(&card->lock);
	return err;
}

/* The file's record under name, with a reference, or NULL. */
static struct saa713x_map *saa713x_find(struct saa713x_file *sf,
					const char *name)
{
	struct saa713x_map *map;

	list_for_each_entry(map, &sf->names, entry) {
		if (!strcmp(map->name, name)) {
			kref_get(&map->ref);
			return map;
		}
	}
	return NULL;
}

/* Copies a name, kept on its first B_OS_NAME_LENGTH - 1 bytes. */
static int saa713x_copy_name(char *name, const char __user *uname)
{
	long len;

	if (!uname)
		return -EINVAL;
	memset(name, 0, B_OS_NAME_LENGTH);
	len = strncpy_from_user(name, uname, B_OS_NAME_LENGTH - 1);
	return len < 0 ? -EFAULT : 0;
}

/*
 * The pages of the register window that [physical, physical + len) covers:
 * their offset from the window's start in pgoff. -EINVAL outside the window,
 * -EPERM where the window's page cannot be mapped safely.
 */
static int saa713x_window_pages(struct saa713x_card *card, u64 physical,
				u64 len, unsigned long *pgoff)
{
	u64 start = card->window & PAGE_MASK;
	u64 end = PAGE_ALIGN((u64)card->window + card->window_len);

	if (physical < start || physical + len > end)
		return -EINVAL;
	if (!card->window_pages)
		return -EPERM;
	*pgoff = (physical - start) >> PAGE_SHIFT;
	return 0;
}

/* Removes the mapping under name, when it is still this file's. */
static int saa713x_unmap_name(struct saa713x_file *sf, const char *name)
{
	struct mm_struct *mm = current->mm;
	struct vm_area_struct *vma;
	struct saa713x_map *map;
	unsigned long start, len;
	bool ours;

	spin_lock(&sf->names_lock);
	map = saa713x_find(sf, name);
	spin_unlock(&sf->names_lock);
	if (!map)
		return -ENOENT;

	start = map->start;
	len = map->pages << PAGE_SHIFT;
	mmap_read_lock(mm);
	vma = vma_lookup(mm, start);
	ours = vma && vma->vm_ops == &saa713x_vm_ops &&
	       vma->vm_private_data == map && vma->vm_start == start &&
	       vma->vm_end == start + len;
	mmap_read_unlock(mm);
	saa713x_map_put(map);
	if (!ours)
		return -ENOENT;
	return vm_munmap(start, len);
}

/* Maps the pages of a checked request under name; the address in *address. */
static int saa713x_map_memory(struct file *file, const struct memory_args *args,
			      const char *name, void __user **address)
{
	struct saa713x_file *sf = file->private_data;
	struct saa713x_card *card = sf->card;
	u64 len = PAGE_ALIGN((u64)args->size);
	unsigned long pgoff = 0, prot = 0, addr;
	struct saa713x_map *map, *other;
	int err;

	if (args->protection & B_READ_AREA)
		prot |= PROT_READ;
	if (args->protection & B_WRITE_AREA)
		prot |= PROT_WRITE;
	if (!saa713x_lock(card))
		return -ENODEV;
	err = saa713x_window_pages(card, args->physical_address, len, &pgoff);
	mutex_unlock(&card->lock);
	if (err)
		return err;

	map = kzalloc(sizeof(*map), GFP_KERNEL_ACCOUNT);
	if (!map)
		return -ENOMEM;
	kref_init(&map->ref);
	kref_get(&card->ref);
	map->sf = sf;
	map->card = card;
	map->pgoff = pgoff;
	map->pages = len >> PAGE_SHIFT;
	strscpy(map->name, name, sizeof(map->name));

	mutex_lock(&sf->map_lock);
	spin_lock(&sf->names_lock);
	other = saa713x_find(sf, name);
	spin_unlock(&sf->names_lock);
	if (other) {
		saa713x_map_put(other);
		err = -EEXIST;
		goto unlock;
	}

	sf->pending = map;
	WRITE_ONCE(sf->mapper, current);
	addr = vm_mmap(file, 0, len, prot, MAP_SHARED, pgoff << PAGE_SHIFT);
	WRITE_ONCE(sf->mapper, NULL);
	sf->pending = NULL;

	spin_lock(&sf->names_lock);
	if (IS_ERR_VALUE(addr) && map->vmas) {
		/* A mapping undone after mmap without close. */
		map->vmas = 0;
		saa713x_map_put(map);
	}
	if (!IS_ERR_VALUE(addr) && map->vmas) {
		list_add(&map->entry, &sf->names);
		map->listed = true;
	}
	spin_unlock(&sf->names_lock);
	err = IS_ERR_VALUE(addr) ? (int)addr : 0;
	if (!err)
		*address = (void __user *)addr;
unlock:
	mutex_unlock(&sf->map_lock);
	saa713x_map_put(map);
	return err;
}

/*
 * A refused map answers a null address; a granted one whose answer cannot
 * be written is undone.
 */
static int saa713x_map(struct file *file, struct memory_args __user *uargs)
{
	struct saa713x_file *sf = file->private_data;
	char name[B_OS_NAME_LENGTH];
	void __user *address = NULL;
	struct memory_args args;
	int err;

	if (copy_from_user(&args, uargs, sizeof(args)))
		return -EFAULT;
	if (!args.name || !args.size || !PAGE_ALIGNED(args.physical_address) ||
	    !(args.protection & (B_READ_AREA | B_WRITE_AREA)))
		err = -EINVAL;
	else
		err = saa713x_copy_name(name, args.name);
	if (!err)
		err = saa713x_map_memory(file, &args, name, &address);

	if (put_user(address, &uargs->virtual_address) && !err) {
		mutex_lock(&sf->map_lock);
		saa713x_unmap_name(sf, name);
		mutex_unlock(&sf->map_lock);
		err = -EFAULT;
	}
	return err;
}

static int saa713x_unmap(struct file *file, struct memory_args __user *uargs)
{
	struct saa713x_file *sf = file->private_data;
	char name[B_OS_NAME_LENGTH];
	struct memory_args args;
	int err;

	if (copy_from_user(&args, uargs, sizeof(args)))
		return -EFAULT;
	err = saa713x_copy_name(name, args.name);
	if (err)
		return err;

	mutex_lock(&sf->map_lock);
	err = saa713x_unmap_name(sf, name);
	mutex_unlock(&sf->map_lock);
	return err;
}

/*
 * Locking memory and physical addresses serve DMA, which the card is never
 * allowed: the requests are checked, then refused.
 */
static int saa713x_dma_request(struct memory_args __user *uargs,
			       bool needs_size)
{
	struct memory_args args;

	if (copy_from_user(&args, uargs, sizeof(args)))
		return -EFAULT;
	if (!args.virtual_address || (needs_size && !args.size))
		return -EINVAL;
	return -EPERM;
}

static long saa713x_ioctl(struct file *file, unsigned int cmd,
			  unsigned long arg)
{
	struct saa713x_file *sf = file->private_data;
	void __user *uargs = (void __user *)arg;

	switch (cmd) {
	case SAA713X_IOC(DRIVER_GET_PCI_INFO):
		return saa713x_get_info(sf->card, uargs);
	case SAA713X_IOC(DRIVER_GET_PCI_CONFIG):
		return saa713x_get_config(sf->card, uargs);
	case SAA713X_IOC(DRIVER_SET_PCI_CONFIG):
		return saa713x_set_config(sf->card, uargs);
	case SAA713X_IOC(DRIVER_MAP_MEMORY):
		return saa713x_map(file, uargs);
	case SAA713X_IOC(DRIVER_UNMAP_MEMORY):
		return saa713x_unmap(file, uargs);
	case SAA713X_IOC(DRIVER_LOCK_MEMORY):
	case SAA713X_IOC(DRIVER_UNLOCK_MEMORY):
		return saa713x_dma_request(uargs, true);
	case SAA713X_IOC(DRIVER_GET_PHYSICAL_ADDRESS):
		return saa713x_dma_request(uargs, false);
	default:
		return -ENOTTY;
	}
}

/* Mappings */

static void saa713x_vm_open(struct vm_area_struct *vma)
{
	struct saa713x_map *map = vma->vm_private_data;

	spin_lock(&map->sf->names_lock);
	map->vmas++;
	spin_unlock(&map->sf->names_lock);
	kref_get(&map->ref);
}

static void saa713x_vm_close(struct vm_area_struct *vma)
{
	struct saa713x_map *map = vma->vm_private_data;

	spin_lock(&map->sf->names_lock);
	if (--map->vmas == 0 && map->listed) {
		list_del(&map->entry);
		map->listed = false;
	}
	spin_unlock(&map->sf->names_lock);
	saa713x_map_put(map);
}

/* Splitting a mapping or moving it would part it from its name. */
static int saa713x_vm_may_split(struct vm_area_struct *vma, unsigned long addr)
{
	return -EINVAL;
}

static int saa713x_vm_mremap(struct vm_area_struct *vma)
{
	return -EINVAL;
}

/*
 * The register page is inserted at the first access, with the card's lock
 * held, so that remove and a power change, which zap every mapping under
 * that lock, leave nothing behind: an access after remove, or while the card
 * does not decode, gets SIGBUS.
 */
static vm_fault_t saa713x_vm_fault(struct vm_fault *vmf)
{
	struct saa713x_map *map = vmf->vma->vm_private_data;
	struct saa713x_card *card = map->card;
	vm_fault_t ret = VM_FAULT_SIGBUS;

	if (!saa713x_lock(card))
		return VM_FAULT_SIGBUS;
	if (card->decodes && vmf->pgoff < card->window_pages)
		ret = vmf_insert_pfn(vmf->vma, vmf->address,
				     (card->window >> PAGE_SHIFT) + vmf->pgoff);
	mutex_unlock(&card->lock);
	return ret;
}

static const struct vm_operations_struct saa713x_vm_ops = {
	.open = saa713x_vm_open,
	.close = saa713x_vm_close,
	.may_split = saa713x_vm_may_split,
	.mremap = saa713x_vm_mremap,
	.fault = saa713x_vm_fault,
};

/* The node maps only from inside DRIVER_MAP_MEMORY, the record it made. */
static int saa713x_mmap(struct file *file, struct vm_area_struct *vma)
{
	struct saa713x_file *sf = file->private_data;
	struct saa713x_map *map;

	if (READ_ONCE(sf->mapper) != current || !sf->pending)
		return -EPERM;
	map = sf->pending;
	if (!(vma->vm_flags & VM_SHARED) || vma->vm_pgoff != map->pgoff ||
	    vma_pages(vma) != map->pages)
		return -EINVAL;

	vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	saa713x_vma_set_flags(vma, VM_IO | VM_PFNMAP | VM_DONTEXPAND |
			      VM_DONTDUMP | VM_DONTCOPY);
	vma->vm_ops = &saa713x_vm_ops;
	vma->vm_private_data = map;
	spin_lock(&sf->names_lock);
	map->vmas = 1;
	map->start = vma->vm_start;
	spin_unlock(&sf->names_lock);
	kref_get(&map->ref);
	sf->pending = NULL;
	return 0;
}

/* Open and release */

static int saa713x_open(struct inode *inode, struct file *file)
{
	struct miscdevice *misc = file->private_data;
	struct saa713x_card *card = container_of(misc, struct saa713x_card,
						 misc);
	struct saa713x_file *sf;
	int err = 0;

	if ((file->f_mode & (FMODE_READ | FMODE_WRITE)) !=
	    (FMODE_READ | FMODE_WRITE))
		return -EACCES;
	sf = kzalloc(sizeof(*sf), GFP_KERNEL);
	if (!sf)
		return -ENOMEM;

	mutex_lock(&card->lock);
	if (!card->pdev) {
		err = -ENODEV;
	} else if (card->holder) {
		err = -EBUSY;
	} else {
		card->holder = file;
		card->holder_pid = get_pid(task_tgid(current));
		kref_get(&card->ref);
	}
	mutex_unlock(&card->lock);
	if (err) {
		kfree(sf);
		return err;
	}

	sf->card = card;
	mutex_init(&sf->map_lock);
	spin_lock_init(&sf->names_lock);
	INIT_LIST_HEAD(&sf->names);
	file->private_data = sf;
	return nonseekable_open(inode, file);
}

/* The last close: every mapping of the file is gone before it. */
static int saa713x_release(struct inode *inode, struct file *file)
{
	struct saa713x_file *sf = file->private_data;
	struct saa713x_card *card = sf->card;

	mutex_lock(&card->lock);
	card->holder = NULL;
	put_pid(card->holder_pid);
	card->holder_pid = NULL;
	mutex_unlock(&card->lock);

	WARN_ON(!list_empty(&sf->names));
	mutex_destroy(&sf->map_lock);
	kfree(sf);
	saa713x_card_put(card);
	return 0;
}

static const struct file_operations saa713x_fops = {
	.owner = THIS_MODULE,
	.open = saa713x_open,
	.release = saa713x_release,
	.unlocked_ioctl = saa713x_ioctl,
	.mmap = saa713x_mmap,
};

/* The process that holds the card, in the reader's pid namespace. */
static ssize_t holder_show(struct device *dev, struct device_attribute *attr,
			   char *buf)
{
	struct miscdevice *misc = dev_get_drvdata(dev);
	struct saa713x_card *card = container_of(misc, struct saa713x_card,
						 misc);
	ssize_t len = 0;

	mutex_lock(&card->lock);
	if (card->holder_pid)
		len = sysfs_emit(buf, "%d\n", pid_vnr(card->holder_pid));
	mutex_unlock(&card->lock);
	return len;
}
static DEVICE_ATTR_RO(holder);

static struct attribute *saa713x_attrs[] = {
	&dev_attr_holder.attr,
	NULL,
};
ATTRIBUTE_GROUPS(saa713x);

/* Probe and remove */

static bool saa713x_supported(struct pci_dev *pdev)
{
	int i;

	if (pdev->vendor != SAA713X_VENDOR ||
	    pdev->hdr_type != PCI_HEADER_TYPE_NORMAL)
		return false;
	for (i = 0; i < ARRAY_SIZE(saa713x_devices); i++)
		if (pdev->device == saa713x_devices[i])
			return true;
	return false;
}

/*
 * A window smaller than a page is mapped only when it starts on a page and
 * the rest of its page is reserved for the card, so that nothing else can
 * be placed there.
 */
static void saa713x_reserve_page(struct saa713x_card *card,
				 struct pci_dev *pdev)
{
	struct resource *window = &pdev->resource[SAA713X_WINDOW_BAR];
	struct resource *pad;

	if (!PAGE_ALIGNED(card->window) || !window->parent)
		return;
	if (card->window_len >= PAGE_SIZE) {
		card->window_pages = card->window_len >> PAGE_SHIFT;
		return;
	}
	pad = kzalloc(sizeof(*pad), GFP_KERNEL);
	if (!pad)
		return;
	pad->name = card->name;
	pad->start = card->window + card->window_len;
	pad->end = card->window + PAGE_SIZE - 1;
	pad->flags = IORESOURCE_MEM | IORESOURCE_BUSY;
	if (request_resource(window->parent, pad)) {
		dev_info(&pdev->dev, "the register window's page is shared: not mapped\n");
		kfree(pad);
		return;
	}
	card->pad = pad;
	card->window_pages = 1;
}

static void saa713x_release_page(struct saa713x_card *card)
{
	if (!card->pad)
		return;
	release_resource(card->pad);
	kfree(card->pad);
	card->pad = NULL;
}

/* True when the function's INTx disable bit holds. */
static bool saa713x_intx_masked(struct pci_dev *pdev)
{
	u16 command;

	if (!pci_intx_mask_supported(pdev))
		return false;
	pci_intx(pdev, 0);
	pci_read_config_word(pdev, PCI_COMMAND, &command);
	return command & PCI_COMMAND_INTX_DISABLE;
}

static int saa713x_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	struct saa713x_card *card;
	int err;

	if (!saa713x_supported(pdev) || !pdev->pm_cap)
		return -ENODEV;
	if (!(pci_resource_flags(pdev, SAA713X_WINDOW_BAR) & IORESOURCE_MEM))
		return -ENODEV;

	card = kzalloc(sizeof(*card), GFP_KERNEL);
	if (!card)
		return -ENOMEM;
	kref_init(&card->ref);
	mutex_init(&card->lock);
	card->index = ida_alloc(&saa713x_ida, GFP_KERNEL);
	if (card->index < 0) {
		err = card->index;
		goto free;
	}
	if (card->index == 0)
		strscpy(card->name, SAA713X_NAME, sizeof(card->name));
	else
		snprintf(card->name, sizeof(card->name), SAA713X_NAME "-%d",
			 card->index);
	snprintf(card->nodename, sizeof(card->nodename), "video/%s",
		 card->name);

	err = pci_enable_device_mem(pdev);
	if (err)
		goto ida;
	saa713x_quiesce(pdev);
	if (!saa713x_intx_masked(pdev)) {
		dev_err(&pdev->dev, "cannot mask the interrupt: refused\n");
		err = -ENODEV;
		goto disable;
	}
	err = pci_request_region(pdev, SAA713X_WINDOW_BAR, SAA713X_NAME);
	if (err)
		goto disable;

	card->pdev = pdev;
	card->bus = pdev->bus->number;
	card->devfn = pdev->devfn;
	card->window = pci_resource_start(pdev, SAA713X_WINDOW_BAR);
	card->window_len = pci_resource_len(pdev, SAA713X_WINDOW_BAR);
	saa713x_reserve_page(card, pdev);
	saa713x_note_decoding(card, pdev);
	pci_save_state(pdev);
	pci_set_drvdata(pdev, card);

	card->misc.minor = MISC_DYNAMIC_MINOR;
	card->misc.name = card->name;
	card->misc.nodename = card->nodename;
	card->misc.mode = 0660;
	card->misc.fops = &saa713x_fops;
	card->misc.parent = &pdev->dev;
	card->misc.groups = saa713x_groups;
	err = misc_register(&card->misc);
	if (err)
		goto release;
	dev_info(&pdev->dev, "published as /dev/%s\n", card->nodename);
	return 0;

release:
	saa713x_release_page(card);
	pci_release_region(pdev, SAA713X_WINDOW_BAR);
disable:
	pci_disable_device(pdev);
ida:
	ida_free(&saa713x_ida, card->index);
free:
	saa713x_card_put(card);
	return err;
}

/*
 * No new open after misc_deregister; then the card is let go under its lock
 * and the holder's mappings zapped, so that they fault (SIGBUS) from now on.
 * Files and mappings that remain keep the record, never the PCI device.
 */
static void saa713x_remove(struct pci_dev *pdev)
{
	struct saa713x_card *card = pci_get_drvdata(pdev);

	misc_deregister(&card->misc);
	mutex_lock(&card->lock);
	card->pdev = NULL;
	saa713x_zap(card);
	mutex_unlock(&card->lock);

	saa713x_release_page(card);
	pci_release_region(pdev, SAA713X_WINDOW_BAR);
	pci_disable_device(pdev);
	ida_free(&saa713x_ida, card->index);
	saa713x_card_put(card);
}

/*
 * A resume may find bus mastering back on: it is cleared again; and the card
 * back in D0 where a program had left it in another state.
 */
static int saa713x_resume(struct device *dev)
{
	struct saa713x_card *card = dev_get_drvdata(dev);
	struct pci_dev *pdev = saa713x_lock(card);

	if (!pdev)
		return 0;
	saa713x_quiesce(pdev);
	saa713x_note_decoding(card, pdev);
	mutex_unlock(&card->lock);
	return 0;
}

static const struct dev_pm_ops saa713x_pm_ops = {
	.resume = saa713x_resume,
	.thaw = saa713x_resume,
	.restore = saa713x_resume,
};

/* No id table: a user binds a card on purpose (driver_override, new_id). */
static struct pci_driver saa713x_driver = {
	.name = SAA713X_NAME,
	.probe = saa713x_probe,
	.remove = saa713x_remove,
	.driver.pm = &saa713x_pm_ops,
};

static int __init saa713x_init(void)
{
	return pci_register_driver(&saa713x_driver);
}

static void __exit saa713x_exit(void)
{
	pci_unregister_driver(&saa713x_driver);
	ida_destroy(&saa713x_ida);
}

module_init(saa713x_init);
module_exit(saa713x_exit);

MODULE_DESCRIPTION("Node and control requests for SAA713x TV/radio cards");
MODULE_LICENSE("GPL");
