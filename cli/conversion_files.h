// The files a conversion reads and writes on the command line: standard input
// kept in a temporary file, and an output that appears only when complete.
#pragma once

#include <string>

namespace quarvel::cli {

// The input, open for reading from its start. "-" is standard input: used as
// it is when it is a regular file, otherwise copied to an unlinked temporary
// file (the conversion needs the length and reads from the start).
struct ConversionInput {
    int fd = -1;
    bool ownsFd = false;
};
bool OpenConversionInput(const std::string& path, ConversionInput& input, std::string& error);
void CloseConversionInput(ConversionInput& input);

// The output. "-" is standard output (refused when it is a terminal). A
// regular file (or a new one) is written to a temporary file beside it and
// renamed over it only by CommitConversionOutput, so a failed conversion
// leaves neither a half-written file nor a damaged earlier one. Anything
// else (a device, a named pipe) is written directly.
struct ConversionOutput {
    int fd = -1;
    bool ownsFd = false;
    std::string finalPath;  // where a temporary file goes on success
    std::string tempPath;   // empty when writing directly
};
bool OpenConversionOutput(const std::string& path, ConversionOutput& output, std::string& error);
bool CommitConversionOutput(ConversionOutput& output, std::string& error);
void DiscardConversionOutput(ConversionOutput& output);

// True when `path` names the regular file open on `fd`.
bool SameFile(int fd, const std::string& path);

}  // namespace quarvel::cli
