#!/usr/bin/env bash
# Writes the audio fixtures of the capture and speech-gate tests into the given folder:
# real speech from espeak-ng converted by sox to the formats microphones deliver, plus silence
# and quiet noise. Deterministic (sox -R); takes well under a second.
set -euo pipefail
out=${1:?usage: make_speech_fixtures.sh OUTDIR}
mkdir -p "$out"
sentence="The quick brown fox jumps over the lazy dog while we record this short dictation."
espeak-ng -v en -s 160 -w "$out/speech_raw.wav" "$sentence"
# Speech with 0.3 s of silence around it, as a push-to-talk recording has.
sox -R "$out/speech_raw.wav" -r 48000 -c 2 -e floating-point -b 32 "$out/speech_48k_stereo_f32.wav" pad 0.3 0.3
sox -R "$out/speech_raw.wav" -r 44100 -c 1 -e signed-integer -b 16 "$out/speech_44k1_i16.wav" pad 0.3 0.3
sox -R -n -r 48000 -c 1 -e signed-integer -b 16 "$out/silence_48k.wav" trim 0 2
sox -R -n -r 48000 -c 1 -e signed-integer -b 16 "$out/noise_48k.wav" synth 2 pinknoise vol 0.0004
rm -f "$out/speech_raw.wav"
