// SPDX-License-Identifier: BSD-2-Clause
// Whether bytes already written to a file can be rewritten in place.
#pragma once

namespace quarvel {

// True for a regular file (or block device) open without append mode, whose
// position can be moved; false for pipes, terminals, sockets and -1.
bool FileSeekable(int handle);

}  // namespace quarvel
