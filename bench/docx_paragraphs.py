"""The paragraphs of two Word documents through python-docx, compared with difflib."""
import difflib
import sys

import docx

left, right = ([p.text for p in docx.Document(path).paragraphs] for path in sys.argv[1:3])
sys.stdout.writelines(difflib.unified_diff(left, right, lineterm="\n"))
