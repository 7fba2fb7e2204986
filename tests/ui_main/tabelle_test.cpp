// The two-column tables as the user handles them: display-only with a
// working header and scroll bar, rows copied as "key<TAB>value" lines by
// Ctrl+C and by the context menu, a selection that outlives the refreshes.
#include "ui/fenster/tabelle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "ui/main/wertliste.h"

namespace quva {
namespace {

class Tabelle : public testing::Test {
 protected:
  void SetUp() override {
    t.titel_setzen("Ausgang", "Wert");
    t.spaltenbreiten_setzen(98, 53);
    t.resize(157, 120);
    t.zeilen_setzen(zeilen(0));
    t.show();
    QApplication::clipboard()->clear();
  }
  static std::vector<std::string> zeilen(int wert) {
    std::vector<std::string> z;
    for (int i = 1; i <= 10; ++i)
      z.push_back("Relais" + std::to_string(i) + "=  " + std::to_string(wert));
    return z;
  }
  void zeilen_waehlen(std::initializer_list<int> nummern) {
    t.clearSelection();
    for (int r : nummern)
      t.selectionModel()->select(t.model()->index(r, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  std::string zwischenablage() { return QApplication::clipboard()->text().toStdString(); }
  TValueListEditor t;
};

TEST_F(Tabelle, CopyTakesTheSelectedRowsOrAll) {
  struct Fall {
    std::initializer_list<int> auswahl;
    const char* text;
  };
  const Fall faelle[] = {
      {{1, 3}, "Relais2\t  0\nRelais4\t  0\n"},
      {{9}, "Relais10\t  0\n"},
      {{},
       "Relais1\t  0\nRelais2\t  0\nRelais3\t  0\nRelais4\t  0\nRelais5\t  0\n"
       "Relais6\t  0\nRelais7\t  0\nRelais8\t  0\nRelais9\t  0\nRelais10\t  0\n"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.text);
    zeilen_waehlen(f.auswahl);
    QApplication::clipboard()->clear();
    QTest::keyClick(&t, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(zwischenablage(), f.text);
  }
  // A cell that held a tab or a line break stays one cell.
  t.zeilen_setzen({"a\tb=c\nd"});
  EXPECT_EQ(tabelle_text(&t).toStdString(), "a b\tc d\n");
}

TEST_F(Tabelle, ContextMenuCopiesAndARightClickKeepsTheSelection) {
  zeilen_waehlen({2});
  const QPoint ort = t.visualRect(t.model()->index(5, 0)).center();
  QTest::mousePress(t.viewport(), Qt::RightButton, {}, ort);
  QTest::mouseRelease(t.viewport(), Qt::RightButton, {}, ort);
  QStringList eintraege;
  QTimer::singleShot(0, [&] {
    auto* menue = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menue, nullptr);
    for (QAction* a : menue->actions()) eintraege << a->text();
    QTest::keyClick(menue, Qt::Key_Down);
    QTest::keyClick(menue, Qt::Key_Return);
  });
  QContextMenuEvent anlass(QContextMenuEvent::Mouse, ort, t.viewport()->mapToGlobal(ort));
  QApplication::sendEvent(t.viewport(), &anlass);
  EXPECT_EQ(eintraege, QStringList{"Kopieren"});
  EXPECT_EQ(zwischenablage(), "Relais3\t  0\n");

  // Escape clears the selection; a left click selects a row.
  t.setFocus();
  QTest::keyClick(&t, Qt::Key_Escape);
  EXPECT_FALSE(t.selectionModel()->hasSelection());
  QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, ort);
  EXPECT_EQ(tabelle_text(&t).toStdString(), "Relais6\t  0\n");
}

TEST_F(Tabelle, RefreshKeepsTheUsersRowsAndLeavesNoCurrentCell) {
  zeilen_waehlen({0, 4});
  t.selectionModel()->setCurrentIndex(t.model()->index(4, 1), QItemSelectionModel::NoUpdate);
  t.zeilen_setzen(zeilen(1));
  t.auswahl_aufheben();
  EXPECT_FALSE(t.currentIndex().isValid());
  EXPECT_EQ(tabelle_text(&t).toStdString(), "Relais1\t  1\nRelais5\t  1\n");
  // Rows the table no longer has drop out of the selection.
  t.zeilen_setzen({"a=1", "b=2"});
  EXPECT_EQ(tabelle_text(&t).toStdString(), "a\t1\n");
  // Nothing selected: a refresh selects nothing.
  t.clearSelection();
  t.zeilen_setzen(zeilen(0));
  EXPECT_FALSE(t.selectionModel()->hasSelection());
}

TEST_F(Tabelle, HeaderResizesAndRowsScroll) {
  // Enabled, so neither the header nor the scroll bar is greyed out or dead.
  EXPECT_TRUE(t.isEnabled());
  EXPECT_TRUE(t.horizontalHeader()->isEnabled());
  EXPECT_EQ(t.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(t.focusPolicy(), Qt::ClickFocus);  // no tab stop among the buttons

  // Dragging the border between the two titles widens the first column.
  QHeaderView* kopf = t.horizontalHeader();
  const int grenze = kopf->sectionViewportPosition(0) + kopf->sectionSize(0) - 1;
  const int y = kopf->height() / 2;
  QTest::mousePress(kopf->viewport(), Qt::LeftButton, {}, QPoint(grenze, y));
  QMouseEvent ziehen(QEvent::MouseMove, QPointF(grenze + 20, y),
                     kopf->viewport()->mapToGlobal(QPointF(grenze + 20, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(kopf->viewport(), &ziehen);
  QTest::mouseRelease(kopf->viewport(), Qt::LeftButton, {}, QPoint(grenze + 20, y));
  EXPECT_EQ(t.columnWidth(0), 98 + 20);

  // Ten rows do not fit 120 pixels: the wheel scrolls them.
  QScrollBar* leiste = t.verticalScrollBar();
  ASSERT_GT(leiste->maximum(), 0);
  EXPECT_EQ(leiste->value(), 0);
  QWheelEvent rad(QPointF(20, 40), t.viewport()->mapToGlobal(QPointF(20, 40)), QPoint(),
                  QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(t.viewport(), &rad);
  EXPECT_GT(leiste->value(), 0);
}

// The window's font is often replaced or fitted after its tables are filled:
// the rows take the new font's height, and a cell narrowed to fit its column
// is drawn in the new font, still narrowed.
TEST_F(Tabelle, RowsAndCellsFollowTheTablesFont) {
  t.setColumnWidth(0, 30);
  t.zeilen_setzen(zeilen(1));
  const QFont schmal = t.item(0, 0)->font();
  ASSERT_LT(schmal.stretch(), 100);

  QFont gross = t.font();
  gross.setPixelSize(2 * QFontInfo(gross).pixelSize());
  t.setFont(gross);
  EXPECT_EQ(t.rowHeight(0), QFontInfo(gross).pixelSize() + 5);
  const QFont gezeichnet = t.item(0, 0)->font().resolve(t.font());
  EXPECT_EQ(gezeichnet.pixelSize(), gross.pixelSize());
  EXPECT_EQ(gezeichnet.stretch(), schmal.stretch());
}

}  // namespace
}  // namespace quva
