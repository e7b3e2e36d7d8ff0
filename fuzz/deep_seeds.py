#!/usr/bin/env python3
"""Writes the front-end fuzz target's deep seeds into a directory.

Each seed nests one shape of expression tens of thousands of levels deep
(20 to 100 KB of text), once well formed and once with a fault at the bottom,
so that the target's check of time and memory in proportion to the input
meets deep input from the start. They are generated, not kept, because they
are large and say nothing a line of this file does not.

Usage: deep_seeds.py <output directory>
"""

import pathlib
import sys

# name: (opening part, closing part, levels); the bottom is "1" or the fault.
SHAPES = {
    "lists": ("[", "]", 25_000),
    "maps": ("{a: ", "}", 10_000),
    "parentheses": ("(", ")", 25_000),
    "comprehensions": ("[x IN ", " | x]", 4_500),
    "case": ("CASE WHEN true THEN ", " END", 2_000),
    "functions": ("abs(", ")", 10_000),
    "not_parentheses": ("NOT (", ")", 8_000),
    "faulty_items": ("[1,,", "]", 10_000),
    "lists_in_parentheses": ("[(", ")]", 12_500),
}

BOTTOMS = {"clean": "1", "fault": "1 +"}


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, (opening, closing, levels) in SHAPES.items():
        for kind, bottom in BOTTOMS.items():
            text = "RETURN " + opening * levels + bottom + closing * levels + " AS x"
            (out / f"deep_{name}_{kind}").write_text(text)


if __name__ == "__main__":
    main()
