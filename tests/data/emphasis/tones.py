# SPDX-License-Identifier: BSD-2-Clause
# The tones of make-streams.sh as a 16-bit stereo WAV file: tones.py OUT RATE HZ,HZ,...
import math,struct,sys
rate=int(sys.argv[2]); secs=0.7
freqs=[int(f) for f in sys.argv[3].split(',')]
n=int(rate*secs)
amp=0.045
out=bytearray()
for i in range(n):
    t=i/rate
    v=sum(amp*math.sin(2*math.pi*f*t+k) for k,f in enumerate(freqs))
    l=int(round(v*32767)); r=int(round(-0.5*v*32767))
    out+=struct.pack('<hh',l,r)
def wav(p,data):
    h=b'RIFF'+struct.pack('<I',36+len(data))+b'WAVEfmt '+struct.pack('<IHHIIHH',16,1,2,rate,rate*4,4,16)+b'data'+struct.pack('<I',len(data))
    open(p,'wb').write(h+data)
wav(sys.argv[1],bytes(out))
