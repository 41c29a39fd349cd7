#!/usr/bin/env python3
"""Writes data/ChatBeep.wav, the chat's beep: 0.15 s of a two-tone chime, mono, 16-bit PCM.

Only the standard library is used, so that the sound can be made again on any machine:
    python3 scripts/make_beep.py [OUTPUT]
"""
import math
import pathlib
import struct
import sys
import wave

RATE = 22050          # samples per second
LENGTH = 0.15         # seconds
TONES = (1318.5, 1760.0)  # E6, then A6 a fourth above: a rising "ping-pong"
VOLUME = 0.45         # of full scale, leaving headroom for the two partials
FADE = 0.008          # seconds of fade in and out, so that the sound starts and stops without a click


def sample(t):
    tone = TONES[0] if t < LENGTH / 2 else TONES[1]
    envelope = min(1.0, t / FADE, (LENGTH - t) / FADE) * math.exp(-6.0 * t)
    wave_form = math.sin(2 * math.pi * tone * t) + 0.25 * math.sin(4 * math.pi * tone * t)
    return VOLUME * envelope * wave_form / 1.25


def main():
    default = pathlib.Path(__file__).resolve().parent.parent / "data" / "ChatBeep.wav"
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    count = int(RATE * LENGTH)
    frames = b"".join(struct.pack("<h", round(32767 * sample(i / RATE))) for i in range(count))
    with wave.open(str(output), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


if __name__ == "__main__":
    main()
