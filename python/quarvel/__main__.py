# SPDX-License-Identifier: BSD-2-Clause
"""python3 -m quarvel [--json] FILE...: what `quarvel info` shows about each file."""

import argparse
import sys

from . import QuarvelError, info
from . import _library as _c

_MODES = ["stereo", "joint stereo", "dual channel", "single channel"]
_EMPHASES = ["none", "50/15 microseconds", "reserved", "CCITT J.17"]


def _version_name(version):
    return "MPEG-1" if version == 1 else "MPEG-2 (lower sampling frequencies)"


def _mode_extension_text(mode, extension):
    if mode != 1:
        return f"{extension} (not used)"
    return f"{extension} (intensity stereo from subband {4 * (extension + 1)})"


def _duration_text(us):
    ms = us // 1000
    return f"{ms // 60000}:{ms // 1000 % 60:02d}.{ms % 1000:03d}"


def _container_text(f):
    parts = []
    if f["wrapper"] == _c.WRAPPER_RIFF:
        parts.append("RIFF/WAVE wrapper")
    if f["wrapper"] == _c.WRAPPER_BWF:
        parts.append("RIFF/WAVE (BWF) wrapper")
    for bit, name in ((_c.TAG_ID3V2, "ID3v2"), (_c.TAG_APEV2, "APEv2"), (_c.TAG_ID3V1, "ID3v1")):
        if f["tags"] & bit:
            parts.append(name + " tag")
    if f["stream_start"] != 0:
        parts.append(f"{f['stream_start']} bytes before the first frame")
    return ", ".join(parts) if parts else "none (the stream alone)"


def _json_text(text):
    out = ['"']
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif ord(c) < 0x20:
            out.append(f"\\u{ord(c):04x}")
        else:
            out.append(c)
    return "".join(out) + '"'


def _warn_about_damage(path, f):
    if f["frames_concealed"] or f["bytes_skipped"]:
        print(
            f"quarvel: {path}: warning: damaged stream: {f['frames'] - f['frames_concealed']} frames, "
            f"{f['frames_concealed']} lost frames, {f['bytes_skipped']} bytes skipped",
            file=sys.stderr,
        )


def _show_text(path, f, several):
    w = sys.stdout.write
    if several:
        w(f"{path}:\n")
    w(f"  version            {_version_name(f['version'])} (ID {1 if f['version'] == 1 else 0})\n")
    w(f"  layer              {'I' if f['layer'] == 1 else 'II'} ({f['layer']})\n")
    if f["free_format"]:
        w(f"  bit rate           free format (index 0), {f['bit_rate'] // 1000} kbit/s from the frame length\n")
    else:
        w(f"  bit rate           {f['bit_rate'] // 1000} kbit/s (index {f['bitrate_index']})\n")
    w(f"  sample rate        {f['sample_rate']} Hz (index {f['sampling_frequency_index']})\n")
    w(f"  mode               {_MODES[f['mode'] & 3]} ({f['mode']})\n")
    w(f"  mode extension     {_mode_extension_text(f['mode'], f['mode_extension'])}\n")
    w(f"  CRC                {'yes' if f['crc'] else 'no'} (protection bit {0 if f['crc'] else 1})\n")
    w(f"  padding            {'yes' if f['padding'] else 'no'} ({f['padding']})\n")
    w(f"  private, copyright, original  {f['private']}, {f['copyright']}, {f['original']}\n")
    undone = ": decode de-emphasises it (--deemphasis off keeps it)" if f["emphasis"] in (1, 3) else ""
    w(f"  emphasis           {_EMPHASES[f['emphasis'] & 3]} ({f['emphasis']}){undone}\n")
    w(f"  frame length       {f['frame_length']} bytes, {f['frame_length'] + (4 if f['layer'] == 1 else 1)} with padding\n")
    changes = (", bit rate changes" if f["changes"] & _c.CHANGES_BIT_RATE else "") + (
        ", channel mode changes" if f["changes"] & _c.CHANGES_MODE else ""
    )
    w(f"  frames             {f['frames']}{changes}\n")
    w(f"  around the stream  {_container_text(f)}\n")
    sys.stdout.flush()
    _warn_about_damage(path, f)
    w(
        f"  duration           {_duration_text(f['duration_us'])} ({f['duration_us'] // 1000} ms, "
        f"{f['samples']} samples per channel: exact, from every frame)\n"
    )
    estimated = f["estimated_duration_ms"]
    if estimated:
        w(
            f"  estimated duration {_duration_text(estimated * 1000)} ({estimated} ms: the library's playback "
            "estimate from length and bit rate)\n"
        )
    else:
        w("  estimated duration unknown (the playback estimate needs a bit rate)\n")
    w(f"  file length        {f['file_length']} bytes\n")


# The QUARVEL_MC_* bits of quarvel/decoder.h.
_MC_PRESENT, _MC_CENTER, _MC_CENTER_LIMITED, _MC_SURROUND_MONO = 1, 2, 4, 8
_MC_SURROUND_STEREO, _MC_SECOND_STEREO, _MC_LFE, _MC_EXTENSION_STREAM, _MC_HALF_RATE = 16, 32, 64, 128, 256


