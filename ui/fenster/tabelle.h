#pragma once
// What every key/value table of the program's windows does: it shows, it is
// not edited, and what it shows can be taken elsewhere.
//
// - Display-only: no editing and no tab stop, yet enabled, so that its header
//   works (columns can be resized) and its scroll bar scrolls rows that do not
//   fit. A disabled table would grey the header out and freeze both.
// - Rows can be selected with the mouse and the keyboard; a right click does
//   not change the selection, so the context menu acts on what was selected.
// - Ctrl+C and the context menu entry "Kopieren" put the selected rows on the
//   clipboard, or every row when none is selected, one line a row with its
//   cells separated by tabs ("key<TAB>value"): a spreadsheet splits a paste
//   into columns. Escape clears the selection.

#include <QString>

class QAbstractItemView;

namespace quva {

// Sets up `tabelle` as above (once, after it has been created).
void tabelle_nur_anzeige(QAbstractItemView* tabelle);

// The text a copy puts on the clipboard: the selected rows, or all rows
// when none is selected, each line ending in a line feed. Tabs and line
// breaks inside a cell become blanks, so a cell stays one cell.
QString tabelle_text(const QAbstractItemView* tabelle);

// Puts tabelle_text() on the clipboard.
void tabelle_kopieren(const QAbstractItemView* tabelle);

}  // namespace quva
