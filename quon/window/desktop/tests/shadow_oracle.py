# The expected blurred shadow mask of an opaque square-cornered window, from numpy and scipy:
# window alpha averaged over 4 x 4 blocks, then a Gaussian truncated at ceil(3 sigma) taps
# whose weights are normalised over every tap, outside ones counting as zero.
# Arguments: window width and height in pixels, mask margin in texels, sigma in texels.
# Prints the mask rows, values separated by spaces.
import math
import sys

import numpy as np
from scipy.ndimage import gaussian_filter1d

w, h, margin = (int(v) for v in sys.argv[1:4])
sigma = float(sys.argv[4])
pad = 4 * margin
mw = -(-w // 4) + 2 * margin
mh = -(-h // 4) + 2 * margin
alpha = np.zeros((mh * 4, mw * 4))
alpha[pad:pad + h, pad:pad + w] = 1.0
mask = alpha.reshape(mh, 4, mw, 4).mean(axis=(1, 3))
s = max(sigma, 0.5)
n = math.ceil(s * 3)
kw = dict(mode="constant", cval=0.0, truncate=n / s)
out = gaussian_filter1d(gaussian_filter1d(mask, s, axis=1, **kw), s, axis=0, **kw)
for row in out:
    print(" ".join(f"{v:.6f}" for v in row))
