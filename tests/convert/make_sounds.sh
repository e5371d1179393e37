#!/bin/sh
# Makes the sounds clipbundle-convert's tests convert, with sox, into the folder
# $1 (emptied first), one file per line below: name, then sox's output options
# and effects. They are made on the build machine before the tests, so a
# Windows build under Wine converts the very same files. Without sox the folder
# holds only no-sox, and the tests that need the sounds skip.
set -eu
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
if ! command -v sox >/dev/null 2>&1; then
  : >"$dir/no-sox"
  exit 0
fi
cd "$dir"
# Real sounds, as editors export them: speech-like (filtered noise with a
# syllable rhythm), music-like (plucked chords), tones and noise; 8 to 48 kHz,
# 8 to 32 bits, float, mono and stereo, FLAC, AIFF, Ogg Vorbis, CAF, AU and W64.
while read -r name options; do
  # shellcheck disable=SC2086
  sox -n $options >/dev/null 2>&1 || sox -n $options
done <<'SOUNDS'
speech-8k-u8.wav -r 8000 -b 8 -e unsigned-integer -c 1 speech-8k-u8.wav synth 2.5 pinknoise band 900 700 tremolo 4 90 vol 0.6
speech-16k-16.wav -r 16000 -b 16 -c 1 speech-16k-16.wav synth 3 brownnoise band 1200 900 tremolo 5 85 vol 0.8
speech-22k-24-stereo.wav -r 22050 -b 24 -c 2 speech-22k-24-stereo.wav synth 2 pinknoise band 700 500 tremolo 3 80
music-44k-16-stereo.wav -r 44100 -b 16 -c 2 music-44k-16-stereo.wav synth 4 pluck C3 pluck E3 pluck G3 vol 0.7
music-48k-32-stereo.wav -r 48000 -b 32 -e signed-integer -c 2 music-48k-32-stereo.wav synth 3 pluck A2 pluck E3 vol 0.5
music-32k-float.wav -r 32000 -b 32 -e floating-point -c 2 music-32k-float.wav synth 3 pluck D3 pluck A3
music-44k.flac -r 44100 -b 16 -c 2 music-44k.flac synth 3 pluck F2 pluck C3 pluck A3 vol 0.8
speech-11k.aiff -r 11025 -b 16 -c 1 speech-11k.aiff synth 2 pinknoise band 1000 800 tremolo 4 90
tone-24k-16.wav -r 24000 -b 16 -c 1 tone-24k-16.wav synth 2 sine 440 vol 0.3
tone-44k-float.wav -r 44100 -b 32 -e floating-point -c 1 tone-44k-float.wav synth 2 sine 300 vol 0.9
noise-48k-16-stereo.wav -r 48000 -b 16 -c 2 noise-48k-16-stereo.wav synth 2 whitenoise vol 0.5
music-44k.ogg -r 44100 -c 2 music-44k.ogg synth 3 pluck C3 pluck G3 vol 0.8
speech-22k.caf -r 22050 -b 16 -c 1 speech-22k.caf synth 2 pinknoise band 900 700 tremolo 4 90
tone-8k.au -r 8000 -b 16 -c 1 tone-8k.au synth 1 sine 600 vol 0.5
noise-32k-24.w64 -r 32000 -b 24 -c 2 noise-32k-24.w64 synth 1 pinknoise vol 0.5
music-44k-long.wav -r 44100 -b 16 -c 2 music-44k-long.wav synth 12 pluck C3 pluck G3 pluck E4 vol 0.7
SOUNDS
# Measured ones: 1 kHz and 6 kHz tones at -1 dBFS, 44.1 kHz 16-bit; a tone at a
# quarter of the rate whose peaks fall between samples (45 degrees off them); an
# 8 kHz 8-bit tone of an odd number of frames; digital silence; a tone between
# 1 s and 2 s of silence.
sox -r 44100 -n -r 44100 -b 16 -c 1 measured-1k.wav synth 4 sine 1000 gain -1
sox -r 44100 -n -r 44100 -b 16 -c 1 measured-6k.wav synth 4 sine 6000 gain -1
sox -r 44100 -n -r 44100 -b 16 -c 1 between-samples.wav synth 0.5 sine 11025 0 12.5 gain -6
sox -r 8000 -n -r 8000 -b 8 -e unsigned-integer -c 1 odd-frames.wav synth 8001s sine 440 vol 0.5
sox -r 44100 -n -r 44100 -b 16 -c 2 silence.wav trim 0 1
sox -r 24000 -n -r 24000 -b 16 -c 1 tone-padded.wav synth 2 sine 440 vol 0.3 pad 1 2
