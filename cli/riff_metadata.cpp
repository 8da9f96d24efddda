// SPDX-License-Identifier: BSD-2-Clause
#include "riff_metadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quarvel::cli {
namespace {

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}
// A synchsafe integer: seven bits a byte; false when a byte has its top bit.
bool Synchsafe(const uint8_t* p, uint32_t& value) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return false;
    value = static_cast<uint32_t>(p[0]) << 21 | static_cast<uint32_t>(p[1]) << 14 | static_cast<uint32_t>(p[2]) << 7 |
            static_cast<uint32_t>(p[3]);
    return true;
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Latin1(const uint8_t* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && p[i] != 0; ++i) AppendUtf8(out, p[i]);
    return out;
}

// UTF-16 to its first NUL; `bigEndian` unless a byte order mark says otherwise.
std::string Utf16(const uint8_t* p, size_t n, bool bigEndian) {
    size_t i = 0;
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        bigEndian = p[0] == 0xFE;
        i = 2;
    }
    auto unit = [&](size_t at) {
        return bigEndian ? static_cast<uint32_t>(p[at] << 8 | p[at + 1])
                         : static_cast<uint32_t>(p[at + 1] << 8 | p[at]);
    };
    std::string out;
    for (; i + 1 < n; i += 2) {
        uint32_t c = unit(i);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// ID3v2 text of `encoding` (0 Latin-1, 1 UTF-16 with BOM, 2 UTF-16BE, 3 UTF-8), to its first NUL.
std::string Id3Text(uint8_t encoding, const uint8_t* p, size_t n) {
    switch (encoding) {
        case 0:
            return Latin1(p, n);
        case 1:
            return Utf16(p, n, false);
        case 2:
            return Utf16(p, n, true);
        case 3:
            return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
    }
    return {};
}

// Where the text after a NUL-terminated string of `encoding` starts.
size_t PastTerminator(uint8_t encoding, const uint8_t* p, size_t n) {
    if (encoding == 1 || encoding == 2) {
        for (size_t i = 0; i + 1 < n; i += 2)
            if (p[i] == 0 && p[i + 1] == 0) return i + 2;
        return n;
    }
    const void* nul = std::memchr(p, 0, n);
    return nul == nullptr ? n : static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) + 1;
}

// A tag's field, of at most kFieldBytes (cut where a UTF-8 character
// starts), so that the LIST/INFO made of five stays small.
constexpr size_t kFieldBytes = 4096;

void Keep(std::string& field, std::string value) {
    if (value.size() > kFieldBytes) {
        size_t cut = kFieldBytes;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        value.resize(cut);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
    if (field.empty()) field = std::move(value);
}

// Undoes the unsynchronisation: every 0xFF 0x00 becomes 0xFF.
std::vector<uint8_t> Resynchronised(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0) ++i;
    }
    return out;
}

void Id3Frame(const char* id, const uint8_t* p, size_t n, TagText& text) {
    if (n < 1) return;
    const uint8_t enc = p[0];
    auto is = [&](const char* a, const char* b) { return std::strcmp(id, a) == 0 || std::strcmp(id, b) == 0; };
    if (is("TIT2", "TT2")) Keep(text.title, Id3Text(enc, p + 1, n - 1));
    if (is("TPE1", "TP1")) Keep(text.artist, Id3Text(enc, p + 1, n - 1));
    if (is("TALB", "TAL")) Keep(text.album, Id3Text(enc, p + 1, n - 1));
    if (is("TDRC", "TYER") || is("TYE", "TDAT")) {
        if (std::strcmp(id, "TDAT") != 0) Keep(text.date, Id3Text(enc, p + 1, n - 1));
    }
    if (is("COMM", "COM") && n >= 4) {
        // Encoding, language (3), a short description, then the text.
        const size_t text0 = 4 + PastTerminator(enc, p + 4, n - 4);
        if (text0 <= n) Keep(text.comment, Id3Text(enc, p + text0, n - text0));
    }
}

std::vector<uint8_t> ReadBytes(const RiffSource& s, uint64_t at, size_t n) {
    std::vector<uint8_t> out(n);
    out.resize(ReadSourceAt(s, at, out.data(), n));
    return out;
}

