#!/usr/bin/python3
"""Prints what a spreadsheet reader sees in an .xlsx file, one fact per line, tab-separated:
   cell  REF  TYPE  VALUE  NUMBER_FORMAT  FONT_COLOUR  BOLD
   width COLUMN_LETTER WIDTH
   autofilter REF_OR_-
   size  MAX_ROW  MAX_COLUMN
TYPE is s (text), n (number), d (date) or b (boolean); a date's VALUE is YYYY-MM-DD."""
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
print("size\t%d\t%d" % (sheet.max_row, sheet.max_column))
print("autofilter\t%s" % (sheet.auto_filter.ref or "-"))
for letter, dimension in sorted(sheet.column_dimensions.items()):
    if dimension.width is not None:
        print("width\t%s\t%.2f" % (letter, dimension.width))
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None:
            continue
        kind = cell.data_type
        value = cell.value
        if cell.is_date:
            kind, value = "d", value.date().isoformat()
        elif kind == "n":
            value = repr(float(value))
        colour = cell.font.color.rgb if cell.font and cell.font.color is not None else "-"
        if not isinstance(colour, str):
            colour = "-"
        print("cell\t%s\t%s\t%s\t%s\t%s\t%d" % (cell.coordinate, kind, value, cell.number_format, colour,
                                               1 if cell.font and cell.font.b else 0))
