#!/usr/bin/python3
# A Tk window with a focused text widget. Writes the wall-clock milliseconds to
# the file named by its first argument once the widget has taken as many
# characters as its second argument says.
import sys
import time
import tkinter

report_path, wanted = sys.argv[1], int(sys.argv[2])

root = tkinter.Tk()
root.geometry('800x600+0+0')
text = tkinter.Text(root)
text.pack(fill='both', expand=True)
ready = False
taken = 0


def typed(event):
    global taken
    taken += len(event.char)
    if taken >= wanted:
        with open(report_path, 'w') as report:
            report.write(f'{time.time() * 1000:.1f}\n')
        root.destroy()


def focused(_event):
    global ready
    if not ready:
        ready = True
        with open(report_path, 'w') as report:
            report.write('ready\n')


text.bindtags((text, 'Text', 'typed', root, 'all'))
text.bind_class('typed', '<KeyPress>', typed)
text.bind('<FocusIn>', focused)
root.after(0, text.focus_force)
root.mainloop()
