// SPDX-License-Identifier: BSD-2-Clause
// File access over POSIX descriptors; -1 is the invalid handle and the
// failure result of every operation.
#pragma once

#include <cstdint>

namespace quarvel {

inline constexpr int kInvalidFile = -1;

// Style 0: read only; 1: write only; 2: read and write. Existing files only.
int FileOpen(const char* path, int style);
// Reads up to `count` bytes (retrying short reads until end of file); bytes read or -1.
int32_t FileRead(int handle, void* buffer, uint32_t count);
// Reads up to `count` bytes at `offset` without moving the file position
// (retrying short reads); bytes read or -1.
int32_t FileReadAt(int handle, uint64_t offset, void* buffer, uint32_t count);
// The same with the handle behind `context` (an int), for readers that take a context.
int32_t FileReadAtContext(void* context, uint64_t offset, uint8_t* buffer, uint32_t count);
// Writes all `count` bytes; `count` or -1.
int32_t FileWrite(int handle, const void* buffer, uint32_t count);
// origin 0: from the start, 1: from the current position, 2: from the end. New position or -1.
int64_t FileSeek(int handle, int64_t offset, int origin);
// Length in bytes of an open file, or -1.
int64_t FileLength(int handle);
// Where the bytes stored in a regular file of `length` bytes end: from there
// on the file is a hole, read as zeros without being stored (a sparse file).
// `length` where the file system cannot tell or the file ends in data.
int64_t FileStoredEnd(int handle, int64_t length);
// 0, or -1.
int FileClose(int handle);

// For tests of read failures: the n-th FileRead from now fails with -1 (0:
// the next one); a negative n fails none (the default).
void FileReadFailAt(int n);

}  // namespace quarvel
