#!/usr/bin/env python3
"""Makes the example clips: two short sine tones as 8 kHz, 8-bit mono PCM WAV files.

Python's wave module writes the canonical 44-byte header these files start with.
Each tone fades in and out over 5 ms, so it starts and ends in silence: no click.
Run it in this folder: python3 make_tones.py
"""
import math
import wave

RATE = 8000
FADE = RATE * 5 // 1000  # samples


def write_tone(name, frequency, seconds):
    count = int(RATE * seconds)

    def level(i):
        return min(1.0, i / FADE, (count - 1 - i) / FADE)

    frames = bytes(
        round(128 + 100 * level(i) * math.sin(2 * math.pi * frequency * i / RATE))
        for i in range(count)
    )
    with wave.open(name, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)  # 8-bit samples are unsigned, centred on 128
        out.setframerate(RATE)
        out.writeframes(frames)


write_tone("tone440.wav", 440, 0.5)
write_tone("tone880.wav", 880, 0.25)
