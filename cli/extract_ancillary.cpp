// SPDX-License-Identifier: BSD-2-Clause
// quarvel extract --ancillary IN OUT: the bits after each frame's audio
// data, with the frame's number and offset so that they join the audio
// again, as JSON lines or length-prefixed records.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command_registry.h"
#include "conversion_files.h"
#include "info_frames.h"
#include "quarvel/decoder.h"

namespace quarvel::cli {
namespace {

enum class Framing { JsonLines, Binary };

struct Extraction {
    explicit Extraction(int fd, Framing f) : out(fd), framing(f) {}
    OutputBuffer out;
    Framing framing;
    std::vector<uint8_t> bits;  // the frame's ancillary bits, packed from the first byte's top bit
};

// The `count` bits from bit `first` of `data` (`bytes` long) on, packed
// from the top bit of out[0]; the last byte's unused low bits are zero.
void PackBits(const uint8_t* data, uint32_t bytes, uint32_t first, uint32_t count, std::vector<uint8_t>& out) {
    out.assign((count + 7) / 8, 0);
    const uint32_t shift = first & 7;
    const uint32_t from = first >> 3;
    for (size_t k = 0; k < out.size(); ++k) {
        const uint32_t at = from + static_cast<uint32_t>(k);
        const unsigned high = at < bytes ? data[at] : 0;
        const unsigned low = shift != 0 && at + 1 < bytes ? data[at + 1] : 0;
        out[k] = static_cast<uint8_t>(high << shift | low >> (8 - shift));
    }
    if (count % 8 != 0) out.back() &= static_cast<uint8_t>(0xFF00 >> (count % 8));
}

char* Le(char* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *at++ = static_cast<char>(value >> (8 * i) & 0xFF);
    return at;
}

// The record's fixed part, and its bits in the form the framing writes them.
void PutRecord(Extraction& x, const quarvel_frame_record& f) {
    static const char kHex[] = "0123456789abcdef";
    char* p = x.out.Reserve(128);
    switch (x.framing) {
        case Framing::Binary:
            p = Le(Le(Le(Le(p, f.slot, 8), f.offset, 8), f.ancillary_bit, 4), f.ancillary_bits, 4);
            x.out.Commit(p);
            x.out.Put(reinterpret_cast<const char*>(x.bits.data()), x.bits.size());
            return;
        case Framing::JsonLines:
            p = Digits(Text(p, "{\"frame\":"), f.slot);
            p = Digits(Text(p, ",\"offset\":"), f.offset);
            p = Digits(Text(p, ",\"bit\":"), f.ancillary_bit);
            p = Digits(Text(p, ",\"bits\":"), f.ancillary_bits);
            p = Text(CrcText(Text(p, ",\"crc\":\""), f.crc), "\",\"data\":\"");
            x.out.Commit(p);
            // Frames are under 10000 bytes, so the hex of their bits fits the room.
            p = x.out.Reserve(2 * x.bits.size() + 3);
            for (uint8_t b : x.bits) {
                *p++ = kHex[b >> 4];
                *p++ = kHex[b & 15];
            }
            x.out.Commit(Text(p, "\"}\n"));
            return;
    }
}

void OnRecord(void* context, const quarvel_frame_record* f) {
    auto& x = *static_cast<Extraction*>(context);
    if (f->ancillary_bits == 0 || f->data == nullptr) return;
    PackBits(f->data, f->length, f->ancillary_bit, f->ancillary_bits, x.bits);
    PutRecord(x, *f);
}

// The work of the command; the exit status.
int Extract(const std::string& in, const std::string& outPath, Framing framing) {
    ConversionInput input;
    std::string problem;
    if (!OpenConversionInput(in, input, problem)) {
        std::fprintf(stderr, "quarvel: %s: %s\n", in.c_str(), problem.c_str());
        return 1;
    }
    const std::unique_ptr<ConversionInput, void (*)(ConversionInput*)> closeInput(
        &input, [](ConversionInput* i) { CloseConversionInput(*i); });
    ConversionOutput output;
    if (outPath == "-") {
        if (framing == Framing::Binary && ::isatty(STDOUT_FILENO)) {
            std::fprintf(stderr, "quarvel: -: binary records are not written to a terminal\n");
            return 1;
        }
        output.fd = STDOUT_FILENO;
    } else if (SameFile(input.fd, outPath)) {
        std::fprintf(stderr, "quarvel: %s: is the input\n", outPath.c_str());
        return 1;
    } else if (!OpenConversionOutput(outPath, false, output, problem)) {
        std::fprintf(stderr, "quarvel: %s: %s\n", outPath.c_str(), problem.c_str());
        return 1;
    }
    auto x = std::make_unique<Extraction>(output.fd, framing);
    const bool read = ReadFrameRecords(input.fd, false, OnRecord, x.get(), x->out, problem);
    const bool written = x->out.Flush();
    if (!written) problem = std::string("cannot write: ") + std::strerror(errno);
    if (read && written && (outPath == "-" || CommitConversionOutput(output, problem))) return 0;
    if (outPath != "-") DiscardConversionOutput(output);
    std::fprintf(stderr, "quarvel: %s: %s\n", read ? outPath.c_str() : in.c_str(), problem.c_str());
    return 1;
}

const CommandRegistration registration(40, [](CLI::App& app) {
    auto* cmd = app.add_subcommand("extract", "Write the ancillary data of each frame of an MPEG audio Layer II file");
    cmd->description(
        "Write the ancillary data of each frame of an MPEG audio Layer II file\n"
        "The bits after each frame's audio data, with the frame's number and offset, of every\n"
        "frame that has any: JSON lines, or length-prefixed records. IN and OUT may be -.");
    cmd->footer(
        "Examples:\n  quarvel extract --ancillary in.mp2 ancillary.jsonl\n"
        "  quarvel extract --ancillary --format binary in.mp2 ancillary.bin");
    auto in = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    auto framing = std::make_shared<Framing>(Framing::JsonLines);
    auto ancillary = std::make_shared<bool>(false);
    cmd->add_flag("--ancillary", *ancillary, "The ancillary data (what is extracted)")->required();
    cmd->add_option("--format", *framing, "jsonl (one JSON object per frame) or binary (length-prefixed records)")
        ->type_name("FRAMING")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, Framing>{{"jsonl", Framing::JsonLines}, {"binary", Framing::Binary}}));
    cmd->add_option("IN", *in, "The stream")->required();
    cmd->add_option("OUT", *out, "Where the records go")->required();
    cmd->callback([in, out, framing, ancillary] { ExitStatus() = Extract(*in, *out, *framing); });
});

}  // namespace
}  // namespace quarvel::cli
