// SPDX-License-Identifier: BSD-2-Clause
// What a converted file carries over from its input: a RIFF/WAVE input's
// bext, iXML and LIST chunks, and the title, artist, album, date and
// comment of ID3v2, ID3v1 and APEv2 tags, as the chunks placed between a
// WAV output's fmt and data chunks.
//
// The readers take their bytes through a RiffSource, from a file or from
// memory, and read at most kMetadataChunkLimit bytes of any chunk or tag:
// what they cannot trust (a size past its container or the file) they pass
// over with a warning, never copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quarvel/decoder.h"

namespace quarvel::cli {

inline constexpr uint32_t kMetadataChunkLimit = 1u << 20;
// The chunks carried over add up to no more than this, so that the chunks
// before an output's data stay within what readers of its header walk
// (pcm_checksum's FindData: 1 MB).
inline constexpr uint32_t kCarriedChunksLimit = 768u << 10;
// The fixed part of a bext chunk, up to its coding history.
inline constexpr uint32_t kBextFixedBytes = 602;
inline constexpr uint16_t kWaveFormatMpeg = 0x0050;

// A file (fd >= 0, read with pread, its position untouched) or a buffer.
struct RiffSource {
    int fd = -1;
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
};
RiffSource FileSource(int fd);  // size 0 for what is not a regular file
size_t ReadSourceAt(const RiffSource& source, uint64_t at, void* out, size_t bytes);

// Title, artist, album, date, comment, in UTF-8; empty where absent.
struct TagText {
    std::string title, artist, album, date, comment;
};

struct InputMetadata {
    bool riff = false;          // a RIFF/WAVE (or RF64) file
    uint16_t formatTag = 0;     // its fmt chunk's, 0 when it has none
    std::vector<uint8_t> bext;  // chunk bodies as they were
    std::vector<uint8_t> ixml;
    std::vector<std::vector<uint8_t>> lists;  // each LIST chunk's body, in file order
    TagText tags;                             // from LIST/INFO over ID3v2 over APEv2 over ID3v1, field by field
    std::vector<std::string> warnings;        // what was passed over and why
};

// Reads what `source` carries: RIFF chunks when it is RIFF/WAVE, and the
// tags at its start (or in an "id3 " chunk) and, unless `front` says that
// the source is only the first bytes of its input, at its end.
InputMetadata ReadInputMetadata(const RiffSource& source, bool front = false);

// The tag readers, each over one tag's bytes; false when they hold no such
// tag. Fields already set in `text` are kept.
bool ReadId3v2(const uint8_t* tag, size_t size, TagText& text);
bool ReadId3v1(const uint8_t* tag, size_t size, TagText& text);  // the last 128 bytes of a file
// `end` bytes: an APEv2 tag's items, its footer last.
bool ReadApeTag(const uint8_t* end, size_t size, TagText& text);

// The chunks (each with its id, size and pad byte) that a WAV output of
// the stream `info` describes carries: bext first, with the time reference
// scaled from the stream's rate to the output's and a coding-history line
// for this conversion appended (signed `tool`, "quarvel 0.1.0"), then iXML
// and the LIST chunks as they were. A LIST/INFO chunk is made from the
// tags when the input has none. Empty when there is nothing to carry.
std::vector<uint8_t> MetadataChunks(const InputMetadata& metadata, const quarvel_stream_info& info,
                                    const std::string& tool);

// The same for a FLAC output, as Vorbis comments ("TITLE=..."): TITLE,
// ARTIST, ALBUM, DATE, COMMENT, and a bext's time reference (at the
// output's rate) as TIME_REFERENCE.
std::vector<std::string> VorbisComments(const InputMetadata& metadata, const quarvel_stream_info& info);

// The coding-history line of a conversion to the PCM `info` describes, in
// the form of EBU R 98: "A=PCM,F=48000,W=16,M=stereo,T=quarvel 0.1.0\r\n".
std::string CodingHistoryLine(const quarvel_stream_info& info, const std::string& tool);

}  // namespace quarvel::cli
