#!/usr/bin/python3
# A Tk window with a focused text widget, as a client of the tests. Prints
# "ready" once it has the focus; then, each time a line ending is typed, the line
# it ends as a JSON string on a line of its own. Lines reported leave the widget
# when it is idle.
import json
import tkinter

root = tkinter.Tk()
root.title('text widget')
root.geometry('800x600+0+0')
text = tkinter.Text(root)
text.pack(fill='both', expand=True)
ready = False


def forget_lines():
    text.delete('1.0', 'insert linestart')


def typed(event):
    if event.keysym != 'Return':
        return
    # Bound after the class: the line ending is in the widget by now.
    line = text.get('insert -1 lines linestart', 'insert -1 lines lineend')
    print(json.dumps(line), flush=True)
    root.after_idle(forget_lines)


def focused(_event):
    global ready
    if not ready:
        ready = True
        print('ready', flush=True)


text.bindtags((text, 'Text', 'typed', root, 'all'))
text.bind_class('typed', '<KeyPress>', typed)
text.bind('<FocusIn>', focused)
root.after(0, text.focus_force)
root.mainloop()
