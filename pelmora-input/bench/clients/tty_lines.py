#!/usr/bin/python3
# Run inside xterm: reads its terminal raw and appends each line typed (up to a
# carriage return) as a JSON string to the file named by its first argument,
# after a first line "ready".
import json
import os
import sys
import tty

report_path = sys.argv[1]
tty.setraw(0)
with open(report_path, 'a') as report:
    report.write('"ready"\n')
line = b''
while True:
    line += os.read(0, 65536)
    while b'\r' in line:
        text, line = line.split(b'\r', 1)
        with open(report_path, 'a') as report:
            report.write(json.dumps(text.decode('utf-8', 'replace')) + '\n')
