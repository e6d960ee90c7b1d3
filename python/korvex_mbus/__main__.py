"""``python -m korvex_mbus``: see :mod:`korvex_mbus.cli`."""

import sys

from .cli import main

if __name__ == "__main__":
    sys.exit(main())
