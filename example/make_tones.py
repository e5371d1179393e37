#!/usr/bin/env python3
"""Makes the example clips: two short sine tones as 8 kHz, 8-bit mono PCM WAV files.

Python's wave module writes the canonical 44-byte header these files start with.
Run it in this folder: python3 make_tones.py
"""
import math
import wave

RATE = 8000


def write_tone(name, frequency, seconds):
    frames = bytes(
        int(128 + 100 * math.sin(2 * math.pi * frequency * i / RATE))
        for i in range(int(RATE * seconds))
    )
    with wave.open(name, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)  # 8-bit samples are unsigned, centred on 128
        out.setframerate(RATE)
        out.writeframes(frames)


write_tone("tone440.wav", 440, 0.5)
write_tone("tone880.wav", 880, 0.25)
