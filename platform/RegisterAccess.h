// Register-access primitives: every load and store of a chip's register window goes through
// these. On real hardware each one is a single volatile access of its width; where a register
// model is attached for the address, the access goes to the model instead.
#ifndef PLATFORM_REGISTER_ACCESS_H
#define PLATFORM_REGISTER_ACCESS_H

#include <atomic>

#include "platform/Types.h"

// A device model behind a range of addresses (the simulated card's register window).
class RegisterModel {
public:
	virtual ~RegisterModel() {}

	// width is 8 or 32; address lies inside the attached range.
	virtual uint32 ReadRegister(volatile void* address, int width) = 0;
	virtual void WriteRegister(volatile void* address, int width, uint32 value) = 0;
};

// Routes accesses to [start, start + size) to model until detached.
void attach_register_model(volatile void* start, size_t size, RegisterModel* model);
void detach_register_model(volatile void* start);

namespace platform_detail {
extern std::atomic<int> gAttachedModels;
uint32 modeled_read(volatile void* address, int width);
void modeled_write(volatile void* address, int width, uint32 value);
} // namespace platform_detail

inline bool
has_register_models()
{
	return __builtin_expect(platform_detail::gAttachedModels.load(std::memory_order_relaxed) != 0,
							0);
}

inline uint8
read_reg8(volatile uint8* address)
{
	if (has_register_models())
		return static_cast<uint8>(platform_detail::modeled_read(address, 8));
	return *address;
}

inline void
write_reg8(volatile uint8* address, uint8 value)
{
	if (has_register_models()) {
		platform_detail::modeled_write(address, 8, value);
		return;
	}
	*address = value;
}

inline uint32
read_reg32(volatile uint32* address)
{
	if (has_register_models())
		return platform_detail::modeled_read(address, 32);
	return *address;
}

inline void
write_reg32(volatile uint32* address, uint32 value)
{
	if (has_register_models()) {
		platform_detail::modeled_write(address, 32, value);
		return;
	}
	*address = value;
}

#endif // PLATFORM_REGISTER_ACCESS_H
