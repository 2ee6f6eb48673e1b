#!/usr/bin/env python3
"""Finds pieces of a source in a recording by normalised cross-correlation with scipy.
Arguments: the source WAV, the recording (raw little-endian f32 mono at the source's rate), the
number of equal pieces and the seconds of the source's start left out of them. Prints one
"lag peak" line per piece: the recording sample where the source would start by that piece, and
the correlation coefficient there (1 for an exact, scaled copy)."""
import sys

import numpy as np
from scipy.io import wavfile
from scipy.signal import correlate


def main():
    rate, source = wavfile.read(sys.argv[1])
    scale = np.iinfo(source.dtype).max + 1.0 if source.dtype.kind == "i" else 1.0
    source = source.astype(np.float64) / scale
    if source.ndim > 1:
        source = source.mean(axis=1)
    recording = np.fromfile(sys.argv[2], dtype="<f4").astype(np.float64)
    pieces = int(sys.argv[3])
    skip = int(round(float(sys.argv[4]) * rate))
    n = (len(source) - skip) // pieces
    energy = np.concatenate(([0.0], np.cumsum(recording * recording)))
    for k in range(pieces):
        first = skip + k * n
        piece = source[first:first + n]
        if len(recording) < n:
            print("-1 0")
            continue
        dots = correlate(recording, piece, mode="valid", method="fft")
        window = energy[n:] - energy[:-n]
        # Windows of (near) silence correlate with nothing.
        quiet = window < 1e-6 * np.dot(piece, piece)
        coefficient = np.where(quiet, 0.0, dots / np.sqrt(np.where(quiet, 1.0, window)) /
                               np.linalg.norm(piece))
        lag = int(np.argmax(coefficient))
        print(lag - first, float(coefficient[lag]))


main()
