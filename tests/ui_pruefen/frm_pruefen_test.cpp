// The test window: its layout, the telegrams its buttons send on a recording
// link, the tables the main window's hooks fill (also while it is hidden),
// the polling pause and the settings read on a click into the window.
#include "ui/pruefen/frm_pruefen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "device/abfrage.h"
#include "device/callback.h"
#include "device/quva_usb.h"
#include "programmer/rs232.h"
#include "tests/support/aufzeichnender_link.h"
#include "teststation/pruefstation.h"
#include "ui/fenster/memo.h"
#include "ui/main/frm_main.h"
#include "ui/main/wertliste.h"

namespace quva {
namespace {

// Builds a byte string from the listed values, the form in which the recording link stores each
// sent telegram.
std::string bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

// A main window on a recording link, with the test window passed as the third window to
// fenster_setzen, so telegrams delivered to the link reach the test window's tables.
class PruefenTest : public ::testing::Test {
 protected:
  // Device data, polling state and callbacks are reset before the windows are built, and the
  // station settings after, so each test starts from the same shared state.
  void SetUp() override {
    geraetedaten_zuruecksetzen();
    abfrage_zuruecksetzen();
    callbacks_loeschen();
    main_ = std::make_unique<TFormMain>(link_);
    pruefen_ = std::make_unique<TFormPruefen>();
    main_->fenster_setzen(nullptr, nullptr, pruefen_.get());
    pruefstation_zuruecksetzen();
  }
  // The test window is destroyed first, then the main window that was handed a pointer to it. Both
  // go before the recording link, a member destroyed after TearDown.
  void TearDown() override {
    pruefen_.reset();
    main_.reset();
  }

