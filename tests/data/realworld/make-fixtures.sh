#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes the real-world fixtures: streams with bitrate and mode changes,
# damaged copies of one clean stream, tags and wrappers around it, loud
# material, and files that are not Layer II at all. Every input is
# synthesised here (sox with its fixed seed, python3 with fixed seeds) and
# encoded by twolame or ffmpeg; nothing is downloaded. Writes into the
# directory of this script, then the fuzz seeds taken from the smaller
# fixtures, then prints each fixture's peer sample counts (mpg123, ffmpeg)
# and writes expected.tsv from them. The fixtures are committed, so the tests
# never need the encoders; rerun only to change the set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tool=$work/tool.py

# The byte surgery and the hand-made files: frame walking, damage, tags,
# RIFF chunks, a Layer I stream and a PNG of noise.
cat > "$tool" <<'PY'
import random, struct, sys, zlib

KBPS = {(1, 1): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
        (1, 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
        (0, 2): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
RATE = {1: [44100, 48000, 32000], 0: [22050, 24000, 16000]}


def frames(data):
    """(offset, length) of each Layer II frame from the start, until one fails."""
    out, pos = [], 0
    while pos + 4 <= len(data) and data[pos] == 0xFF and data[pos + 1] & 0xF6 == 0xF4:
        ver, bri, sf, pad = (data[pos + 1] >> 3) & 1, data[pos + 2] >> 4, (data[pos + 2] >> 2) & 3, (data[pos + 2] >> 1) & 1
        length = 144000 * KBPS[(ver, 2)][bri] // RATE[ver][sf] + pad
        if pos + length > len(data):
            break
        out.append((pos, length))
        pos += length
    return out


def junk(seed, n):
    """Bytes of noise that hold no frame sync (no 0xFF)."""
    rng = random.Random(seed)
    return bytes(rng.randrange(255) for _ in range(n))


def syncsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])


def id3v2(version, items, padding=0, footer=False):
    """An ID3v2.3 or .4 tag of (frame id, body) items."""
    body = b""
    for fid, payload in items:
        size = syncsafe(len(payload)) if version == 4 else struct.pack(">I", len(payload))
        body += fid.encode() + size + b"\0\0" + payload
    body += bytes(padding)
    flags = 0x10 if footer else 0
    tag = b"ID3" + bytes([version, 0, flags]) + syncsafe(len(body)) + body
    if footer:
        tag += b"3DI" + bytes([version, 0, flags]) + syncsafe(len(body))
    return tag


def text(s):
    return b"\0" + s.encode("latin-1")


def png_noise(seed, width, height):
    """A valid RGB PNG of random pixels: it does not compress, so it stays big."""
    rng = random.Random(seed)
    raw = b"".join(b"\0" + bytes(rng.randrange(256) for _ in range(3 * width)) for _ in range(height))
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def id3v1():
    def field(s, n):
        return s.encode().ljust(n, b"\0")
    return b"TAG" + field("Chord and sweep", 30) + field("QUARVEL fixtures", 30) + field("Real world", 30) \
        + b"2024" + field("tagged at the end", 28) + b"\0\x07" + bytes([52])


def apev2(items):
    """An APEv2 tag with header and footer of (key, value, flags) items."""
    body = b"".join(struct.pack("<II", len(v), f) + k.encode() + b"\0" + v for k, v, f in items)
    def block(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, len(body) + 32, len(items), flags) + bytes(8)
    return block(0xA0000000) + body + block(0x80000000)


def riff_chunk(kind, payload):
    return kind + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) & 1 else b"")


