#!/usr/bin/python3
# Run inside xterm: reads its terminal raw and writes the wall-clock milliseconds
# to the file named by its first argument once as many bytes as its second
# argument says have arrived.
import os
import sys
import time
import tty

report_path, wanted = sys.argv[1], int(sys.argv[2])
tty.setraw(0)
with open(report_path, 'w') as report:
    report.write('ready\n')
count = 0
while count < wanted:
    count += len(os.read(0, 65536))
with open(report_path, 'w') as report:
    report.write(f'{time.time() * 1000:.1f}\n')
