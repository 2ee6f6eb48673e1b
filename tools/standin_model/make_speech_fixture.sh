#!/usr/bin/env bash
# Writes core/tests/stt/fixtures/speech.wav: a spoken English sentence (espeak-ng), 16 kHz mono
# 16-bit, with 0.5 s of silence before and after, so speech starts at 0.5 s.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=core/tests/stt/fixtures/speech.wav
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
espeak-ng -w "$tmp/raw.wav" "Please write this down for me."
sox "$tmp/raw.wav" -r 16000 -c 1 -b 16 "$out" pad 0.5 0.5
echo "wrote $out"
