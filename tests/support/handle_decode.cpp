// SPDX-License-Identifier: BSD-2-Clause
#include "support/handle_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace quarvel::test {

// Runs a whole stream through one decoder handle and collects the PCM with its final state.
// DecodeWithHandle creates the handle, alternates one feed with a Drain that reads until more
// input is wanted, then finishes and drains what is left. One generator, started from the seed,
// picks feed and read sizes in turn, so a failing split can be repeated.
quarvel_options Options(int rate, int precision, int output, int format) {
    quarvel_options o;
    quarvel_options_init(&o);
    o.rate = rate;
    o.precision = precision;
    o.output = output;
    o.format = format;
    return o;
}

namespace {

// Reads until the decoder wants input (or stops); false on an error.
bool Drain(quarvel_decoder* d, HandleRun& run, std::mt19937& random, const Pieces& pieces, bool finished,
           Bytes& buffer) {
    for (;;) {
        size_t capacity = buffer.size();
        if (pieces.seed != 0) capacity = std::uniform_int_distribution<size_t>(1, pieces.maxRead)(random);
        // Below one sample of every channel the read is refused; that is tested on its own.
        capacity = std::max<size_t>(capacity, 8);
        size_t got = 0;
        const int r = quarvel_decoder_read(d, buffer.data(), capacity, &got);
        // Output is kept before the status is looked at, so bytes delivered along with a stop are
        // not lost.
        run.pcm.insert(run.pcm.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got));
        if (r == QUARVEL_OK) continue;
        if (r == QUARVEL_NEED_INPUT && !finished) return true;
        // After finish, whatever ends the reading is recorded here, a normal end included.
        run.status = r;
        return false;
    }
}

}  // namespace

HandleRun DecodeWithHandle(const Bytes& stream, const quarvel_options& options, const Pieces& pieces) {
    HandleRun run;
    quarvel_decoder* d = nullptr;
    run.created = quarvel_decoder_create(&options, &d);
    if (run.created != QUARVEL_OK) return run;
    std::mt19937 random(pieces.seed);
    // Drain does not limit a seeded read to this size, so maxRead must not exceed 1 << 20.
    Bytes buffer(1 << 20);
    size_t at = 0;
    bool going = true;
    while (going && at < stream.size()) {
        size_t n = stream.size() - at;
        if (pieces.seed != 0) n = std::min<size_t>(n, std::uniform_int_distribution<size_t>(1, pieces.maxFeed)(random));
        size_t taken = 0;
        const int f = quarvel_decoder_feed(d, stream.data() + at, n, &taken);
        EXPECT_TRUE(f == QUARVEL_OK || f == QUARVEL_INPUT_FULL || f < 0) << quarvel_status_text(f);
        EXPECT_LE(taken, n);
        // Advances only by what was accepted; after QUARVEL_INPUT_FULL the rest is offered again
        // once Drain has made room.
        at += taken;
        if (f < 0) {
            run.status = f;
            going = false;
            break;
        }
        going = Drain(d, run, random, pieces, false, buffer);
    }
    if (going) {
        const int f = quarvel_decoder_finish(d);
        if (f != QUARVEL_OK)
            run.status = f;
        else
            Drain(d, run, random, pieces, true, buffer);
    }
    // Queried after a failure too, and before the handle is destroyed.
    run.info.struct_size = sizeof run.info;
    quarvel_decoder_stream_info(d, &run.info);
    run.counters.struct_size = sizeof run.counters;
    quarvel_decoder_counters(d, &run.counters);
    run.errorText = quarvel_decoder_error_text(d);
    quarvel_decoder_destroy(d);
    return run;
}

Bytes ReadRealWorld(const std::string& name) {
    std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/tests/data/realworld/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quarvel::test
