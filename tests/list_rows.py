#!/usr/bin/python3
"""Prints the rows of every Orvane list on the desktop, as assistive
technologies read them over AT-SPI: one line a row, the process id, then
the cells (name, GB, MB, KB, bytes, path), separated by tabs, found by the
titles of their columns wherever the list shows them. Run with no list
showing, it starts the accessibility bus for the lists to come."""
import sys

import pyatspi

COLUMNS = ["Folder name", "Size GB", "Size MB", "Size KB", "Size B", "FullPath"]


def tables(node):
    try:
        if node.getRoleName() == "table":
            yield node
            return
        children = list(node)
    except Exception:  # a window going away under the walk
        return
    for child in children:
        if child is not None:
            yield from tables(child)


def main():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != "Orvane":
            continue
        pid = app.get_process_id()
        for table in tables(app):
            grid = table.queryTable()
            titles = [grid.getColumnHeader(column).name for column in range(grid.nColumns)]
            columns = [titles.index(title) for title in COLUMNS]
            for row in range(grid.nRows):
                cells = [grid.getAccessibleAt(row, column).name for column in columns]
                print("\t".join([str(pid)] + cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
