#!/usr/bin/python3
"""Prints the rows of every Orvane list on the desktop, as assistive
technologies read them over AT-SPI: one line a row, the process id, then
the cells (name, GB, MB, KB, bytes, path), separated by tabs, found by the
titles of their columns wherever the list shows them. Run with no list
showing, it starts the accessibility bus for the lists to come."""
import sys

# The walk is accessible_tree.py's, beside this file; no bytecode is left
# in the source tree.
sys.dont_write_bytecode = True
from accessible_tree import orvane_apps, tables  # noqa: E402

COLUMNS = ["Folder name", "Size GB", "Size MB", "Size KB", "Size B", "FullPath"]


def main():
    for app in orvane_apps():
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