def bwf(stream):
    """A broadcast wave file: fmt (tag 0x0050), fact, bext, mext, data and an iXML chunk after the data."""
    first = frames(stream)
    count, (_, length) = len(first), first[0]
    h = stream[:4]
    ver, bri, sf = (h[1] >> 3) & 1, h[2] >> 4, (h[2] >> 2) & 3
    rate, kbps = RATE[ver][sf], KBPS[(ver, 2)][bri]
    channels = 1 if h[3] >> 6 == 3 else 2
    mode = {0: 1, 1: 2, 2: 4, 3: 8}[h[3] >> 6]
    fmt = struct.pack("<HHIIHHH", 0x0050, channels, rate, kbps * 125, 1, 0, 22) \
        + struct.pack("<HIHHHHII", 2, kbps * 1000, mode, 0, 1, 0x10 if ver else 0, 0, 0)
    history = b"A=MPEG1L2,F=%d,B=%d,M=STEREO,T=twolame\r\n" % (rate, kbps)
    bext = b"Real-world fixture: broadcast wave".ljust(256, b"\0") + b"QUARVEL".ljust(32, b"\0") \
        + b"RW0001".ljust(32, b"\0") + b"2024-01-01" + b"12:00:00" + struct.pack("<QH", 0, 1) \
        + bytes(64) + bytes(10) + bytes(180) + history
    mext = struct.pack("<HHHH", 1 | 4, length, 0, 0) + bytes(4)
    ixml = b'<?xml version="1.0"?><BWFXML><PROJECT>fixtures</PROJECT></BWFXML>'
    body = b"WAVE" + riff_chunk(b"fmt ", fmt) + riff_chunk(b"fact", struct.pack("<I", count * 1152)) \
        + riff_chunk(b"bext", bext) + riff_chunk(b"mext", mext) + riff_chunk(b"data", stream) + riff_chunk(b"iXML", ixml)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def layer1(seed, count):
    """MPEG-1 Layer I, 48 kHz stereo, 128 kbit/s: noise in the four lowest subbands."""
    rng = random.Random(seed)
    out = b""
    for _ in range(count):
        bits = []
        def put(value, n):
            bits.extend((value >> (n - 1 - i)) & 1 for i in range(n))
        put(0xFFFF4404, 32)
        for sb in range(32):
            for ch in range(2):
                put(3 if sb < 4 else 0, 4)
        for sb in range(4):
            for ch in range(2):
                put(12 + 2 * sb, 6)
        for s in range(12):
            for sb in range(4):
                for ch in range(2):
                    put(rng.randrange(15), 4)
        bits.extend([0] * (128 * 8 - len(bits)))
        out += bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    return out


