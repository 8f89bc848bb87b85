// The table of attached register models and the slow path of the access primitives.
#include "platform/RegisterAccess.h"

#include <mutex>
#include <vector>

namespace {

// Attaching and detaching edit sModels under sLock and then publish its size in gAttachedModels,
// which the inline primitives test before they call in here. An access looks up its model under
// the lock but calls it after the lock is released. The table holds plain pointers and deletes no
// model.
struct attached_model {
	volatile uint8* start;
	size_t size;
	RegisterModel* model;
};

std::mutex sLock;
std::vector<attached_model> sModels;

RegisterModel*
model_for(volatile void* address)
{
	volatile uint8* byte = static_cast<volatile uint8*>(address);
	std::lock_guard<std::mutex> guard(sLock);
	for (const attached_model& entry : sModels) {
		// The end is exclusive: a range at 0x1000 of size 0x400 takes 0x13FF but not 0x1400. Where
		// ranges overlap, the one attached first wins.
		if (byte >= entry.start && byte < entry.start + entry.size)
			return entry.model;
	}
	return nullptr;
}

} // namespace

namespace platform_detail {

std::atomic<int> gAttachedModels{0};

uint32
modeled_read(volatile void* address, int width)
{
	RegisterModel* model = model_for(address);
	if (model != nullptr)
		return model->ReadRegister(address, width);
	// A nonzero count says only that some model is attached, so an address outside the ranges
	// still needs its real access.
	if (width == 8)
		return *static_cast<volatile uint8*>(address);
	return *static_cast<volatile uint32*>(address);
}

void
modeled_write(volatile void* address, int width, uint32 value)
{
	RegisterModel* model = model_for(address);
	if (model != nullptr) {
		model->WriteRegister(address, width, value);
		return;
	}
	if (width == 8)
		*static_cast<volatile uint8*>(address) = static_cast<uint8>(value);
	else
		*static_cast<volatile uint32*>(address) = value;
}

} // namespace platform_detail

void
attach_register_model(volatile void* start, size_t size, RegisterModel* model)
{
	std::lock_guard<std::mutex> guard(sLock);
	sModels.push_back(attached_model{static_cast<volatile uint8*>(start), size, model});
	platform_detail::gAttachedModels.store(static_cast<int>(sModels.size()));
}

void
detach_register_model(volatile void* start)
{
	std::lock_guard<std::mutex> guard(sLock);
	for (auto entry = sModels.begin(); entry != sModels.end(); ++entry) {
		if (entry->start == start) {
			sModels.erase(entry);
			break;
		}
	}
	platform_detail::gAttachedModels.store(static_cast<int>(sModels.size()));
}