def _multichannel_json(f):
    """The multichannel extension as `quarvel info --json` gives it."""
    mc = f.get("multichannel", 0)
    if not mc & _MC_PRESENT:
        return "null"
    rear = 2 if mc & _MC_SURROUND_STEREO else 1 if mc & _MC_SURROUND_MONO else 0
    surround = (
        '"stereo"'
        if mc & _MC_SURROUND_STEREO
        else '"mono"'
        if mc & _MC_SURROUND_MONO
        else '"second stereo"'
        if mc & _MC_SECOND_STEREO
        else "null"
    )
    center = '"limited"' if mc & _MC_CENTER_LIMITED else '"full"' if mc & _MC_CENTER else "null"
    lingual = f.get("multilingual", 0)
    rate = (f["sample_rate"] // 2 if mc & _MC_HALF_RATE else f["sample_rate"]) if lingual else 0
    flag = {True: "true", False: "false"}
    return (
        f'{{"layout":"{3 if mc & _MC_CENTER else 2}/{rear}{".1" if mc & _MC_LFE else ""}","center":{center},'
        f'"surround":{surround},"lfe":{flag[bool(mc & _MC_LFE)]},'
        f'"extension_stream":{flag[bool(mc & _MC_EXTENSION_STREAM)]},'
        f'"multilingual_channels":{lingual},"multilingual_sample_rate":{rate}}}'
    )


def _show_json(path, f):
    channels = 1 if f["mode"] == 3 else 2
    us = f["duration_us"]
    estimated = f["estimated_duration_ms"]
    bits = 0 if us == 0 else (f["stream_end"] - f["stream_start"]) * 8000000 // us
    tags = ",".join(
        f'"{name}"'
        for bit, name in ((_c.TAG_ID3V2, "ID3v2"), (_c.TAG_APEV2, "APEv2"), (_c.TAG_ID3V1, "ID3v1"))
        if f["tags"] & bit
    )
    wrapper = {_c.WRAPPER_BWF: '"RIFF/WAVE (BWF)"', _c.WRAPPER_RIFF: '"RIFF/WAVE"'}.get(f["wrapper"], "null")
    true = {True: "true", False: "false"}
    fields = [
        ("filename", _json_text(path)),
        ("codec_name", f'"mp{f["layer"]}"'),
        ("codec_long_name", f'"MP{f["layer"]} (MPEG audio layer {f["layer"]})"'),
        ("codec_type", '"audio"'),
        ("sample_fmt", '"s16"'),
        ("sample_rate", f["sample_rate"]),
        ("channels", channels),
        ("channel_layout", '"mono"' if channels == 1 else '"stereo"'),
        ("bit_rate", f["bit_rate"]),
        ("duration", f"{us // 1000000}.{us % 1000000:06d}"),
        ("duration_ts", f["samples"]),
        ("time_base", f'"1/{f["sample_rate"]}"'),
        ("nb_frames", f["frames"]),
        ("size", f["file_length"]),
        ("average_bit_rate", bits),
        ("mpeg_version", '"1"' if f["version"] == 1 else '"2"'),
        ("layer", f["layer"]),
        ("mode", f'"{_MODES[f["mode"] & 3]}"'),
        ("free_format", true[bool(f["free_format"])]),
        ("crc", true[bool(f["crc"])]),
        ("emphasis", f'"{_EMPHASES[f["emphasis"] & 3]}"'),
        ("frame_length", f["frame_length"]),
        ("bit_rate_changes", true[bool(f["changes"] & _c.CHANGES_BIT_RATE)]),
        ("mode_changes", true[bool(f["changes"] & _c.CHANGES_MODE)]),
        ("estimated_duration", f"{estimated // 1000}.{estimated % 1000:03d}" if estimated else "null"),
        ("frames_concealed", f["frames_concealed"]),
        ("bytes_skipped", f["bytes_skipped"]),
        ("stream_start", f["stream_start"]),
        ("stream_end", f["stream_end"]),
        ("wrapper", wrapper),
        ("tags", f"[{tags}]"),
        ("multichannel", _multichannel_json(f)),
    ]
    print("{" + ",".join(f'"{name}":{value}' for name, value in fields) + "}")


def main(arguments=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m quarvel",
        description="Show the header, frames and exact duration of MPEG audio files, as `quarvel info` does.",
    )
    parser.add_argument("--json", action="store_true", help="one JSON object per file, for scripts")
    parser.add_argument("files", nargs="+", metavar="FILE", help="MPEG audio Layer II file(s), or - for standard input")
    options = parser.parse_args(arguments)
    several = len(options.files) > 1
    status = 0
    for i, path in enumerate(options.files):
        try:
            facts = info(sys.stdin.buffer.read() if path == "-" else path)
        except (QuarvelError, OSError) as error:
            problem = error.text if isinstance(error, QuarvelError) else _os_problem(error)
            sys.stdout.flush()
            print(f"quarvel: {path}: {problem}", file=sys.stderr)
            if options.json:
                print(f'{{"filename":{_json_text(path)},"error":{_json_text(problem)}}}')
            status = 1
            continue
        if options.json:
            sys.stdout.flush()
            _warn_about_damage(path, facts)
            _show_json(path, facts)
            continue
        if several and i > 0:
            print()
        _show_text(path, facts, several)
    return status


def _os_problem(error):
    return f"cannot open: {error.strerror}" if error.strerror else str(error)


if __name__ == "__main__":
    sys.exit(main())
