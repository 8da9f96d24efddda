// SPDX-License-Identifier: BSD-2-Clause
#include "platform/file_seekable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarvel {

bool FileSeekable(int handle) {
    if (handle < 0) return false;
    struct stat st;
    if (::fstat(handle, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return false;
    // In append mode every write lands at the end, whatever the position.
    int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0) return false;
    return ::lseek(handle, 0, SEEK_CUR) >= 0;
}

}  // namespace quarvel