std::string ChunkName(const uint8_t* id) {
    std::string name;
    for (int i = 0; i < 4; ++i) name += (id[i] >= 0x20 && id[i] < 0x7F) ? static_cast<char>(id[i]) : '?';
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// The text fields of a LIST/INFO body.
void ReadInfoList(const std::vector<uint8_t>& list, TagText& text) {
    if (list.size() < 4 || std::memcmp(list.data(), "INFO", 4) != 0) return;
    for (size_t at = 4; at + 8 <= list.size();) {
        const uint32_t size = Le32(list.data() + at + 4);
        if (size > list.size() - at - 8) return;
        const char* id = reinterpret_cast<const char*>(list.data() + at);
        const std::string value(reinterpret_cast<const char*>(list.data() + at + 8),
                                strnlen(reinterpret_cast<const char*>(list.data() + at + 8), size));
        if (std::memcmp(id, "INAM", 4) == 0) Keep(text.title, value);
        if (std::memcmp(id, "IART", 4) == 0) Keep(text.artist, value);
        if (std::memcmp(id, "IPRD", 4) == 0) Keep(text.album, value);
        if (std::memcmp(id, "ICRD", 4) == 0) Keep(text.date, value);
        if (std::memcmp(id, "ICMT", 4) == 0) Keep(text.comment, value);
        at += 8 + size + (size & 1);
    }
}

// The time reference of a bext body at the output's rate.
uint64_t OutputTimeReference(const std::vector<uint8_t>& bext, const quarvel_stream_info& info) {
    constexpr size_t kTimeReference = 338;
    const uint64_t reference = Le64(bext.data() + kTimeReference);
    if (info.sample_rate == 0 || info.output_rate == info.sample_rate) return reference;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(reference) * info.output_rate / info.sample_rate);
}

// Walks the chunks of a RIFF/WAVE or RF64 file.
void ReadRiff(const RiffSource& s, InputMetadata& m) {
    uint8_t head[12];
    if (ReadSourceAt(s, 0, head, 12) != 12 || std::memcmp(head + 8, "WAVE", 4) != 0) return;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if (!rf64 && std::memcmp(head, "RIFF", 4) != 0) return;
    m.riff = true;
    const uint32_t stated = Le32(head + 4);
    const uint64_t end = rf64 || stated == 0xFFFFFFFFu ? s.size : std::min<uint64_t>(s.size, uint64_t{stated} + 8);
    uint64_t dataSize64 = 0, carried = 0;
    bool haveDs64 = false;
    for (uint64_t at = 12; at + 8 <= end;) {
        uint8_t chunk[8];
        if (ReadSourceAt(s, at, chunk, 8) != 8) return;
        uint64_t size = Le32(chunk + 4);
        const bool data = std::memcmp(chunk, "data", 4) == 0;
        if (data && size == 0xFFFFFFFFu) {
            if (!haveDs64) return;  // to the end of the file: nothing follows
            size = dataSize64;
        }
        const uint64_t body = at + 8;
        if (size > end - body) {
            // The PCM of a file cut short is no lie; any other chunk's size is.
            if (!data)
                m.warnings.push_back(ChunkName(chunk) + " chunk at byte " + std::to_string(at) + " states " +
                                     std::to_string(size) + " bytes, past the end of the " +
                                     (size > s.size - body ? "file" : "RIFF chunk") + ": passed over, not copied");
            return;
        }
        auto copy = [&](std::vector<uint8_t>& into, bool carry) {
            if (size > kMetadataChunkLimit || (carry && carried + size + 8 > kCarriedChunksLimit)) {
                m.warnings.push_back(ChunkName(chunk) + " chunk of " + std::to_string(size) +
                                     " bytes would take the chunks carried over past " +
                                     std::to_string(kCarriedChunksLimit >> 10) + " KiB: not copied");
                return false;
            }
            into = ReadBytes(s, body, static_cast<size_t>(size));
            if (into.size() != size) into.clear();  // a read that failed
            if (carry) carried += size + 8 + (size & 1);
            return !into.empty() || size == 0;
        };
        if (std::memcmp(chunk, "ds64", 4) == 0 && size >= 16) {
            uint8_t ds[16];
            haveDs64 = ReadSourceAt(s, body, ds, 16) == 16;
            dataSize64 = Le64(ds + 8);
        } else if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 2) {
            uint8_t tag[2];
            if (ReadSourceAt(s, body, tag, 2) == 2) m.formatTag = static_cast<uint16_t>(tag[0] | tag[1] << 8);
        } else if (std::memcmp(chunk, "bext", 4) == 0) {
            if (size < kBextFixedBytes)
                m.warnings.push_back("bext chunk of " + std::to_string(size) + " bytes is shorter than its " +
                                     std::to_string(kBextFixedBytes) + " bytes of fields: passed over, not copied");
            else
                copy(m.bext, true);
        } else if (std::memcmp(chunk, "iXML", 4) == 0) {
            copy(m.ixml, true);
        } else if (std::memcmp(chunk, "LIST", 4) == 0 && size >= 4) {
            std::vector<uint8_t> list;
            if (copy(list, true)) {
                ReadInfoList(list, m.tags);
                m.lists.push_back(std::move(list));
            }
        } else if (std::memcmp(chunk, "id3 ", 4) == 0 || std::memcmp(chunk, "ID3 ", 4) == 0) {
            std::vector<uint8_t> tag;
            if (copy(tag, false)) ReadId3v2(tag.data(), tag.size(), m.tags);
        }
        at = body + size + (size & 1);
    }
}

