#include "ui/main/wertliste.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyle>
#include <set>

#include "ui/fenster/tabelle.h"

namespace quva {

TValueListEditor::TValueListEditor(QWidget* parent) : QTableWidget(0, 2, parent) {
  verticalHeader()->hide();
  zeilenhoehe_setzen();
  horizontalHeader()->setStretchLastSection(false);
  // The column widths are the layout's own; the header's least width follows
  // the style and font (wider under the Windows style) and must not widen them.
  horizontalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setHighlightSections(false);
  setShowGrid(true);
  setWordWrap(false);
  tabelle_nur_anzeige(this);
}

void TValueListEditor::titel_setzen(const QString& schluessel, const QString& wert) {
  setHorizontalHeaderLabels({schluessel, wert});
}

void TValueListEditor::spaltenbreiten_setzen(int schluessel, int wert) {
  setColumnWidth(0, schluessel);
  setColumnWidth(1, wert);
  for (int r = 0; r < rowCount(); ++r) {
    einpassen(r, 0);
    einpassen(r, 1);
  }
}

int TValueListEditor::textbreite_verfuegbar(int spalte) const {
  // The view draws a cell's text inside the focus-frame margin plus one
  // pixel on either side; the grid line takes one more.
  const int rand = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  return columnWidth(spalte) - 2 * rand - 1;
}

void TValueListEditor::einpassen(int zeile, int spalte) {
  QTableWidgetItem* it = item(zeile, spalte);
  if (!it) return;
  // The column widths are fixed and the table cannot scroll sideways: a text
  // that would be cut off (the window's font is often replaced by a wider
  // one) is drawn narrower instead, so the whole value stays readable.
  QFont f = font();
  const int platz = textbreite_verfuegbar(spalte);
  int stretch = 100;
  for (; stretch > 50; stretch -= 2) {
    f.setStretch(stretch);
    if (QFontMetricsF(f).horizontalAdvance(it->text()) <= platz) break;
  }
  // The cell keeps only its stretch: family and size come from the table
  // when it is drawn, so the cell follows the window's font when that is
  // fitted or replaced after this.
  QFont nur_breite;
  nur_breite.setStretch(stretch);
  it->setFont(nur_breite);
}

void TValueListEditor::zeilenhoehe_setzen() {
  // By the font's size in pixels, not its line height: Windows reckons that
  // from the face's own ascent and descent, two pixels more for Tahoma at
  // 8 pt than Linux does, and the tables' fixed heights would then scroll.
  // The header's own least height goes by the line height too.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(QFontInfo(font()).pixelSize() + 5);
}

void TValueListEditor::changeEvent(QEvent* e) {
  QTableWidget::changeEvent(e);
  if (e->type() == QEvent::FontChange) zeilenhoehe_setzen();
}

void TValueListEditor::leeren() { setRowCount(0); }

void TValueListEditor::zeile_anhaengen(const std::string& zeile) {
  const auto gleich = zeile.find('=');
  const std::string key = zeile.substr(0, gleich);
  const std::string val = gleich == std::string::npos ? std::string() : zeile.substr(gleich + 1);
  const int r = rowCount();
  insertRow(r);
  setItem(r, 0, new QTableWidgetItem(QString::fromStdString(key)));
  setItem(r, 1, new QTableWidgetItem(QString::fromStdString(val)));
  einpassen(r, 0);
  einpassen(r, 1);
}

void TValueListEditor::zeilen_setzen(const std::vector<std::string>& zeilen) {
  std::set<int> ausgewaehlt;
  for (const QModelIndex& i : selectionModel()->selectedIndexes()) ausgewaehlt.insert(i.row());
  leeren();
  for (const auto& z : zeilen) zeile_anhaengen(z);
  QItemSelection auswahl;
  for (int r : ausgewaehlt)
    if (r < rowCount()) auswahl.select(model()->index(r, 0), model()->index(r, columnCount() - 1));
  selectionModel()->select(auswahl, QItemSelectionModel::Select);
}

void TValueListEditor::auswahl_aufheben() {
  selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

QString TValueListEditor::schluessel(int zeile) const {
  const auto* it = item(zeile, 0);
  return it ? it->text() : QString();
}

QString TValueListEditor::wert(int zeile) const {
  const auto* it = item(zeile, 1);
  return it ? it->text() : QString();
}

}  // namespace quva
