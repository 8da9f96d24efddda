// Standard input for the playback road, which plays files and memory blocks.
#pragma once

#include <string>

namespace quarvel::cli {

// Reads standard input to its end into a memory block of the library and
// names it for LOADSYNCSOUND ("!N"). False, with the reason in `error`, when
// standard input is a terminal, empty or cannot be read or held.
bool StandardInputBlock(std::string& source, std::string& error);

}  // namespace quarvel::cli