std::string ApeKey(const uint8_t* p, size_t n) {
    std::string key(reinterpret_cast<const char*>(p), n);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

void AppendChunk(std::vector<uint8_t>& out, const char* id, const uint8_t* body, size_t size) {
    const size_t at = out.size();
    out.resize(at + 8);
    std::memcpy(out.data() + at, id, 4);
    PutLe32(out.data() + at + 4, static_cast<uint32_t>(size));
    out.insert(out.end(), body, body + size);
    if (size & 1) out.push_back(0);
}

void AppendInfo(std::vector<uint8_t>& list, const char* id, const std::string& value) {
    if (value.empty()) return;
    AppendChunk(list, id, reinterpret_cast<const uint8_t*>(value.c_str()), value.size() + 1);
}

const char* ModeWord(int mode) {
    switch (mode) {
        case 1:
            return "joint-stereo";
        case 2:
            return "dual-mono";
        case 3:
            return "mono";
    }
    return "stereo";
}

uint32_t FormatBits(int format) {
    switch (format) {
        case QUARVEL_FORMAT_S24:
            return 24;
        case QUARVEL_FORMAT_S32:
        case QUARVEL_FORMAT_F32:
            return 32;
    }
    return 16;
}

// The bext body for the output: the input's fields, its time reference at
// the output's rate, its coding history with this conversion's line.
std::vector<uint8_t> OutputBext(const std::vector<uint8_t>& in, const quarvel_stream_info& info,
                                const std::string& tool) {
    std::vector<uint8_t> out(in.begin(), in.begin() + kBextFixedBytes);
    constexpr size_t kTimeReference = 338;
    const uint64_t at = OutputTimeReference(in, info);
    PutLe32(out.data() + kTimeReference, static_cast<uint32_t>(at));
    PutLe32(out.data() + kTimeReference + 4, static_cast<uint32_t>(at >> 32));
    std::string history(reinterpret_cast<const char*>(in.data() + kBextFixedBytes), in.size() - kBextFixedBytes);
    history.resize(strnlen(history.c_str(), history.size()));
    if (history.empty()) {
        // The coding that made the stream, before the decoding.
        history = std::string("A=MPEG") + (info.version == 1 ? "1" : "2") + "L" + std::to_string(info.layer) +
                  ",F=" + std::to_string(info.sample_rate) +
                  (info.free_format ? "" : ",B=" + std::to_string(info.bit_rate / 1000)) + ",M=" + ModeWord(info.mode) +
                  "\r\n";
    } else if (history.back() != '\n') {
        history += "\r\n";
    }
    history += CodingHistoryLine(info, tool);
    out.insert(out.end(), history.begin(), history.end());
    return out;
}

}  // namespace

RiffSource FileSource(int fd) {
    struct stat st;
    RiffSource s;
    s.fd = fd;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) s.size = static_cast<uint64_t>(st.st_size);
    return s;
}

