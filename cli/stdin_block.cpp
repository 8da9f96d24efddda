#include "stdin_block.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quarvel/quarvel.h"

namespace quarvel::cli {

bool StandardInputBlock(std::string& source, std::string& error) {
    if (::isatty(STDIN_FILENO)) {
        error = "standard input is a terminal; pipe a stream into it or name a file";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), block, block + got);
    }
    if (bytes.empty()) {
        error = "standard input is empty";
        return false;
    }
    // The block holds its length in its first word, then the stream.
    const uint32_t handle = bytes.size() < 0xFFFFFFF0u ? MEMBLOCKALLOC(static_cast<uint32_t>(bytes.size() + 4)) : 0;
    auto* data = static_cast<uint8_t*>(MEMBLOCKLOCK(handle));
    if (data == nullptr) {
        error = "standard input is too large to hold for playback";
        return false;
    }
    const auto length = static_cast<uint32_t>(bytes.size());
    std::memcpy(data, &length, 4);
    std::memcpy(data + 4, bytes.data(), bytes.size());
    source = "!" + std::to_string(handle);
    return true;
}

}  // namespace quarvel::cli
