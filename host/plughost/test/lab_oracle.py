"""RGB to 8-bit Lab and back by the formulas the host documents, for the
command-line tests: sRGB to linear light, to XYZ relative to D50, to L*a*b*
stored as L*·255/100, a*+128, b*+128 (rounded, clamped), and back.

usage: lab_oracle.py RGB_IMAGE LAB_PAM BACK_IMAGE
Prints the largest difference between the Lab PAM and the Lab the formulas
give, and between BACK_IMAGE and the round trip they give."""
import sys

import numpy as np
from PIL import Image

XYZ_D65_TO_SRGB = np.array([[3.2404542, -1.5371385, -0.4985314],
                            [-0.9692660, 1.8760108, 0.0415560],
                            [0.0556434, -0.2040259, 1.0572252]])
BRADFORD_D50_TO_D65 = np.array([[0.9555766, -0.0230393, 0.0631636],
                                [-0.0282895, 1.0099416, 0.0210077],
                                [0.0122982, -0.0204830, 1.3299098]])
XYZ_D50_TO_SRGB = XYZ_D65_TO_SRGB @ BRADFORD_D50_TO_D65
D50 = np.array([0.96422, 1.0, 0.82521])
DELTA = 6 / 29


def to_lab(rgb):
    v = rgb / 255.0
    lin = np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)
    xyz = lin @ np.linalg.inv(XYZ_D50_TO_SRGB).T / D50
    f = np.where(xyz > DELTA ** 3, np.cbrt(np.maximum(xyz, 0)), xyz / (3 * DELTA * DELTA) + 4 / 29)
    lab = np.stack([(116 * f[..., 1] - 16) * 2.55, 500 * (f[..., 0] - f[..., 1]) + 128,
                    200 * (f[..., 1] - f[..., 2]) + 128], -1)
    return np.clip(np.round(lab), 0, 255)


def to_rgb(lab):
    fy = (lab[..., 0] * 100 / 255 + 16) / 116
    f = np.stack([fy + (lab[..., 1] - 128) / 500, fy, fy - (lab[..., 2] - 128) / 200], -1)
    xyz = np.where(f > DELTA, f ** 3, 3 * DELTA * DELTA * (f - 4 / 29)) * D50
    lin = np.clip(xyz @ XYZ_D50_TO_SRGB.T, 0, 1)
    v = np.where(lin <= 0.0031308, 12.92 * lin, 1.055 * lin ** (1 / 2.4) - 0.055)
    return np.round(np.clip(v, 0, 1) * 255)


def read_pam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(" ", 1) for line in data[:end].decode().splitlines()[1:-1])
    w, h, d = int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"])
    return np.frombuffer(data[end:end + w * h * d], np.uint8).reshape(h, w, d).astype(float)


rgb = np.asarray(Image.open(sys.argv[1]).convert("RGB"), dtype=float)
lab = to_lab(rgb)
print(int(np.abs(read_pam(sys.argv[2])[..., :3] - lab).max()),
      int(np.abs(np.asarray(Image.open(sys.argv[3]).convert("RGB"), dtype=float) - to_rgb(lab)).max()))