def square(path, rate, seconds):
    """Full-scale square waves, 16-bit stereo: 220 Hz left, 330 Hz right."""
    n = int(rate * seconds)
    pcm = bytearray()
    for i in range(n):
        left = 32767 if (i * 220 * 2 // rate) % 2 == 0 else -32768
        right = 32767 if (i * 330 * 2 // rate) % 2 == 0 else -32768
        pcm += struct.pack("<hh", left, right)
    wav = b"WAVE" + riff_chunk(b"fmt ", struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)) + riff_chunk(b"data", bytes(pcm))
    open(path, "wb").write(b"RIFF" + struct.pack("<I", len(wav)) + wav)


def main():
    what, args = sys.argv[1], sys.argv[2:]
    if what == "square":
        return square(args[0], int(args[1]), float(args[2]))
    if what == "layer1":
        return open(args[0], "wb").write(layer1(11, int(args[1])))
    src = open(args[0], "rb").read()
    if what == "seed":  # a fuzz seed: settings bytes and a window of the file
        start, length = int(args[2]), int(args[3])
        return open(args[1], "wb").write(b"\x01\x01\x01" + src[start:start + length])
    walk = frames(src)
    assert walk and walk[-1][0] + walk[-1][1] == len(src), args[0] + ": not whole frames"
    mid, mid_len = walk[len(walk) // 2]
    if what == "flip":        # the first header byte of the middle frame inverted
        out = src[:mid] + bytes([src[mid] ^ 0xFF]) + src[mid + 1:]
    elif what == "cut":       # a frame's length less 20 bytes removed, from 100 bytes into the middle frame
        out = src[:mid + 100] + src[mid + 100 + mid_len - 20:]
    elif what == "junk":      # 150 bytes of noise between two frames
        out = src[:mid] + junk(9, 150) + src[mid:]
    elif what == "zeros":     # 2000 zero bytes in front
        out = bytes(2000) + src
    elif what == "midframe":  # the capture starts 1000 bytes in, inside the third frame
        out = src[1000:]
    elif what == "id3v2-picture":
        cover = png_noise(5, 200, 128)
        assert len(cover) > 65536
        apic = b"\0image/png\0\x03\0" + cover
        out = id3v2(3, [("TIT2", text("Chord and sweep")), ("TPE1", text("QUARVEL fixtures")), ("APIC", apic)]) + src
    elif what == "id3v2-padding":  # 1024 bytes of padding in the tag, 512 zero bytes after it
        out = id3v2(3, [("TIT2", text("Chord and sweep")), ("TALB", text("Real world"))], padding=1024) + bytes(512) + src
    elif what == "id3v24-footer":
        out = id3v2(4, [("TIT2", text("Chord and sweep")), ("TDRC", text("2024"))], footer=True) + src
    elif what == "id3v1":
        out = src + id3v1()
    elif what == "apev2":     # with a binary cover item of noise, which holds frame syncs
        rng = random.Random(3)
        cover = b"cover.jpg\0" + bytes(rng.randrange(256) for _ in range(3000))
        tag = apev2([("Title", b"Chord and sweep", 0), ("Artist", b"QUARVEL fixtures", 0),
                     ("Cover Art (Front)", cover, 2)])
        out = src + tag + (id3v1() if args[2:] == ["id3v1"] else b"")
    elif what == "bwf":
        out = bwf(src)
    else:
        raise SystemExit("unknown " + what)
    open(args[1], "wb").write(out)


if __name__ == "__main__":
    main()
PY

source "$here/../signal.sh"
tl() {  # tl IN.wav OUT.mp2 twolame-options...
    local in=$1 out=$2
    shift 2
    twolame --quiet "$@" "$in" "$out"
}
ff() {  # ff IN OUT ffmpeg-output-options...: no version strings in what it writes
    local in=$1 out=$2
    shift 2
    ffmpeg -v error -y -i "$in" -fflags +bitexact -flags:a +bitexact "$@" "$out"
}
py() { python3 "$tool" "$@"; }
o=$here

# The clean stream the damaged copies come from, and a short one for the tags
# and wrappers: 44.1 kHz stereo, 128 kbit/s, padded frames.
signal 44100 3 "$work/s3.wav"
tl "$work/s3.wav" "$o/clean_44k_stereo_128.mp2" -m s -b 128 -d
signal 44100 1 "$work/s1.wav"
tl "$work/s1.wav" "$work/short.mp2" -m s -b 128 -d
short=$work/short.mp2

# Bitrate changes: twolame VBR (48 kHz, where it goes below 192 kbit/s) over
# quiet, noisy and tonal stretches; two
# constant-bitrate encodings joined.
sox -R -n -r 48000 -c 1 -b 16 "$work/quiet.wav" synth 0.6 sine 440 gain -30
sox -R -n -r 48000 -c 1 -b 16 "$work/white.wav" synth 0.6 whitenoise gain -6
sox -R -n -r 48000 -c 1 -b 16 "$work/tones.wav" synth 0.8 sine 262 sine 330 sine 392 remix - gain -6
sox -R "$work/quiet.wav" "$work/white.wav" "$work/tones.wav" "$work/parts.wav"
sox -R -M "$work/parts.wav" "$work/parts.wav" "$work/vbr.wav"
tl "$work/vbr.wav" "$o/vbr_twolame.mp2" -v -V 0 -m s
signal 44100 1.5 "$work/a.wav"
signal 44100 1.5 "$work/b.wav"
tl "$work/a.wav" "$work/a128.mp2" -m s -b 128 -d
tl "$work/b.wav" "$work/b192.mp2" -m s -b 192 -d
cat "$work/a128.mp2" "$work/b192.mp2" > "$o/splice_128_192.mp2"

# Channel-mode changes at one bitrate and rate.
tl "$work/a.wav" "$work/a_mono.mp2" -m m -a -b 128 -d
tl "$work/b.wav" "$work/b_mono.mp2" -m m -a -b 128 -d
tl "$work/b.wav" "$work/b128.mp2" -m s -b 128 -d
cat "$work/a128.mp2" "$work/b_mono.mp2" > "$o/mode_stereo_then_mono.mp2"
cat "$work/a_mono.mp2" "$work/b128.mp2" > "$o/mode_mono_then_stereo.mp2"

# MPEG-1 44.1 kHz followed by MPEG-2 22.05 kHz.
signal 22050 1.5 "$work/lsf.wav"
tl "$work/lsf.wav" "$work/lsf.mp2" -m s -b 64 -d
cat "$work/a128.mp2" "$work/lsf.mp2" > "$o/join_44k_then_22k.mp2"

# Damaged copies of the clean stream.
for damage in flip cut junk zeros midframe; do
    py "$damage" "$o/clean_44k_stereo_128.mp2" "$o/damaged_$damage.mp2"
done

# Tags and wrappers around the short stream.
py id3v2-picture "$short" "$o/id3v2_picture.mp2"
py id3v2-padding "$short" "$o/id3v2_padding.mp2"
py id3v24-footer "$short" "$o/id3v24_footer.mp2"
py id3v1 "$short" "$o/id3v1_end.mp2"
py apev2 "$short" "$o/apev2_end.mp2"
py apev2 "$short" "$o/apev2_id3v1_end.mp2" id3v1
ff "$short" "$o/riff_ffmpeg.wav" -c copy
py bwf "$short" "$o/bwf_bext.wav"

# Loud material: full-scale square waves (twolame, ffmpeg's mp2 encoder) and
# a clipped, loudly mastered mix.
py square "$work/square.wav" 44100 1.5
tl "$work/square.wav" "$o/loud_square_twolame.mp2" -m s -b 192
ff "$work/square.wav" "$o/loud_square_ffmpeg.mp2" -c:a mp2 -b:a 192k -f mp2
signal 44100 1.5 "$work/mix.wav"
sox -V1 -R "$work/mix.wav" "$work/master.wav" gain -n gain 10
tl "$work/master.wav" "$o/loud_master.mp2" -m j -b 192

# Not Layer II: Layer III (with ffmpeg's ID3v2 tag and Info frame, and bare),
# Layer I (made here), Layer II in an MPEG transport and a program stream.
ff "$work/s1.wav" "$o/layer3.mp3" -c:a libmp3lame -b:a 64k
ff "$work/s1.wav" "$o/layer3_bare.mp3" -c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0
py layer1 "$o/layer1.mp1" 125
ff "$short" "$o/transport_stream.ts" -c copy -f mpegts
ff "$short" "$o/program_stream.mpg" -c copy -f mpeg

# Fuzz seeds: small windows of the damaged and wrapped fixtures.
seeds=$root/fuzz/corpus
for target in decode_file frame_decoding; do
    py seed "$o/damaged_flip.mp2" "$seeds/$target/rw_damaged_flip" 23000 2600
    py seed "$o/damaged_junk.mp2" "$seeds/$target/rw_damaged_junk" 23000 2600
    py seed "$o/damaged_midframe.mp2" "$seeds/$target/rw_damaged_midframe" 0 2400
    py seed "$o/id3v2_padding.mp2" "$seeds/$target/rw_id3v2_padding" 0 3600
    py seed "$o/riff_ffmpeg.wav" "$seeds/$target/rw_riff_ffmpeg" 0 2400
    py seed "$o/bwf_bext.wav" "$seeds/$target/rw_bwf_bext" 0 3200
done
size=$(stat -c %s "$o/apev2_id3v1_end.mp2")
py seed "$o/apev2_id3v1_end.mp2" "$seeds/decode_file/rw_apev2_id3v1_end" $((size - 4500)) 4500

# The peers' amount of audio: samples per channel (a one-channel mix, so mode
# changes count once) from mpg123 and ffmpeg.
peer_mpg123() { echo $(($(mpg123 -q -m -s "$1" 2>/dev/null </dev/null | wc -c) / 2)); }
peer_ffmpeg() { echo $(($(ffmpeg -v quiet -i "$1" -map 0:a:0 -ac 1 -f s16le - 2>/dev/null </dev/null | wc -c) / 2)); }

# fixture, frames concealed where the count follows from the damage (- where
# the decoder may choose), outcome (ok: exit 0, no damage warning; warn: exit 0
# with the warning; either: a warning allowed; refused), the expected message
# (refused) or a pattern that `quarvel info` prints (tags and wrappers), and
# what the decoded audio is compared with (self: mpg123 on the fixture; clean:
# mpg123 on the clean stream, so the timeline keeps its length; -: nothing)
# and the least SNR in dB it must reach there.
outcomes=$(
    cat <<'EOF'
clean_44k_stereo_128.mp2	0	ok	-	self	55
vbr_twolame.mp2	0	ok	-	self	55
splice_128_192.mp2	0	ok	-	self	55
mode_stereo_then_mono.mp2	0	ok	-	self	55
mode_mono_then_stereo.mp2	0	ok	-	self	55
join_44k_then_22k.mp2	-	warn	-	self	55
damaged_flip.mp2	1	warn	-	clean	15
damaged_cut.mp2	-	warn	-	-	-
damaged_junk.mp2	0	warn	-	clean	55
damaged_zeros.mp2	0	either	-	clean	55
damaged_midframe.mp2	0	warn	-	-	-
id3v2_picture.mp2	0	ok	ID3v2	self	55
id3v2_padding.mp2	0	ok	ID3v2	self	55
id3v24_footer.mp2	0	ok	ID3v2	self	55
id3v1_end.mp2	0	ok	ID3v1	self	55
apev2_end.mp2	0	ok	APEv2	self	55
apev2_id3v1_end.mp2	0	ok	APEv2	self	55
riff_ffmpeg.wav	0	ok	RIFF	self	55
bwf_bext.wav	0	ok	RIFF	self	55
loud_square_twolame.mp2	0	ok	-	self	13
loud_square_ffmpeg.mp2	0	ok	-	self	13
loud_master.mp2	0	ok	-	self	19
layer3.mp3	-	refused	MPEG Layer III audio is not decoded	-	-
layer3_bare.mp3	-	refused	MPEG Layer III audio is not decoded	-	-
layer1.mp1	0	ok	-	self	55
transport_stream.ts	-	refused	MPEG transport stream: extract the audio first	-	-
program_stream.mpg	-	refused	MPEG program stream: extract the audio first	-	-
EOF
)

{
    printf 'fixture\tsamples\tmpg123\tffmpeg\tconcealed\toutcome\tmessage\tagainst\tmin_snr_db\n'
    while IFS=$'\t' read -r name concealed outcome message against snr; do
        m=$(peer_mpg123 "$o/$name")
        f=$(peer_ffmpeg "$o/$name")
        expected=$m
        case $name in
        # The MPEG-2 part cannot join the MPEG-1 output: the first part only.
        join_*) expected=$(peer_mpg123 "$work/a128.mp2") ;;
        esac
        [ "$outcome" = refused ] && expected=-
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$expected" "$m" "$f" "$concealed" "$outcome" "$message" "$against" "$snr"
    done <<<"$outcomes"
} > "$o/expected.tsv"
column -t -s $'\t' "$o/expected.tsv"
du -cb "$o"/*.mp? "$o"/*.wav "$o"/*.ts "$o"/*.mpg | tail -n 1
