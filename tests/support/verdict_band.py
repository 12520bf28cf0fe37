"""The verdict an interval of a ratio gets against a band of noise, written
the plain way: the tests hold the repeat tool's verdicts against it, and
bench/verdict_honesty.py calls its own diagnostics with it."""


def band_verdict(low, high, noise=1.0):
    """slower or faster when the whole interval lies beyond 1 +- noise %,
    within when it lies wholly inside, inconclusive otherwise."""
    lower, upper = 1 - noise / 100, 1 + noise / 100
    if low > upper:
        return "slower"
    if high < lower:
        return "faster"
    return "within" if lower <= low and high <= upper else "inconclusive"
