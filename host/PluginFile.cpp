// The plug-in file's checks: its type, then the extents its ELF headers declare.
#include "host/PluginFile.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/FormattedText.h"

namespace {

enum file_verdict {
	FILE_LOADABLE,   // as far as the checks go; dlopen decides the rest
	FILE_TOO_SHORT,  // shorter than its ELF headers declare
	FILE_NOT_REGULAR // a FIFO, a device, a folder, ...
};


bool
ReadAt(int fd, uint64_t offset, void* buffer, size_t length)
{
	ssize_t count = pread(fd, buffer, length, static_cast<off_t>(offset));
	return count == static_cast<ssize_t>(length);
}


// Whether length bytes from offset lie inside a file of fileSize bytes, without overflow.
bool
Fits(uint64_t offset, uint64_t length, uint64_t fileSize)
{
	return offset <= fileSize && length <= fileSize - offset;
}


// The header, the two header tables and every loadable segment of an ELF file of one class.
// Entry sizes other than the class's own are left to dlopen, which refuses them.
template <typename Header, typename ProgramHeader>
file_verdict
CheckExtents(int fd, uint64_t fileSize)
{
	Header header;
	if (!Fits(0, sizeof(header), fileSize) || !ReadAt(fd, 0, &header, sizeof(header)))
		return FILE_TOO_SHORT;

	uint64_t programTable = static_cast<uint64_t>(header.e_phnum) * header.e_phentsize;
	uint64_t sectionTable = static_cast<uint64_t>(header.e_shnum) * header.e_shentsize;
	if (!Fits(header.e_phoff, programTable, fileSize) ||
		!Fits(header.e_shoff, sectionTable, fileSize))
		return FILE_TOO_SHORT;
	if (header.e_phentsize != sizeof(ProgramHeader))
		return FILE_LOADABLE;

	for (uint64_t i = 0; i < header.e_phnum; i++) {
		ProgramHeader segment;
		if (!ReadAt(fd, header.e_phoff + i * sizeof(segment), &segment, sizeof(segment)))
			return FILE_TOO_SHORT;
		if (segment.p_type == PT_LOAD && !Fits(segment.p_offset, segment.p_filesz, fileSize))
			return FILE_TOO_SHORT;
	}
	return FILE_LOADABLE;
}


file_verdict
CheckOpenFile(int fd)
{
	struct stat info;
	if (fstat(fd, &info) != 0)
		return FILE_LOADABLE;
	if (!S_ISREG(info.st_mode))
		return FILE_NOT_REGULAR;

	uint64_t fileSize = static_cast<uint64_t>(info.st_size);
	unsigned char ident[EI_NIDENT];
	if (!ReadAt(fd, 0, ident, sizeof(ident)) || memcmp(ident, ELFMAG, SELFMAG) != 0)
		return FILE_LOADABLE;
	if (ident[EI_CLASS] == ELFCLASS64)
		return CheckExtents<Elf64_Ehdr, Elf64_Phdr>(fd, fileSize);
	if (ident[EI_CLASS] == ELFCLASS32)
		return CheckExtents<Elf32_Ehdr, Elf32_Phdr>(fd, fileSize);
	return FILE_LOADABLE;
}


// The type is checked before the file is opened, so that opening a FIFO or a device never
// waits or has an effect, and again on the descriptor, for a file swapped in between.
// O_NONBLOCK keeps the open of a FIFO swapped in from waiting for a writer.
file_verdict
CheckFile(const std::string& path)
{
	struct stat info;
	if (stat(path.c_str(), &info) != 0)
		return FILE_LOADABLE;
	if (!S_ISREG(info.st_mode))
		return FILE_NOT_REGULAR;

	int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return FILE_LOADABLE;
	file_verdict verdict = CheckOpenFile(fd);
	close(fd);
	return verdict;
}

} // namespace


bool
CheckPluginFile(const char* program, const std::string& path)
{
	std::string shown = EscapedText(path);
	switch (CheckFile(path)) {
	case FILE_LOADABLE:
		return true;
	case FILE_TOO_SHORT:
		fprintf(stderr, "%s: cannot load plug-in: %s: file too short for its ELF headers\n",
				program, shown.c_str());
		return false;
	case FILE_NOT_REGULAR:
		fprintf(stderr, "%s: cannot load plug-in: %s: not a regular file\n", program,
				shown.c_str());
		return false;
	}
	return false;
}
