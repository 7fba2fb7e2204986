// The log that keeps every line: its line store, following the end, and
// selecting and copying with mouse and keyboard.
#include "ui/fenster/memo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <string>

namespace quva {
namespace {

TEST(ZeilenSpeicher, KeepsEveryLineWhole) {
  ZeilenSpeicher s;
  // Enough lines for several blocks, with empty lines, multi-byte
  // characters and one line longer than a block in between.
  const std::string riesig(300 * 1024, 'x');
  std::size_t text = 0;
  auto zeile = [&](int i) -> std::string {
    if (i == 5000) return riesig;
    if (i % 97 == 0) return {};
    return std::to_string(i) + " Prüfbefehlstelegramm äöü " + std::string(i % 50, '.');
  };
  for (int i = 0; i < 40000; ++i) {
    s.anhaengen(zeile(i));
    text += zeile(i).size();
  }
  ASSERT_EQ(s.size(), 40000u);
  for (int i = 0; i < 40000; ++i) ASSERT_EQ(s.zeile(i), zeile(i)) << i;
  EXPECT_EQ(s.zeile(40000), "");
  EXPECT_EQ(s.text_bytes(), text);
  EXPECT_EQ(s.laengste_zeile(), riesig.size());
  // The store costs the text, four bytes a line and less than two blocks
  // (the one being filled, the rest left in the one before the big line).
  EXPECT_LE(s.speicher_bytes(), text + 40000 * 6 + 2 * 256 * 1024);

  s.leeren();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.speicher_bytes(), 512 + sizeof(void*));
}

class MemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memo_.setGeometry(0, 0, 400, 120);
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(13);
    memo_.setFont(f);
    memo_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo_));
  }
  void anhaengen(int n, int ab = 0) {
    for (int i = ab; i < ab + n; ++i) memo_.zeile_anhaengen("Zeile " + std::to_string(i));
    QCoreApplication::processEvents();
  }
  // Middle of character `spalte` of the row `reihe` in view.
  QPoint bei(int reihe, int spalte) const {
    // By the line's own text: the face standing in for Courier New may not
    // be of fixed pitch.
    const QFontMetrics fm(memo_.font());
    return {4 + fm.horizontalAdvance(memo_.zeile(reihe).left(spalte)) + 1,
            4 + reihe * fm.lineSpacing() + fm.lineSpacing() / 2};
  }
  QScrollBar* v() const { return memo_.verticalScrollBar(); }

  TMemo memo_;
};

TEST_F(MemoTest, LineBreaksInTheTextStartLines) {
  memo_.zeile_anhaengen("eins\r\nzwei\ndrei");
  memo_.appendPlainText(QStringLiteral("vier äöü"));
  memo_.zeile_anhaengen("");
  EXPECT_EQ(memo_.zeilenzahl(), 5);
  EXPECT_EQ(memo_.toPlainText(), QStringLiteral("eins\nzwei\ndrei\nvier äöü\n"));
  memo_.clear();
  EXPECT_EQ(memo_.zeilenzahl(), 0);
  EXPECT_EQ(memo_.toPlainText(), QString());
}

TEST_F(MemoTest, FollowsTheEndUnlessScrolledBack) {
  anhaengen(200);
  EXPECT_EQ(v()->value(), v()->maximum());
  EXPECT_GT(v()->maximum(), 150);
  // The last line is in view: rows that fit, ending with line 199.
  EXPECT_EQ(v()->maximum() + v()->pageStep(), 200);

  v()->setValue(10);
  anhaengen(50, 200);
  EXPECT_EQ(v()->value(), 10);
  EXPECT_EQ(v()->maximum() + v()->pageStep(), 250);

  v()->setValue(v()->maximum());
  anhaengen(1, 250);
  EXPECT_EQ(v()->value(), v()->maximum());
  EXPECT_EQ(memo_.zeile(250), QStringLiteral("Zeile 250"));
}

