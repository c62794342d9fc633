# Prints, as one JSON object, the values of the text attributes of each file given as
# pydicom decodes them: {file: [[[tag, item index, tag, ...], [value, ...]], ...]}.
import json
import sys

import pydicom

TEXT_VRS = {'SH', 'LO', 'ST', 'LT', 'UC', 'UT', 'PN'}


def texts(dataset, path, out):
    for element in dataset:
        tag = '%08X' % int(element.tag)
        if element.VR == 'SQ':
            for index, item in enumerate(element.value):
                texts(item, path + [tag, index], out)
        elif element.VR in TEXT_VRS and element.value not in (None, ''):
            values = element.value if element.VM > 1 else [element.value]
            out.append([path + [tag], [str(value) for value in values]])


result = {}
for name in sys.argv[1:]:
    result[name] = []
    texts(pydicom.dcmread(name), [], result[name])
print(json.dumps(result, ensure_ascii=False))
