// SPDX-License-Identifier: BSD-2-Clause
#include "info_multichannel.h"

#include <cstdio>

#include "quarvel/decoder.h"

namespace quarvel::cli {
namespace {

int FrontChannels(uint32_t mc) { return (mc & QUARVEL_MC_CENTER) ? 3 : 2; }

int RearChannels(uint32_t mc) {
    if (mc & QUARVEL_MC_SURROUND_STEREO) return 2;
    return (mc & QUARVEL_MC_SURROUND_MONO) ? 1 : 0;
}

const char* SurroundName(uint32_t mc) {
    if (mc & QUARVEL_MC_SURROUND_STEREO) return "stereo surround";
    if (mc & QUARVEL_MC_SURROUND_MONO) return "mono surround";
    if (mc & QUARVEL_MC_SECOND_STEREO) return "second stereo programme";
    return nullptr;
}

// The multilingual channels' sampling frequency, Hz.
uint32_t MultilingualRate(uint32_t mc, uint32_t rate) {
    return (mc & QUARVEL_MC_MULTILINGUAL_HALF_RATE) ? rate / 2 : rate;
}

// "24 kHz", "22.05 kHz", "11.025 kHz".
std::string KiloHertz(uint32_t hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%g kHz", hz / 1000.0);
    return text;
}

}  // namespace

std::string MultichannelText(uint32_t mc, uint32_t multilingual, uint32_t rate) {
    if (!(mc & QUARVEL_MC_PRESENT)) return "";
    std::string t = std::to_string(FrontChannels(mc)) + "/" + std::to_string(RearChannels(mc));
    if (mc & QUARVEL_MC_LFE) t += " + LFE";
    std::string parts;
    auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
    if (mc & QUARVEL_MC_CENTER) add((mc & QUARVEL_MC_CENTER_LIMITED) ? "center of limited bandwidth" : "center");
    if (const char* surround = SurroundName(mc)) add(surround);
    if (mc & QUARVEL_MC_LFE) add("LFE");
    if (!parts.empty()) t += " (" + parts + ")";
    if (mc & QUARVEL_MC_EXTENSION_STREAM) t += ", extension stream present";
    if (multilingual != 0)
        t += "; " + std::to_string(multilingual) + " multilingual channel" + (multilingual == 1 ? "" : "s") + " at " +
             KiloHertz(MultilingualRate(mc, rate));
    return t + " (the stereo base is decoded)";
}

std::string MultichannelJson(uint32_t mc, uint32_t multilingual, uint32_t rate) {
    if (!(mc & QUARVEL_MC_PRESENT)) return "null";
    const char* surround = (mc & QUARVEL_MC_SURROUND_STEREO) ? "\"stereo\""
                           : (mc & QUARVEL_MC_SURROUND_MONO) ? "\"mono\""
                           : (mc & QUARVEL_MC_SECOND_STEREO) ? "\"second stereo\""
                                                             : "null";
    char text[320];
    std::snprintf(text, sizeof text,
                  "{\"layout\":\"%d/%d%s\",\"center\":%s,\"surround\":%s,\"lfe\":%s,\"extension_stream\":%s,"
                  "\"multilingual_channels\":%u,\"multilingual_sample_rate\":%u}",
                  FrontChannels(mc), RearChannels(mc), (mc & QUARVEL_MC_LFE) ? ".1" : "",
                  (mc & QUARVEL_MC_CENTER_LIMITED) ? "\"limited\""
                  : (mc & QUARVEL_MC_CENTER)       ? "\"full\""
                                                   : "null",
                  surround, (mc & QUARVEL_MC_LFE) ? "true" : "false",
                  (mc & QUARVEL_MC_EXTENSION_STREAM) ? "true" : "false", multilingual,
                  multilingual != 0 ? MultilingualRate(mc, rate) : 0);
    return text;
}

char* MultichannelShort(char* at, uint32_t mc, uint32_t multilingual) {
    if (!(mc & QUARVEL_MC_PRESENT)) {
        *at++ = '-';
        return at;
    }
    *at++ = static_cast<char>('0' + FrontChannels(mc));
    *at++ = '/';
    *at++ = static_cast<char>('0' + RearChannels(mc));
    if (mc & QUARVEL_MC_LFE) {
        *at++ = '.';
        *at++ = '1';
    }
    if (multilingual != 0) {
        *at++ = '+';
        *at++ = static_cast<char>('0' + (multilingual & 7));
        *at++ = 'm';
        *at++ = 'l';
    }
    if (mc & QUARVEL_MC_EXTENSION_STREAM) *at++ = 'x';
    return at;
}

}  // namespace quarvel::cli
