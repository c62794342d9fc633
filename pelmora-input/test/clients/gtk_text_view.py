#!/usr/bin/python3
# A GTK 3 window with a focused text view, as a client of the tests. Prints
# "ready" once it has the focus; then, each time a line ending is typed, the line
# it ends as a JSON string on a line of its own. Lines reported leave the view
# when it is idle.
import json

import gi

gi.require_version('Gtk', '3.0')
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title='text view')
window.set_default_size(800, 600)
view = Gtk.TextView()
window.add(view)
buffer = view.get_buffer()
line_start = buffer.create_mark(None, buffer.get_start_iter(), True)


def forget_lines():
    buffer.delete(buffer.get_start_iter(), buffer.get_iter_at_mark(line_start))
    return False


def inserted(_buffer, location, text, _length):
    if text != '\n':
        return
    line = buffer.get_text(buffer.get_iter_at_mark(line_start), location, True)
    print(json.dumps(line[:-1]), flush=True)
    buffer.move_mark(line_start, location)
    GLib.idle_add(forget_lines)


def mapped(_window, _event):
    view.grab_focus()
    window.get_window().focus(0)
    print('ready', flush=True)


buffer.connect_after('insert-text', inserted)
window.connect('map-event', mapped)
window.connect('destroy', Gtk.main_quit)
window.show_all()
Gtk.main()
