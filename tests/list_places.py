#!/usr/bin/python3
"""Prints where Orvane's list shows its column titles and its rows on the
screen, as assistive technologies find them over AT-SPI (what a screen
reader or a test clicks on), one line a thing, fields separated by tabs:
  title <column> <text> <x> <y>   (the centre of the title)
  row <row> <name> <x> <y>        (the centre of the row's name cell)"""
import sys

import pyatspi

# The walk is accessible_tree.py's, beside this file; no bytecode is left
# in the source tree.
sys.dont_write_bytecode = True
from accessible_tree import orvane_apps, tables  # noqa: E402


def centre(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return [str(box.x + box.width // 2), str(box.y + box.height // 2)]


def main():
    for app in orvane_apps():
        for table in tables(app):
            grid = table.queryTable()
            for column in range(grid.nColumns):
                title = grid.getColumnHeader(column)
                if title is not None:
                    print("\t".join(["title", str(column), title.name] + centre(title)))
            for row in range(grid.nRows):
                cell = grid.getAccessibleAt(row, 0)
                print("\t".join(["row", str(row), cell.name] + centre(cell)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
