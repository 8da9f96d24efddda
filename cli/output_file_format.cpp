// SPDX-License-Identifier: BSD-2-Clause
#include "output_file_format.h"

#include <strings.h>

namespace quarvel::cli {
namespace {

constexpr const char* kWhatItWrites =
    "quarvel writes WAV files (.wav), FLAC files (.flac) and headerless PCM (.raw or .pcm, or --file-format raw)";

// Extensions of audio formats that other programs make from the WAV file.
constexpr const char* kForeignExtensions[] = {"mp3", "mp2", "mp1", "mpa",  "ogg",  "oga",  "opus", "spx", "m4a",
                                              "aac", "mp4", "wma", "aif",  "aiff", "aifc", "au",   "snd", "caf",
                                              "ape", "wv",  "mka", "webm", "ac3",  "amr",  "w64",  "rf64"};

// The extension of the last path component, without its dot; empty when none.
std::string Extension(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= start) return "";
    return path.substr(dot + 1);
}

bool Is(const std::string& extension, const char* name) { return strcasecmp(extension.c_str(), name) == 0; }

}  // namespace

bool ChooseOutputFileFormat(const std::string& out, const std::string& given, OutputFileFormat& format,
                            std::string& error) {
    std::string extension = out == "-" ? "" : Extension(out);
    for (const char* foreign : kForeignExtensions) {
        if (!Is(extension, foreign)) continue;
        error = out + ": cannot write ." + extension + "; " + kWhatItWrites;
        return false;
    }
    const bool rawExtension = Is(extension, "raw") || Is(extension, "pcm");
    const bool wavExtension = Is(extension, "wav") || Is(extension, "wave");
    const bool flacExtension = Is(extension, "flac");
    OutputFileFormat named = rawExtension    ? OutputFileFormat::kRaw
                             : flacExtension ? OutputFileFormat::kFlac
                                             : OutputFileFormat::kWav;
    if (given.empty()) {
        format = named;
        return true;
    }
    format = given == "raw"    ? OutputFileFormat::kRaw
             : given == "flac" ? OutputFileFormat::kFlac
                               : OutputFileFormat::kWav;
    if ((rawExtension || wavExtension || flacExtension) && format != named) {
        error = out + ": a ." + extension + " name does not fit --file-format " + given + "; " + kWhatItWrites;
        return false;
    }
    return true;
}

}  // namespace quarvel::cli
