"""The program's own texts, read from ui/texts.h: tests compare with what the
program says, never with a copy of it."""

import ast
import os
import re

TEXTS_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "ui", "texts.h")

# inline constexpr const char *kName = "..." "..."; (literals may span lines)
_CONSTANT = re.compile(r'inline\s+constexpr\s+const\s+char\s*\*\s*(k\w+)\s*=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);')
_LITERAL = re.compile(r'"(?:[^"\\]|\\.)*"')


def _read():
    with open(TEXTS_H, encoding="utf-8") as f:
        source = f.read()
    texts = {}
    for name, literals in _CONSTANT.findall(source):
        # C's escapes in these texts are Python's too (\n, \", \\).
        texts[name] = "".join(ast.literal_eval(lit) for lit in _LITERAL.findall(literals))
    return texts


TEXTS = _read()
