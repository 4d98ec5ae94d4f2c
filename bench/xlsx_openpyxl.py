#!/usr/bin/python3
"""Writes the table bench's spreadsheet with openpyxl: the same cells, formats and red negatives as
lumora's export. Usage: xlsx_openpyxl.py FILE ROWS. Prints the seconds the writing took (after the
import, so the interpreter's start is not counted)."""
import datetime
import sys
import time

from openpyxl import Workbook
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Font

path, rows = sys.argv[1], int(sys.argv[2])
start = time.perf_counter()
# Write-only mode: openpyxl's fastest way to write rows in order, as the export does.
book = Workbook(write_only=True)
sheet = book.create_sheet()
for letter, width in zip("ABCDE", (9, 23, 13, 17, 18)):
    sheet.column_dimensions[letter].width = width
bold = Font(bold=True)
red = Font(color="FFFF0000")


def cell(value, number_format=None, font=None):
    c = WriteOnlyCell(sheet, value=value)
    if number_format:
        c.number_format = number_format
    if font:
        c.font = font
    return c


sheet.append([cell(name, font=bold) for name in ("Konto", "Benämning", "Datum", "Belopp", "Saldo")])
for r in range(rows):
    amount = ((r * 7919) % 4000000 - 1000000) / 100.0
    sheet.append([
        cell(str(1000 + r % 9000)),
        cell("Kundfordringar åäö"),
        cell(datetime.datetime(2024, 5, 1 + r % 28), "yyyy-mm-dd"),
        cell(amount, "#,##0.00", red if amount < 0 else None),
        cell(amount * 3, "#,##0.00", red if amount < 0 else None),
    ])
book.save(path)
print("%.6f" % (time.perf_counter() - start))