TEST_F(MemoTest, MouseSelectsAndCopies) {
  anhaengen(3);
  // Drag from "Zeile 0" column 2 to line 1 column 5.
  QTest::mousePress(memo_.viewport(), Qt::LeftButton, {}, bei(0, 2));
  QTest::mouseMove(memo_.viewport(), bei(1, 5));
  QTest::mouseRelease(memo_.viewport(), Qt::LeftButton, {}, bei(1, 5));
  EXPECT_EQ(memo_.markierter_text(), QStringLiteral("ile 0\nZeile"));
  QTest::keyClick(&memo_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ile 0\nZeile"));

  // Shift+click extends the selection; a plain click ends it.
  QTest::mouseClick(memo_.viewport(), Qt::LeftButton, Qt::ShiftModifier, bei(2, 7));
  EXPECT_EQ(memo_.markierter_text(), QStringLiteral("ile 0\nZeile 1\nZeile 2"));
  QTest::mouseClick(memo_.viewport(), Qt::LeftButton, {}, bei(2, 3));
  EXPECT_FALSE(memo_.hat_markierung());

  // A double click takes the word; past the last line is its end.
  QTest::mouseDClick(memo_.viewport(), Qt::LeftButton, {}, bei(1, 2));
  EXPECT_EQ(memo_.markierter_text(), QStringLiteral("Zeile"));
  QTest::mousePress(memo_.viewport(), Qt::LeftButton, {}, bei(1, 6));
  QTest::mouseMove(memo_.viewport(), bei(5, 0));
  QTest::mouseRelease(memo_.viewport(), Qt::LeftButton, {}, bei(5, 0));
  EXPECT_EQ(memo_.markierter_text(), QStringLiteral("1\nZeile 2"));
}

TEST_F(MemoTest, KeyboardSelectsAndCopiesEverything) {
  anhaengen(1000);
  QTest::keyClick(&memo_, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&memo_, Qt::Key_C, Qt::ControlModifier);
  const QString alles = QApplication::clipboard()->text();
  EXPECT_EQ(alles, memo_.toPlainText());
  EXPECT_TRUE(alles.startsWith(QStringLiteral("Zeile 0\nZeile 1\n")));
  EXPECT_TRUE(alles.endsWith(QStringLiteral("Zeile 998\nZeile 999")));

  // Without a selection in view, Shift and the arrows start at the first
  // line in view; the view follows the end of the selection.
  QTest::mouseClick(memo_.viewport(), Qt::LeftButton, {}, bei(0, 0));
  const int oben = v()->value();
  QTest::keyClick(&memo_, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(v()->value(), 0);
  QTest::keyClick(&memo_, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&memo_, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(memo_.markierter_text(), QStringLiteral("Zeile %1\nZeile %2").arg(0).arg(1))
      << "selection started at line " << oben;
  QTest::keyClick(&memo_, Qt::Key_PageDown, Qt::ShiftModifier);
  QTest::keyClick(&memo_, Qt::Key_PageDown, Qt::ShiftModifier);
  QTest::keyClick(&memo_, Qt::Key_End, Qt::ShiftModifier);
  const int ende = 1 + 2 * v()->pageStep();
  EXPECT_TRUE(memo_.markierter_text().endsWith(QStringLiteral("Zeile %1").arg(ende)));
  EXPECT_LE(v()->value(), ende);
  EXPECT_GT(v()->value() + v()->pageStep(), ende);

  // Plain keys scroll and keep the selection.
  QTest::keyClick(&memo_, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(v()->value(), v()->maximum());
  EXPECT_TRUE(memo_.hat_markierung());
}

TEST_F(MemoTest, WrappedLinesStayInViewAtTheEnd) {
  memo_.setZeilenumbruch(true);
  anhaengen(100);
  memo_.zeile_anhaengen(std::string(400, 'w') + " Ende");
  QCoreApplication::processEvents();
  // The long line takes several rows; the view ends with all of it.
  EXPECT_EQ(v()->value(), v()->maximum());
  EXPECT_EQ(memo_.horizontalScrollBar()->maximum(), 0);
  QTest::mouseClick(memo_.viewport(), Qt::LeftButton, {},
                    QPoint(memo_.viewport()->width() / 2, memo_.viewport()->height() - 6));
  QTest::keyClick(&memo_, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_TRUE(memo_.markierter_text().endsWith(QStringLiteral("w Ende")));
  EXPECT_FALSE(memo_.markierter_text().contains(QLatin1Char('\n')));
}

}  // namespace
}  // namespace quva
