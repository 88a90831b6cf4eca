#!/usr/bin/python3
"""Prints what assistive technologies read of Orvane's windows over AT-SPI,
one line a thing, fields separated by tabs:
  table <name> <description>
  column <column> <header's name>            (every column of every table)
  cell <row> <column> <name> <description>   (every cell of every table)
  child <index> <row> <column> <name> <description>
                     (a table's cells as its children come, in order, with
                      the row and column the table says each stands in)
  tree <name> <description>                  (trees and lists)
  text <name> <text>                         (text boxes with a name)
  button <name>                              (push buttons showing)
  label <name> <description> <text>          (labels with a name)
With "press NAME" instead, presses the menu item or the showing push button
of that name, as a screen reader's user does, and prints nothing; with
"where ROW COLUMN", prints the screen position (x y) of the middle of that
cell of the first table; with "listen SECONDS", prints for that long what a
screen reader is told of the focus moving to a table's cell:
  focus <row> <column> <name>"""
import sys

import pyatspi
from gi.repository import Atspi, GLib


def nodes(node):
    try:
        yield node
        role = node.getRoleName()
        children = [] if role in ("table", "tree", "tree table", "list") else list(node)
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


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def orvane_apps():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Orvane":
            yield app


def orvane():
    for app in orvane_apps():
        yield from nodes(app)


# The tables below a node (what list_places.py and list_rows.py read).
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


def print_table(node):
    print("\t".join(["table", node.name, node.description]))
    grid = node.queryTable()
    for column in range(grid.nColumns):
        header = grid.getColumnHeader(column)
        print("\t".join(["column", str(column), header.name if header else ""]))
    for row in range(grid.nRows):
        for column in range(grid.nColumns):
            cell = grid.getAccessibleAt(row, column)
            print("\t".join(["cell", str(row), str(column), cell.name, cell.description]))
    for index in range(node.childCount):
        cell = node.getChildAtIndex(index)
        if cell is None or cell.getRoleName() != "table cell":
            continue
        row, column = grid.getRowAtIndex(index), grid.getColumnAtIndex(index)
        print("\t".join(["child", str(index), str(row), str(column), cell.name, cell.description]))


def show():
    for node in orvane():
        role = node.getRoleName()
        if role == "table":
            print_table(node)
        elif role in ("tree", "tree table", "list"):
            print("\t".join(["tree", node.name, node.description]))
        elif role == "text" and node.name:
            print("\t".join(["text", node.name, text_of(node)]))
        elif role == "push button" and showing(node):
            print("\t".join(["button", node.name]))
        elif role in ("label", "status bar") and node.name:
            print("\t".join(["label", node.name, node.description, text_of(node)]))
    return 0


def press(name):
    for node in orvane():
        role = node.getRoleName()
        if node.name == name and (role == "menu item" or (role == "push button" and showing(node))):
            # Not the default 25 s for the answer (see below).
            Atspi.set_timeout(2000, -1)
            try:
                node.queryAction().doAction(0)
            except GLib.GError as error:
                # An action that opens a modal dialog answers only once the
                # dialog has closed: the press has been made all the same.
                if "Did not receive a reply" not in str(error):
                    raise
            return 0
    print(f"nothing to press named {name}", file=sys.stderr)
    return 1


def where(row, column):
    for node in orvane():
        if node.getRoleName() == "table":
            cell = node.queryTable().getAccessibleAt(row, column)
            box = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(box.x + box.width // 2, box.y + box.height // 2)
            return 0
    return 1


def listen(seconds):
    def focused(event):
        cell = event.source
        if not event.detail1 or cell is None or cell.getRoleName() != "table cell":
            return
        grid = cell.parent.queryTable()
        index = cell.getIndexInParent()
        print("\t".join(["focus", str(grid.getRowAtIndex(index)), str(grid.getColumnAtIndex(index)), cell.name]),
              flush=True)

    pyatspi.Registry.registerEventListener(focused, "object:state-changed:focused")
    print("listening", flush=True)
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "press":
        return press(sys.argv[2])
    if len(sys.argv) == 4 and sys.argv[1] == "where":
        return where(int(sys.argv[2]), int(sys.argv[3]))
    if len(sys.argv) == 3 and sys.argv[1] == "listen":
        return listen(float(sys.argv[2]))
    return show()


if __name__ == "__main__":
    sys.exit(main())
