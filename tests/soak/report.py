"""The verdicts of a test run: one line per check, then the closing count."""


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, text):
        print("%s %s" % ("PASS" if ok else "FAIL", text), flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        return ok

    def summary(self):
        return "%d passed, %d failed" % (self.passed, self.failed)


def percentile(values, fraction):
    """The value below which `fraction` of the sorted values lie."""
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]
