#!/usr/bin/python3
# Prints, as one JSON list, what the desktop's accessibility service knows of the windows of the
# process PID, as a screen reader reads them: [{"depth", "role", "name", "text"}] in tree order.
# Usage: accessible_tree.py PID (Debian's python3-gi and gir1.2-atspi-2.0).
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 40


def text_of(node):
    try:
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    except Exception:
        return ''  # not a text


def walk(node, depth, out):
    if node is None or depth > MAX_DEPTH:
        return
    try:
        out.append({'depth': depth, 'role': node.get_role_name(), 'name': node.get_name(), 'text': text_of(node)})
        count = node.get_child_count()
    except Exception:
        return  # gone meanwhile
    for index in range(count):
        try:
            walk(node.get_child_at_index(index), depth + 1, out)
        except Exception:
            pass


def main():
    pid = int(sys.argv[1])
    # A program gone or stuck on the bus answers nothing: each call waits at most this long (ms).
    Atspi.set_timeout(3000, 10000)
    desktop = Atspi.get_desktop(0)
    out = []
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is not None and app.get_process_id() == pid:
                walk(app, 0, out)
        except Exception:
            pass
    print(json.dumps(out, ensure_ascii=False))


main()
