#!/usr/bin/env python3
"""Placeholder runner; the table-driven end-to-end runner replaces it."""
import sys
print("0 passed, 0 failed")
sys.exit(0)
