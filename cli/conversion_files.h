// SPDX-License-Identifier: BSD-2-Clause
// The files a conversion reads and writes on the command line: the input as
// it is, and an output that appears only when complete.
#pragma once

#include <string>

namespace quarvel::cli {

// The input, open for reading. "-" is standard input, read as it comes
// (a file, a pipe or a device alike).
struct ConversionInput {
    int fd = -1;
    bool ownsFd = false;
};
bool OpenConversionInput(const std::string& path, ConversionInput& input, std::string& error);
void CloseConversionInput(ConversionInput& input);

// The output. "-" is standard output (refused when it is a terminal). A
// regular file (or a new one) is written to a temporary file beside it,
// ".OUT.quarvel-XXXXXX", and renamed over OUT only by CommitConversionOutput,
// so a failed conversion leaves neither a half-written file nor a damaged
// earlier one. The rename replaces the name OUT: a symbolic link there is
// replaced, not followed, and other hard links keep the old contents. An
// existing file keeps its permission bits; one the user could not write is
// refused unless `force`. A device or a named pipe, also one reached through
// a link, and a name of an open file (/dev/stdout, /dev/fd/N) are written
// in place. A file renamed over OUT is synced to the disk first, and its
// directory after. Temporaries of ours that a killed conversion left in
// OUT's directory are removed first: OUT's own at once, others' once idle
// for a minute (a live conversion holds a lock on its own). Thread-safe.
struct ConversionOutput {
    int fd = -1;
    bool ownsFd = false;
    std::string finalPath;  // where a temporary file goes on success
    std::string tempPath;   // empty when writing directly
    int tempSlot = -1;      // where a signal finds the temporary to remove it
    bool durable = true;    // synced before and after the rename (false only to measure what that costs)
};
bool OpenConversionOutput(const std::string& path, bool force, ConversionOutput& output, std::string& error);
bool CommitConversionOutput(ConversionOutput& output, std::string& error);
void DiscardConversionOutput(ConversionOutput& output);

// Makes the entries of `path`'s directory (a rename, an unlink) last.
bool SyncDirectoryOf(const std::string& path);

// True when `path` names the regular file open on `fd`, or `other` is open on it.
bool SameFile(int fd, const std::string& path);
bool SameFile(int fd, int other);

}  // namespace quarvel::cli
