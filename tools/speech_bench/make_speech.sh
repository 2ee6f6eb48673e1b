#!/usr/bin/env bash
# Writes a dictation of about 11 s of English speech (espeak-ng, 16 kHz mono 16-bit, 0.3 s of
# silence at each end, as a push-to-talk recording has) to the given file. Deterministic (sox -R).
set -euo pipefail
out=${1:?usage: make_speech.sh OUT.wav}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
espeak-ng -v en -s 160 -w "$tmp/raw.wav" "Please schedule a meeting with the design team for next \
Tuesday at three in the afternoon, and remind everyone to bring the quarterly budget figures and \
their notes from the last review."
sox -R "$tmp/raw.wav" -r 16000 -c 1 -e signed-integer -b 16 "$out" pad 0.3 0.3