  // Looks a child up by object name. A missing child records a non-fatal failure naming it and
  // yields null.
  template <typename W>
  W* kind(const QString& name) {
    auto* w = pruefen_->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  // Rebuilds each row as key=value, so the result reads like the lines the table was filled from.
  QStringList zeilen(const char* name) {
    QStringList z;
    auto* t = kind<TValueListEditor>(name);
    for (int i = 0; i < t->rowCount(); ++i) z << t->schluessel(i) + "=" + t->wert(i);
    return z;
  }

  AufzeichnenderLink link_;
  std::unique_ptr<TFormMain> main_;
  std::unique_ptr<TFormPruefen> pruefen_;
};

// The window has a fixed size, since its minimum equals its maximum, plus an icon, and it starts
// hidden. Each of its five tables sits at a given place, with its own first-column title, "Wert"
// as the second, given column widths, no editing and no rows yet.
TEST_F(PruefenTest, FensterTabellenUndKnoepfeAnIhrenPlaetzen) {
  EXPECT_EQ(pruefen_->windowTitle(), QString::fromUtf8("Prüfen"));
  EXPECT_EQ(pruefen_->size(), QSize(789, 563));
  EXPECT_EQ(pruefen_->minimumSize(), pruefen_->maximumSize());
  EXPECT_FALSE(pruefen_->windowIcon().isNull());
  EXPECT_FALSE(pruefen_->isVisible());  // created hidden

  struct Tabelle {
    const char* name;
    QRect platz;
    const char* titel;
    int b0, b1;
  };
  for (const auto& t : {
           Tabelle{"ValueListEditorBetriebsartOut", {8, 8, 362, 332}, "Betriebsart", 314, 42},
           Tabelle{"ValueListEditorStatusRichtungslogik",
                   {376, 8, 158, 121},
                   "Richtungslogik",
                   103,
                   49},
           Tabelle{
               "ValueListEditorAnalogwerte", {376, 135, 181, 205}, "Analoge Messwerte", 101, 74},
           Tabelle{"ValueListEditorPortstatus", {540, 8, 245, 102}, "Portstatus", 68, 171},
           Tabelle{"ValueListEditorAusgaenge", {563, 116, 157, 224}, "Ausgang", 98, 53},
       }) {
    auto* tab = kind<TValueListEditor>(t.name);
    EXPECT_EQ(tab->geometry(), t.platz) << t.name;
    EXPECT_EQ(tab->horizontalHeaderItem(0)->text(), QString::fromUtf8(t.titel));
    EXPECT_EQ(tab->horizontalHeaderItem(1)->text(), "Wert");
    EXPECT_EQ(tab->columnWidth(0), t.b0) << t.name;
    EXPECT_EQ(tab->columnWidth(1), t.b1) << t.name;
    EXPECT_EQ(tab->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(tab->rowCount(), 0);
  }

  struct Knopf {
    const char* name;
    QRect platz;
    const char* text;
  };
  for (const auto& k : {Knopf{"ButtonAbfStatus", {9, 351, 142, 25}, "Abf. Status"},
                        Knopf{"ButtonAbfPortstatus", {9, 382, 142, 25}, "Abf. Portstatus"},
                        Knopf{"ButtonAbfAnalog", {9, 413, 142, 25}, "Abf. Analog"},
                        Knopf{"ButtonProgrammieren", {673, 351, 112, 25}, "Programmieren"},
                        Knopf{"ButtonBeenden", {657, 516, 127, 41}, "Beenden"}}) {
    auto* b = kind<QPushButton>(k.name);
    EXPECT_EQ(b->geometry(), k.platz) << k.name;
    EXPECT_EQ(b->text(), k.text);
  }

  // The debug memo is reached through a public member rather than by findChild. It is read-only,
  // and its vertical scroll bar always shows.
  auto* memo = pruefen_->MemoDebug;
  EXPECT_EQ(memo->objectName(), "MemoDebug");
  EXPECT_EQ(memo->geometry(), QRect(8, 483, 643, 74));
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->font().pixelSize(), 13);
}

// Each test button: its place, caption and the test telegram it sends.
TEST_F(PruefenTest, PruefknoepfeSendenIhrenPruefbefehl) {
  struct Fall {
    int nr;
    const char* text;
    int x, y;
  };
  // The numbers run 1 to 24 in six columns four buttons deep. Buttons 1 to 4 are 70 pixels wide,
  // the rest 82, and all are 24 high.
  const Fall faelle[] = {
      {1, "Rel 1 Ein", 157, 352},       {2, "Rel 1 aus", 157, 382},
      {3, "Rel 2 Ein", 157, 412},       {4, "Rel 2 Aus", 157, 442},
      {5, "LED Rel 1 Ein", 233, 352},   {6, "LED Rel 1 aus", 233, 382},
      {7, "LED Rel 2 Ein", 233, 412},   {8, "LED Rel 2 Aus", 233, 442},
      {9, "LED A Blau Ein", 321, 352},  {10, "LED A Blau Aus", 321, 382},
      {11, "LED A Grün Ein", 321, 412}, {12, "LED A Grün Aus", 321, 442},
      {13, "LED A Rot Ein", 409, 352},  {14, "LED A Rot Aus", 409, 382},
      {15, "LED B Blau Ein", 409, 412}, {16, "LED B Blau Aus", 409, 442},
      {17, "LED B Grün Ein", 497, 352}, {18, "LED B Grün Aus", 497, 382},
      {19, "LED B Rot Ein", 497, 412},  {20, "LED B Rot Aus", 497, 442},
      {21, "Default", 585, 352},        {22, "BSZ=0", 585, 382},
      {23, "EEP testen", 585, 412},     {24, "Schleifenz=0", 585, 442},
  };
  // Exactly 24 children carry the ButtonPruef_ prefix, so no test button exists beyond this table.
  EXPECT_EQ(pruefen_->findChildren<QPushButton*>(QRegularExpression("^ButtonPruef_")).size(), 24);
  for (const auto& f : faelle) {
    // Object names use two digits: 5 becomes ButtonPruef_05.
    const QString name = QStringLiteral("ButtonPruef_%1").arg(f.nr, 2, 10, QChar('0'));
    auto* b = kind<QPushButton>(name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->geometry(), QRect(f.x, f.y, f.nr <= 4 ? 70 : 82, 24)) << f.nr;
    EXPECT_EQ(b->text(), QString::fromUtf8(f.text));
    EXPECT_EQ(b->font().family(), "MS Sans Serif");

    link_.aktiv = false;  // a closed link: nothing is sent
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(link_.gesendet.empty()) << f.nr;
    link_.aktiv = true;
    QTest::mouseClick(b, Qt::LeftButton);
    // On an open link each click sends one telegram: 0x06, 0x03 and the button's number. Button
    // 12, for example, sends 0x06 0x03 0x0C.
    EXPECT_EQ(link_.gesendet, std::vector<std::string>{bytes({0x06, 0x03, uint8_t(f.nr)})}) << f.nr;
    link_.gesendet.clear();
  }

  // The query buttons.
  for (const auto& [name, auswahl] :
       {std::pair{"ButtonAbfStatus", 1}, std::pair{"ButtonAbfPortstatus", 6},
        std::pair{"ButtonAbfAnalog", 7}}) {
    // The query buttons send 0x06, 0x01 and a selection: 1 for status, 6 for port status, 7 for
    // analog values. link_.aktiv is still true from the loop above.
    QTest::mouseClick(kind<QPushButton>(name), Qt::LeftButton);
    EXPECT_EQ(link_.gesendet, std::vector<std::string>{bytes({0x06, 0x01, uint8_t(auswahl)})})
        << name;
    link_.gesendet.clear();
  }
}

TEST_F(PruefenTest, AuswahlStehtAlleinImObjektnamen) {
  // The caption plays no part: a button renamed sends the number of its new
  // name.
  link_.aktiv = true;
  // Renaming ButtonPruef_05 to ButtonPruef_17 makes the same button send 0x11, which is 17.
  auto* b = kind<QPushButton>("ButtonPruef_05");
  b->setObjectName("ButtonPruef_17");
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(link_.gesendet, std::vector<std::string>{bytes({0x06, 0x03, 0x11})});

  struct Fall {
    const char* name;
    int auswahl;  // -1: no number
  };
  // The expected results fit the two characters after the first underscore read as a decimal
  // number, with whatever follows ignored. "Knopf_07_99" gives 7 and "A_123" gives 12. A single
  // digit, a non-digit, no underscore or an empty name give no selection.
  for (const auto& f : {Fall{"ButtonPruef_24", 24}, Fall{"Knopf_07_99", 7}, Fall{"A_123", 12},
                        Fall{"ButtonPruef_5", -1}, Fall{"ButtonPruef_x5", -1},
                        Fall{"ButtonPruef", -1}, Fall{"", -1}}) {
    const auto a = TFormPruefen::pruefauswahl(f.name);
    EXPECT_EQ(a ? int(*a) : -1, f.auswahl) << f.name;
  }
  // A button whose name carries no number sends nothing.
  link_.gesendet.clear();
  b->setObjectName("ButtonPruef_xy");
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_TRUE(link_.gesendet.empty());
}

TEST_F(PruefenTest, HooksFuellenDieTabellenAuchVerborgen) {
  ASSERT_FALSE(pruefen_->isVisible());
  // Telegram 0x05 0x01 carries one state byte, then three 16-bit ports, low byte first. So 0x34
  // 0x12 reads as 0x1234 and shows with its binary form, with a dot between high and low byte.
  link_.liefern({0x05, 0x01, 0xA5, 0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF});
  EXPECT_EQ(zeilen("ValueListEditorPortstatus"),
            (QStringList{"Zustand=0xa5", "Port A=0x1234=b00010010.00110100",
                         "Port B=0x8000=b10000000.00000000", "Port C=0xffff=b11111111.11111111"}));

  // Telegram 0x04 0x02 carries seven 16-bit values, low byte first, one per row in the order
  // shown. The last pair, 0xCD 0xAB, gives 0xabcd.
  link_.liefern({0x04, 0x02, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00,
                 0xCD, 0xAB});
  EXPECT_EQ(
      zeilen("ValueListEditorAnalogwerte"),
      (QStringList{"dip_b5_b6=0x0001", "dip_b3_b4=0x0002", "dip_b7_b8=0x0003", "dip_b1_b2=0x0004",
                   "dip_a6_a7=0x0005", "dip_a3_a5=0x0006", "dip_a1_a2=0xabcd"}));

  // richtungslogik 0x00010006, ausgaenge 0x201.
  link_.liefern({0x04, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0x06, 0x00, 0x01, 0x00, 0x01, 0x02, 0, 0});
  // The expected rows fit the low bits of 0x00010006: Zustand is 0x6 & 3 = 2, f_drauffahrt_AB is
  // bit 2, and BA, start A and start B are bits 3 to 5. Values are right-aligned to three places.
  EXPECT_EQ(zeilen("ValueListEditorStatusRichtungslogik"),
            (QStringList{"Zustand=  2", "f_drauffahrt_AB=  1", "f_drauffahrt_BA=  0",
                         "f_start_A=  0", "f_start_B=  0"}));
  // The upper half, 0x0001, marks one mode row of sixteen, so row 0 alone shows 1.
  const QStringList betriebsart = zeilen("ValueListEditorBetriebsartOut");
  ASSERT_EQ(betriebsart.size(), 16);
  EXPECT_EQ(betriebsart[0], "0: Puls beim Befahren von Schleife A=  1");
  EXPECT_EQ(betriebsart[10], "10: Ein bei Drauffahrt von A->B und Aus beim Verlassen von B=  0");
  EXPECT_EQ(betriebsart[15], "15: Aus bei Drauffahrt von B->A und Ein beim Verlassen von A=  0");
  EXPECT_EQ(betriebsart.filter(QRegularExpression("=  1$")).size(), 1);
  // Only the first "=" splits: the key of "Port A" holds no "=".
  EXPECT_EQ(kind<TValueListEditor>("ValueListEditorPortstatus")->schluessel(1), "Port A");
  // Output word 0x201 sets bits 0 and 9, so Relais1 and the tenth row, LED B Rot, show 1.
  EXPECT_EQ(zeilen("ValueListEditorAusgaenge"),
            (QStringList{"Relais1=  1", "Relais2=  0", "LED Relais1=  0", "LED Relais2=  0",
                         "LED A Blau=  0", QString::fromUtf8("LED A Grün=  0"), "LED A Rot=  0",
                         "LED B Blau=  0", QString::fromUtf8("LED B Grün=  0"), "LED B Rot=  1"}));

  // The top mode bit and a refresh that replaces every row.
  link_.liefern({0x04, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x00, 0x00, 0x80, 0, 0, 0, 0});
  const QStringList neu = zeilen("ValueListEditorBetriebsartOut");
  ASSERT_EQ(neu.size(), 16);
  // In 0x8000003F the upper half 0x8000 moves the single 1 to mode row 15. The low bits 0x3F give
  // Zustand 3 with all four flags set.
  EXPECT_TRUE(neu[15].endsWith("=  1"));
  EXPECT_TRUE(neu[0].endsWith("=  0"));
  EXPECT_EQ(zeilen("ValueListEditorStatusRichtungslogik"),
            (QStringList{"Zustand=  3", "f_drauffahrt_AB=  1", "f_drauffahrt_BA=  1",
                         "f_start_A=  1", "f_start_B=  1"}));
}

TEST_F(PruefenTest, OeffnenPausiertSchliessenSetztFort) {
  // Opened by the main window's "Prüfen" and closed by "Beenden" or by the
  // close box: both closings resume the polling cycle alike.
  for (const bool schliessfeld : {false, true}) {
    // Polling is switched on before each opening, so the check can see that showing the window
    // turns it off.
    abfrage.abfrage_aktiv = true;
    pruefen_->show();
    EXPECT_FALSE(abfrage.abfrage_aktiv);
    if (schliessfeld) {
      pruefen_->close();  // what the close box does
    } else {
      QTest::mouseClick(kind<QPushButton>("ButtonBeenden"), Qt::LeftButton);
    }
    EXPECT_FALSE(pruefen_->isVisible());
    // Both closing paths restore polling. The second pass shows the window can be reopened after a
    // close.
    EXPECT_TRUE(abfrage.abfrage_aktiv) << schliessfeld;
  }
  // Closing only hides: the memo keeps its lines.
  pruef_meldung("eine Zeile");
  pruefen_->show();
  pruefen_->close();
  EXPECT_EQ(pruefen_->MemoDebug->toPlainText(), "eine Zeile");
}

TEST_F(PruefenTest, KlickInsInaktiveFensterLiestDieEinstellungen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ini = dir.filePath("station.ini");
  // The test sets the settings path and the error reporter. The callback collects messages so they
  // can be counted.
  pruefen_->ini_datei_setzen(ini.toStdString());
  std::vector<QString> fehler;
  pruefen_->fehler_melden_setzen([&](const QString& t) { fehler.push_back(t); });
  // Rewrites the settings file for station nr: port 2, test place nr, and last serial number
  // 0x8000000 followed by nr, so 0x80000005 for 5.
  auto station = [&](int nr) {
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral(
                "[main]\nComport=2\nPrüfplatz=%1\n[counter]\nLetzteSeriennummer=0x8000000%1\n")
                .arg(nr)
                .toUtf8());
  };

