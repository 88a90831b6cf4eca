#!/usr/bin/python3
"""Prints what assistive technologies read of Orvane's window over AT-SPI,
one line a thing, fields separated by tabs:
  table <name> <description>
  cell <row> <column> <name> <description>   (every cell of every table)
  label <name> <description> <text>          (labels with a name)"""
import sys

import pyatspi


def nodes(node):
    try:
        yield node
        children = [] if node.getRoleName() == "table" else list(node)
    except Exception:  # a window going away under the walk
        return
    for child in children:
        if child is not None:
            yield from nodes(child)


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return ""


def main():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != "Orvane":
            continue
        for node in nodes(app):
            role = node.getRoleName()
            if role == "table":
                print("\t".join(["table", node.name, node.description]))
                grid = node.queryTable()
                for row in range(grid.nRows):
                    for column in range(grid.nColumns):
                        cell = grid.getAccessibleAt(row, column)
                        print("\t".join(["cell", str(row), str(column), cell.name, cell.description]))
            elif role in ("label", "status bar") and node.name:
                print("\t".join(["label", node.name, node.description, text_of(node)]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
