// SPDX-License-Identifier: BSD-2-Clause
// What `quarvel decode` writes: a WAV file, a FLAC file or headerless PCM,
// chosen by --file-format or by the output's extension.
#pragma once

#include <string>

namespace quarvel::cli {

enum class OutputFileFormat { kWav, kRaw, kFlac };

// The format for OUT: `given` ("wav", "flac", "raw"; empty when not given),
// else .raw and .pcm mean headerless PCM, .flac a FLAC file and anything
// else a WAV file. False, with the reason, when OUT's extension names an
// audio format the command does not write (.mp3, .ogg...) or another of its
// own three.
bool ChooseOutputFileFormat(const std::string& out, const std::string& given, OutputFileFormat& format,
                            std::string& error);

}  // namespace quarvel::cli