  // Another visible window takes the activation, so the test window stays inactive and the next
  // click into it is one that activates it.
  QWidget anderes;
  anderes.show();
  pruefen_->show();
  anderes.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&anderes));
  ASSERT_FALSE(pruefen_->isActiveWindow());

  station(5);
  // A click on a table's viewport while the window is inactive reads the file: place 5, serial
  // number 0x80000005, and port 2 into rs232_portnummer.
  QTest::mouseClick(kind<TValueListEditor>("ValueListEditorAusgaenge")->viewport(), Qt::LeftButton);
  EXPECT_EQ(pruefstation.pruefplatz, 5);
  EXPECT_EQ(pruefstation.letzte_seriennummer, 0x80000005u);
  EXPECT_EQ(rs232_portnummer, 2);

  // Clicks into the window that is active already read nothing.
  station(6);
  // The file now says station 6, and the following clicks must leave 5 in place.
  pruefen_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(pruefen_.get()));
  QTest::mouseClick(pruefen_->MemoDebug->viewport(), Qt::LeftButton);
  EXPECT_EQ(pruefstation.pruefplatz, 5);
  // Nor do clicks into other windows.
  anderes.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&anderes));
  QTest::mouseClick(&anderes, Qt::LeftButton);
  EXPECT_EQ(pruefstation.pruefplatz, 5);
  // The click that activates the window, delivered after the activation.
  pruefen_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(pruefen_.get()));
  // This click comes after the switch back from the other window and reads station 6. No error has
  // been reported up to here.
  QTest::mouseClick(kind<QPushButton>("ButtonAbfStatus"), Qt::LeftButton);
  EXPECT_EQ(pruefstation.pruefplatz, 6);
  EXPECT_TRUE(fehler.empty());

  // A settings file that cannot be read is reported, and the values stay.
  anderes.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&anderes));
  // A directory of the same name makes the file unreadable. The click after the switch from the
  // other window triggers the read, which reports exactly one error.
  ASSERT_TRUE(QFile::remove(ini));
  ASSERT_TRUE(QDir().mkdir(ini));
  QTest::mouseClick(pruefen_->MemoDebug->viewport(), Qt::LeftButton);
  ASSERT_EQ(fehler.size(), 1u);
  EXPECT_EQ(pruefstation.pruefplatz, 6);
}

}  // namespace
}  // namespace quva