size_t ReadSourceAt(const RiffSource& s, uint64_t at, void* out, size_t bytes) {
    if (at >= s.size) return 0;
    bytes = static_cast<size_t>(std::min<uint64_t>(bytes, s.size - at));
    if (bytes == 0) return 0;
    if (s.fd < 0) {
        std::memcpy(out, s.bytes + at, bytes);
        return bytes;
    }
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::pread(s.fd, static_cast<uint8_t*>(out) + got, bytes - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

bool ReadId3v2(const uint8_t* tag, size_t size, TagText& text) {
    uint32_t body = 0;
    if (size < 10 || std::memcmp(tag, "ID3", 3) != 0 || tag[3] < 2 || tag[3] > 4 || !Synchsafe(tag + 6, body))
        return false;
    const int major = tag[3];
    const uint8_t flags = tag[5];
    std::vector<uint8_t> held(tag + 10, tag + 10 + std::min<size_t>(body, size - 10));
    if ((flags & 0x80) && major < 4) held = Resynchronised(held.data(), held.size());
    const uint8_t* p = held.data();
    size_t n = held.size(), at = 0;
    if ((flags & 0x40) && major >= 3 && n >= 4) {
        uint32_t extended = 0;
        if (major == 3)
            extended = Be32(p) + 4;
        else if (!Synchsafe(p, extended))
            return true;
        at = extended;
    }
    const size_t header = major == 2 ? 6 : 10;
    while (at + header <= n && p[at] != 0) {
        char id[5] = {};
        uint32_t frame = 0;
        uint16_t frameFlags = 0;
        if (major == 2) {
            std::memcpy(id, p + at, 3);
            frame = static_cast<uint32_t>(p[at + 3] << 16 | p[at + 4] << 8 | p[at + 5]);
        } else {
            std::memcpy(id, p + at, 4);
            if (major == 3)
                frame = Be32(p + at + 4);
            else if (!Synchsafe(p + at + 4, frame))
                break;
            frameFlags = static_cast<uint16_t>(p[at + 8] << 8 | p[at + 9]);
        }
        at += header;
        if (frame > n - at) break;
        const uint8_t* data = p + at;
        size_t length = frame;
        at += frame;
        // Compressed or encrypted frames are not read.
        if ((major == 3 && (frameFlags & 0x00C0)) || (major == 4 && (frameFlags & 0x000C))) continue;
        std::vector<uint8_t> resync;
        if (major == 4 && (frameFlags & 0x0001)) {
            if (length < 4) continue;
            data += 4;
            length -= 4;
        }
        if (major == 4 && ((frameFlags & 0x0002) || (flags & 0x80))) {
            resync = Resynchronised(data, length);
            data = resync.data();
            length = resync.size();
        }
        Id3Frame(id, data, length, text);
    }
    return true;
}

bool ReadId3v1(const uint8_t* tag, size_t size, TagText& text) {
    if (size != 128 || std::memcmp(tag, "TAG", 3) != 0) return false;
    Keep(text.title, Latin1(tag + 3, 30));
    Keep(text.artist, Latin1(tag + 33, 30));
    Keep(text.album, Latin1(tag + 63, 30));
    Keep(text.date, Latin1(tag + 93, 4));
    Keep(text.comment, Latin1(tag + 97, 30));
    return true;
}

bool ReadApeTag(const uint8_t* end, size_t size, TagText& text) {
    if (size < 32) return false;
    const uint8_t* footer = end + size - 32;
    if (std::memcmp(footer, "APETAGEX", 8) != 0) return false;
    const uint32_t tagBytes = Le32(footer + 12), items = Le32(footer + 16);
    if (tagBytes < 32 || tagBytes > size) return false;
    const uint8_t* p = footer + 32 - tagBytes;
    size_t n = tagBytes - 32, at = 0;
    for (uint32_t i = 0; i < items && at + 8 < n; ++i) {
        const uint32_t valueBytes = Le32(p + at), itemFlags = Le32(p + at + 4);
        at += 8;
        const void* nul = std::memchr(p + at, 0, n - at);
        if (nul == nullptr) break;
        const size_t keyBytes = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (p + at));
        const std::string key = ApeKey(p + at, keyBytes);
        at += keyBytes + 1;
        if (valueBytes > n - at) break;
        // Only text items (bits 1 and 2 clear); a list's first value.
        if ((itemFlags & 6) == 0) {
            std::string value(reinterpret_cast<const char*>(p + at), valueBytes);
            value.resize(strnlen(value.c_str(), value.size()));
            if (key == "title") Keep(text.title, value);
            if (key == "artist") Keep(text.artist, value);
            if (key == "album") Keep(text.album, value);
            if (key == "year") Keep(text.date, value);
            if (key == "comment") Keep(text.comment, value);
        }
        at += valueBytes;
    }
    return true;
}

InputMetadata ReadInputMetadata(const RiffSource& s, bool front) {
    InputMetadata m;
    if (s.size == 0) return m;
    ReadRiff(s, m);
    uint8_t head[10];
    uint32_t body = 0;
    if (!m.riff && ReadSourceAt(s, 0, head, 10) == 10 && std::memcmp(head, "ID3", 3) == 0 &&
        Synchsafe(head + 6, body)) {
        const std::vector<uint8_t> tag = ReadBytes(s, 0, std::min<size_t>(uint64_t{body} + 10, kMetadataChunkLimit));
        ReadId3v2(tag.data(), tag.size(), m.tags);
    }
    if (front) return m;
    // At the end: an APEv2 tag, then perhaps ID3v1 after it. APE is read
    // before ID3v1, whose fields are shorter.
    uint64_t tail = s.size;
    uint8_t v1[128];
    const bool haveV1 =
        s.size >= 128 && ReadSourceAt(s, s.size - 128, v1, 128) == 128 && std::memcmp(v1, "TAG", 3) == 0;
    if (haveV1) tail -= 128;
    uint8_t footer[32];
    if (tail >= 32 && ReadSourceAt(s, tail - 32, footer, 32) == 32 && std::memcmp(footer, "APETAGEX", 8) == 0) {
        const uint32_t bytes = Le32(footer + 12);
        if (bytes >= 32 && bytes <= tail && bytes <= kMetadataChunkLimit) {
            const std::vector<uint8_t> tag = ReadBytes(s, tail - bytes, bytes);
            ReadApeTag(tag.data(), tag.size(), m.tags);
        }
    }
    if (haveV1) ReadId3v1(v1, 128, m.tags);
    return m;
}

std::vector<std::string> VorbisComments(const InputMetadata& m, const quarvel_stream_info& info) {
    std::vector<std::string> out;
    const TagText& t = m.tags;
    for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"TITLE", t.title},
                                      {"ARTIST", t.artist},
                                      {"ALBUM", t.album},
                                      {"DATE", t.date},
                                      {"COMMENT", t.comment}})
        if (!value.empty()) out.push_back(std::string(name) + "=" + value);
    if (m.bext.size() >= kBextFixedBytes)
        out.push_back("TIME_REFERENCE=" + std::to_string(OutputTimeReference(m.bext, info)));
    return out;
}

