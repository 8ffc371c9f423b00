#!/usr/bin/python3
"""Prints, as JSON, what a screen reader reads from the windows of one process.

Usage: read_tree.py PID

For every window of the process: each accessible object with its role, its
name, its text (where it has one), whether it takes the focus, and for a
table its column headers and the names of its cells row by row. Waits (with a
deadline) until the process shows up on the accessibility bus.
"""
import json
import sys
import time

import pyatspi

DEADLINE_SECONDS = 30
MAX_TABLE_ROWS = 500


def describe(acc):
    states = acc.getState()
    item = {
        "role": acc.getRoleName(),
        "name": acc.name or "",
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "showing": states.contains(pyatspi.STATE_SHOWING),
    }
    try:
        text = acc.queryText()
        item["text"] = text.getText(0, -1)
    except NotImplementedError:
        pass
    labels = []
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            labels += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    if labels:
        item["labelled_by"] = labels
    try:
        table = acc.queryTable()
    except NotImplementedError:
        table = None
    if table is not None:
        item["columns"] = [table.getColumnHeader(c).name if table.getColumnHeader(c) else ""
                           for c in range(table.nColumns)]
        item["rows"] = [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)]
                        for r in range(min(table.nRows, MAX_TABLE_ROWS))]
        return item  # the cells are in "rows"
    item["children"] = [describe(acc.getChildAtIndex(i)) for i in range(acc.childCount)
                        if acc.getChildAtIndex(i) is not None]
    return item


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def main():
    pid = int(sys.argv[1])
    deadline = time.monotonic() + DEADLINE_SECONDS
    app = find_application(pid)
    while app is None or app.childCount == 0:
        if time.monotonic() > deadline:
            print("process %d is not on the accessibility bus "
                  "(is the GTK accessibility bridge loaded?)" % pid, file=sys.stderr)
            return 1
        time.sleep(0.1)
        app = find_application(pid)
    windows = [describe(app.getChildAtIndex(i)) for i in range(app.childCount)]
    json.dump({"application": app.name, "windows": windows}, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
