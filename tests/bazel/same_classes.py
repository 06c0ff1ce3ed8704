"""Fails unless an inserted header is protoc's header with the text of the
plugin's own header inserted, and nothing else: what protoc's header gains
(at its insertion points) is, line for line, the plugin's header without
its frame (the guard, its include of protoc's header, the namespaces). The
inserted flavour compiles code against the one and links the objects of the
other, so the classes must be the same text. Blank lines are not compared.
Usage: same_classes.py PROTOC_HEADER INSERTED_HEADER PLUGIN_HEADER
"""
import difflib
import re
import sys

plain, inserted, own = [open(path).read().splitlines() for path in sys.argv[1:]]
added = []
for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, plain, inserted, autojunk=False).get_opcodes():
    if tag == "insert":
        added += inserted[j1:j2]
    elif tag != "equal":
        sys.exit("%s: protoc's lines %d to %d changed, not only added to" % (sys.argv[2], i1 + 1, i2))
# The plugin's header: the comment and guard, its include of protoc's
# header, the includes, the namespaces opened, the classes, the namespaces
# closed, the guard's end.
start = next(n for n, line in enumerate(own) if re.match(r'#include ".*\.pb\.h"$', line)) + 1
body = own[start:]
opened = [n for n, line in enumerate(body) if re.match(r"namespace \w+ {$", line)]
closed = [n for n, line in enumerate(body) if re.match(r"}  // namespace \w+$", line)]
if not opened or len(opened) != len(closed) or not body[-1].startswith("#endif"):
    sys.exit("%s: not the frame expected" % sys.argv[3])
text = body[:opened[0]] + body[opened[-1] + 1:closed[0]]
if [line for line in added if line] != [line for line in text if line] or not text:
    sys.exit("%s does not add %s's classes (diff -u of the two)" % (sys.argv[2], sys.argv[3]))
