#!/usr/bin/python3
# A GTK 3 window with a focused text view. Writes the wall-clock milliseconds to
# the file named by its first argument once the view holds as many characters as
# its second argument says.
import sys
import time

import gi

gi.require_version('Gtk', '3.0')
from gi.repository import Gtk  # noqa: E402

report_path, wanted = sys.argv[1], int(sys.argv[2])

window = Gtk.Window(title='text view')
window.set_default_size(800, 600)
view = Gtk.TextView()
window.add(view)
buffer = view.get_buffer()


def changed(_buffer):
    if buffer.get_char_count() >= wanted:
        with open(report_path, 'w') as report:
            report.write(f'{time.time() * 1000:.1f}\n')
        Gtk.main_quit()


def mapped(_window, _event):
    view.grab_focus()
    window.get_window().focus(0)
    with open(report_path, 'w') as report:
        report.write('ready\n')


buffer.connect('changed', changed)
window.connect('map-event', mapped)
window.connect('destroy', Gtk.main_quit)
window.show_all()
Gtk.main()
