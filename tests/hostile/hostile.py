#!/usr/bin/env python3
"""Hostile clients against the real binary, one case at a time, each on a
server of its own: slow heads, heads at the size limit (of one long line,
and of tiny lines), clients that close in the middle of a request or a
reply, clients that never read, and the exhaustion of the server's
descriptors. Prints figures, one line per check
and the closing count."""

import argparse
import os
import sys
import time
import traceback

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from common import Checks, exit_on_terminate, raise_nofile_limit  # noqa: E402
import abrupt_closes  # noqa: E402
import big_heads  # noqa: E402
import fd_exhaustion  # noqa: E402
import non_readers  # noqa: E402
import slow_heads  # noqa: E402
import tiny_lines  # noqa: E402

CASES = {
    "slow-heads": slow_heads.run,
    "big-heads": big_heads.run,
    "tiny-lines": tiny_lines.run,
    "abrupt-closes": abrupt_closes.run,
    "non-readers": non_readers.run,
    "fd-exhaustion": fd_exhaustion.run,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=os.environ.get("QUOREL_BINARY", "build/ci/quorel"))
    parser.add_argument("--case", action="append", choices=sorted(CASES),
                        help="run only this case (repeatable); all by default")
    parser.add_argument("--slow-connections", type=int, default=300)
    parser.add_argument("--big-connections", type=int, default=50)
    parser.add_argument("--tiny-connections", type=int, default=36)
    options = parser.parse_args()

    exit_on_terminate()
    raise_nofile_limit()
    checks = Checks()
    for name in options.case or list(CASES):
        print("\n--- %s" % name, flush=True)
        began = time.monotonic()
        try:
            CASES[name](options.binary, checks, options)
        except Exception:
            traceback.print_exc()
            checks.check(False, "%s ran to its end" % name)
        print("(%s: %.1f s)" % (name, time.monotonic() - began), flush=True)
    print(checks.summary())
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
