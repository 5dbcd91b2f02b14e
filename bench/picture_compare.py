#!/usr/bin/python3
"""Compares two screenshots, or the same-named PNGs of two folders, pixel by pixel.

Prints per picture the largest difference of any channel (0-255) and the count of pixels whose
difference exceeds the tolerance on some channel: 24/255, what the waveform views' comparison
with the CPU rasteriser allows. With --near a pixel also passes when a pixel of the other picture
within one pixel is within the tolerance (that comparison's rule for edges off by a pixel).
With --share a picture passes as that comparison passes: --near both ways, and at least 99.5 % of
each picture's pixels matched in the other.
Exits 1 when a picture differs in size or does not pass, 2 on a missing file.
    bench/picture_compare.py before.png after.png
    bench/picture_compare.py [--tolerance 24] [--near | --share] [--diff out_folder] before_dir after_dir
"""
import argparse
import os
import sys

from PIL import Image, ImageChops

TOLERANCE = 24
MATCHED_SHARE = 0.995


def over_tolerance(a, b, tolerance, near):
    """The mask (mode "1" image) of pixels of a whose difference from b exceeds the tolerance."""
    channels = ImageChops.difference(a, b).split()
    over = None
    for c in channels:
        m = c.point(lambda v: 255 if v > tolerance else 0)
        over = m if over is None else ImageChops.lighter(over, m)
    if not near or over.getbbox() is None:
        return over
    # A pixel still over the tolerance against every shifted copy of b is a real difference.
    w, h = a.size
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            if dx == 0 and dy == 0:
                continue
            shifted = ImageChops.offset(b, dx, dy)
            over = ImageChops.darker(over, over_tolerance(a, shifted, tolerance, False))
            if over.getbbox() is None:
                return over
    return over


def unmatched(mask):
    return sum(1 for v in mask.getdata() if v)


def compare(path_a, path_b, tolerance, near, share, diff_dir):
    a = Image.open(path_a).convert("RGB")
    b = Image.open(path_b).convert("RGB")
    name = os.path.basename(path_b)
    if a.size != b.size:
        print(f"{name}: size {a.size[0]}x{a.size[1]} vs {b.size[0]}x{b.size[1]}")
        return False
    diff = ImageChops.difference(a, b)
    max_diff = max(hi for _, hi in diff.getextrema())
    mask = over_tolerance(a, b, tolerance, near or share)
    count = unmatched(mask)
    box = mask.getbbox()
    where = f" in {box}" if box else ""
    verdict = ""
    passed = count == 0
    if share:
        total = a.size[0] * a.size[1]
        ab = 1 - count / total
        ba = 1 - unmatched(over_tolerance(b, a, tolerance, True)) / total
        passed = ab >= MATCHED_SHARE and ba >= MATCHED_SHARE
        verdict = f"; matched share {ab:.4f} and {ba:.4f} back: {'within' if passed else 'OUTSIDE'}"
    print(f"{name}: max channel difference {max_diff}, {count} pixels over {tolerance}{where}{verdict}")
    if diff_dir and max_diff > 0:
        os.makedirs(diff_dir, exist_ok=True)
        diff.point(lambda v: min(255, v * 8)).save(os.path.join(diff_dir, "diff_" + name))
    return passed


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--tolerance", type=int, default=TOLERANCE)
    p.add_argument("--near", action="store_true", help="allow a one-pixel shift, as the waveform check does")
    p.add_argument("--share", action="store_true",
                   help=f"pass as the waveform check does: --near both ways, {MATCHED_SHARE:.1%} matched")
    p.add_argument("--diff", metavar="FOLDER", help="save amplified difference pictures there")
    args = p.parse_args()
    if os.path.isdir(args.a) and os.path.isdir(args.b):
        names = sorted(n for n in os.listdir(args.a) if n.lower().endswith(".png"))
        pairs = [(os.path.join(args.a, n), os.path.join(args.b, n)) for n in names]
    else:
        pairs = [(args.a, args.b)]
    ok = True
    for pa, pb in pairs:
        if not os.path.exists(pb):
            print(f"{os.path.basename(pb)}: missing in {os.path.dirname(pb) or '.'}")
            return 2
        ok = compare(pa, pb, args.tolerance, args.near, args.share, args.diff) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
