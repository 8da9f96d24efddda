// SPDX-License-Identifier: BSD-2-Clause
// What `quarvel decode` writes: a WAV file or headerless PCM, chosen by
// --file-format or by the output's extension.
#pragma once

#include <string>

namespace quarvel::cli {

enum class OutputFileFormat { kWav, kRaw };

// The format for OUT: `given` ("wav", "raw"; empty when not given), else
// .raw and .pcm mean headerless PCM and anything else a WAV file. False,
// with the reason, when OUT's extension names an audio format the command
// does not write (.flac, .mp3...) or the other of its own two.
bool ChooseOutputFileFormat(const std::string& out, const std::string& given, OutputFileFormat& format,
                            std::string& error);

}  // namespace quarvel::cli