std::string CodingHistoryLine(const quarvel_stream_info& info, const std::string& tool) {
    return "A=PCM,F=" + std::to_string(info.output_rate) + ",W=" + std::to_string(FormatBits(info.format)) +
           ",M=" + (info.output_channels == 1 ? "mono" : "stereo") + ",T=" + tool + "\r\n";
}

std::vector<uint8_t> MetadataChunks(const InputMetadata& m, const quarvel_stream_info& info, const std::string& tool) {
    std::vector<uint8_t> out;
    if (m.bext.size() >= kBextFixedBytes) {
        const std::vector<uint8_t> bext = OutputBext(m.bext, info, tool);
        AppendChunk(out, "bext", bext.data(), bext.size());
    }
    if (!m.ixml.empty()) AppendChunk(out, "iXML", m.ixml.data(), m.ixml.size());
    bool info0 = false;
    for (const std::vector<uint8_t>& list : m.lists) {
        AppendChunk(out, "LIST", list.data(), list.size());
        info0 = info0 || std::memcmp(list.data(), "INFO", 4) == 0;
    }
    const TagText& t = m.tags;
    if (!info0 && !(t.title + t.artist + t.album + t.date + t.comment).empty()) {
        std::vector<uint8_t> list = {'I', 'N', 'F', 'O'};
        AppendInfo(list, "INAM", t.title);
        AppendInfo(list, "IART", t.artist);
        AppendInfo(list, "IPRD", t.album);
        AppendInfo(list, "ICRD", t.date);
        AppendInfo(list, "ICMT", t.comment);
        AppendChunk(out, "LIST", list.data(), list.size());
    }
    return out;
}

}  // namespace quarvel::cli
