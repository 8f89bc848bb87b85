// Basic integer types and status codes of the platform, as the system's code expects them.
// The types are C as well, for the kernel module and the guest's test programs, which include
// the request blocks; the status codes are the C++ side's.
#ifndef PLATFORM_TYPES_H
#define PLATFORM_TYPES_H

#if defined(__KERNEL__)
#include <linux/types.h>

typedef s8 int8;
typedef u8 uint8;
typedef s16 int16;
typedef u16 uint16;
typedef s32 int32;
typedef u32 uint32;
typedef s64 int64;
typedef u64 uint64;
#else
#ifdef __cplusplus
#include <climits>
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
#endif

typedef int32 status_t;
typedef int64 bigtime_t;
typedef int32 area_id;
typedef int32 thread_id;

#ifdef __cplusplus

// Status codes: B_OK for success, negative values for failures.
const status_t B_OK = 0;
const status_t B_ERROR = -1;

const status_t B_GENERAL_ERROR_BASE = INT32_MIN;
const status_t B_NO_MEMORY = B_GENERAL_ERROR_BASE + 0;
const status_t B_IO_ERROR = B_GENERAL_ERROR_BASE + 1;
const status_t B_PERMISSION_DENIED = B_GENERAL_ERROR_BASE + 2;
const status_t B_BAD_VALUE = B_GENERAL_ERROR_BASE + 5;
const status_t B_NAME_NOT_FOUND = B_GENERAL_ERROR_BASE + 7;
const status_t B_NAME_IN_USE = B_GENERAL_ERROR_BASE + 8;
const status_t B_NOT_ALLOWED = B_GENERAL_ERROR_BASE + 15;

const status_t B_OS_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x1000;
const status_t B_BAD_THREAD_ID = B_OS_ERROR_BASE + 0x300;
const status_t B_NO_MORE_THREADS = B_OS_ERROR_BASE + 0x301;

const status_t B_STORAGE_ERROR_BASE = B_GENERAL_ERROR_BASE + 0x6000;
const status_t B_FILE_ERROR = B_STORAGE_ERROR_BASE + 0;

static_assert(B_IO_ERROR == static_cast<status_t>(0x80000001), "B_IO_ERROR is 0x80000001");
#endif // __cplusplus

#endif // PLATFORM_TYPES_H
