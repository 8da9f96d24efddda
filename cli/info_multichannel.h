// SPDX-License-Identifier: BSD-2-Clause
// The MPEG-2 multichannel extension a stream carries, in the words of
// `quarvel info` and the column of `info --frames`: from the QUARVEL_MC_*
// bits of a scan or a frame record.
#pragma once

#include <cstdint>
#include <string>

namespace quarvel::cli {

// "3/2 + LFE (center, stereo surround, LFE), extension stream present; 2
// multilingual channels at 24 kHz": what the extension adds. `rate` is the
// stream's sampling frequency in Hz. "" for bits without QUARVEL_MC_PRESENT.
std::string MultichannelText(uint32_t multichannel, uint32_t multilingual, uint32_t rate);

// The same as a JSON object (null without QUARVEL_MC_PRESENT).
std::string MultichannelJson(uint32_t multichannel, uint32_t multilingual, uint32_t rate);

// The short form of a frame's column, at most 10 characters: "3/2.1",
// "2/0+2ml", "3/2.1x" (x: an extension stream), "-" for none. Written at
// `at`; returns the end.
char* MultichannelShort(char* at, uint32_t multichannel, uint32_t multilingual);

}  // namespace quarvel::cli
