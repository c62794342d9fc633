#!/usr/bin/python3
# A Qt 5 window with a focused text edit, as a client of the tests. Prints
# "ready" once it has the focus; then, each time a line ending is typed, the line
# it ends as a JSON string on a line of its own. Lines reported leave the edit
# when it is idle.
import json
import sys

from PyQt5.QtCore import QTimer
from PyQt5.QtGui import QTextCursor
from PyQt5.QtWidgets import QApplication, QTextEdit

app = QApplication(sys.argv)
edit = QTextEdit()
edit.setLineWrapMode(QTextEdit.NoWrap)
edit.resize(800, 600)
document = edit.document()
reported = 0
ready = False


def forget_lines():
    global reported
    if reported == 0:
        return
    cursor = QTextCursor(document)
    cursor.setPosition(document.findBlockByNumber(reported).position(), QTextCursor.KeepAnchor)
    reported = 0
    cursor.removeSelectedText()


def changed(_position, _removed, _added):
    global reported
    finished = False
    while document.blockCount() - 1 > reported:
        print(json.dumps(document.findBlockByNumber(reported).text()), flush=True)
        reported += 1
        finished = True
    if finished:
        QTimer.singleShot(0, forget_lines)


def focused(_old, new):
    global ready
    if new is edit and not ready:
        ready = True
        print('ready', flush=True)


document.contentsChange.connect(changed)
app.focusChanged.connect(focused)
edit.show()
edit.activateWindow()
edit.setFocus()
sys.exit(app.exec_())
