// Every caption of every window fits its control at the window's fixed
// geometry: with the stand-in faces the program registers, and without them,
// when each window draws its captions one size smaller. And where those
// faces are looked for.
#include "ui/fenster/schrift.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "device/abfrage.h"
#include "device/callback.h"
#include "device/quva_usb.h"
#include "platform/schriften/schriftdateien.h"
#include "programmer/stm32prog.h"
#include "tests/support/aufzeichnender_link.h"
#include "ui/diagramm/frm_diagramm.h"
#include "ui/info/frm_debugmeldungen.h"
#include "ui/info/frm_info.h"
#include "ui/main/frm_main.h"
#include "ui/pruefen/frm_pruefen.h"
#include "ui/stm32prog/frm_stm32prog.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace quva {
namespace {

bool ist_beschriftung(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
         qobject_cast<const QGroupBox*>(w) || qobject_cast<const QHeaderView*>(w);
}

// Every window of the program, created and shown as the program does it,
// with the texts that come in at run time (values, the info window's name
// and build) filled in.
class Schriften : public ::testing::Test {
 protected:
  void SetUp() override {
    geraetedaten_zuruecksetzen();
    abfrage_zuruecksetzen();
    callbacks_loeschen();
    alt_ = QDir::currentPath();
    ASSERT_TRUE(dir_.isValid());
    QDir::setCurrent(dir_.path());
    ASSERT_TRUE(QFile::copy(QUVA_LOGO_QUELLE, "logo_100_200.bmp"));
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    programmer_.reset();
    info_.reset();
    pruefen_.reset();
    debug_.reset();
    diagramm_.reset();
    main_.reset();
    QDir::setCurrent(alt_);
  }

  void fenster_zeigen() {
    main_ = std::make_unique<TFormMain>(link_);
    diagramm_ = std::make_unique<TFormDiagramm>();
    debug_ = std::make_unique<TFormDebugmeldungen>();
    pruefen_ = std::make_unique<TFormPruefen>();
    main_->fenster_setzen(diagramm_.get(), debug_.get(), pruefen_.get());
    main_->fehler_melden_setzen([](const QString&) {});
    info_ = std::make_unique<TFormInfo>();
    info_->fehler_melden = [](const QString&) {};
    stm32.usermodus = 1;  // expert mode: both button panels
    programmer_ = std::make_unique<TFormSTM32Prog>();
    for (QWidget* w :
         std::initializer_list<QWidget*>{main_.get(), diagramm_.get(), debug_.get(), pruefen_.get(),
                                         info_.get(), programmer_.get()}) {
      w->show();
    }
    // The labels that show values: frequencies of a period telegram.
    link_.liefern({0x04, 0x01, 0xB0, 0x96, 0x6D, 0x00, 0x00, 0xDD, 0x6D, 0x00, 0x00, 0xDD, 0x6D,
                   0x00, 0xB0, 0x96, 0x6D, 0x00});
    // The info window fills its labels once it is up.
    QTest::qWait(50);
  }

  // Every window the program has open; a window added later is checked
  // without being named here.
  static std::vector<QWidget*> alle_fenster() {
    std::vector<QWidget*> f;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup)
        f.push_back(w);
    }
    return f;
  }

  static std::string befund(const std::vector<QWidget*>& fenster) {
    std::string s;
    for (const QWidget* f : fenster) {
      for (const UeberlangerText& u : zu_lange_texte(f)) {
        s += f->objectName().toStdString() + "/" + u.control->objectName().toStdString() + " \"" +
             u.text.toStdString() + "\" (" + QFontInfo(u.control->font()).family().toStdString() +
             "): " + std::to_string(u.breite) + " px of " + std::to_string(u.platz) + "\n";
      }
    }
    return s;
  }

  // The sizes of the captions whose font was asked for in points (the
  // window's face and MS Sans Serif; fonts given in pixels, such as the
  // link indicator's Courier, are other designs).
  static std::set<double> punktgroessen(const QWidget* fenster) {
    std::set<double> g;
    std::function<void(const QWidget*)> sammeln = [&](const QWidget* w) {
      if (ist_beschriftung(w) && w->font().pointSizeF() > 0) g.insert(w->font().pointSizeF());
      for (QObject* o : w->children()) {
        const auto* k = qobject_cast<const QWidget*>(o);
        if (k && !k->isWindow()) sammeln(k);
      }
    };
    sammeln(fenster);
    return g;
  }

  AufzeichnenderLink link_{true};
  QTemporaryDir dir_;
  QString alt_;
  std::unique_ptr<TFormMain> main_;
  std::unique_ptr<TFormDiagramm> diagramm_;
  std::unique_ptr<TFormDebugmeldungen> debug_;
  std::unique_ptr<TFormPruefen> pruefen_;
  std::unique_ptr<TFormInfo> info_;
  std::unique_ptr<TFormSTM32Prog> programmer_;
};

// The faces the windows were drawn for, registered from Wine's fonts: every
// caption fits at 8 pt, none is made smaller.
TEST_F(Schriften, EveryCaptionFitsInTheFacesTheWindowsWereDrawnFor) {
  const QStringList familien = QFontDatabase::families();
#ifdef _WIN32
  // Windows has the faces of its own; the offscreen platform of the tests
  // reads only the font folder it is given, so they may be missing there.
  if (!familien.contains("Tahoma") || !familien.contains("MS Sans Serif"))
    GTEST_SKIP() << "Tahoma and MS Sans Serif are not in the offscreen platform's font folder";
#endif
  ASSERT_TRUE(familien.contains("Tahoma") && familien.contains("MS Sans Serif"))
      << "Wine's Tahoma and MS Sans Serif are missing (Debian package fonts-wine)";
  fenster_zeigen();
  const auto fenster = alle_fenster();
  EXPECT_EQ(fenster.size(), 6u);
  EXPECT_EQ(befund(fenster), "");
  for (const QWidget* f : fenster) {
    EXPECT_EQ(punktgroessen(f), std::set<double>{8.0}) << f->objectName().toStdString();
  }
  for (const char* name : {"ButtonBefResetAbgleichA", "ButtonPruefen"}) {
    EXPECT_EQ(QFontInfo(main_->findChild<QWidget*>(name)->font()).family(), "Tahoma");
  }
  EXPECT_EQ(QFontInfo(pruefen_->findChild<QWidget*>("ButtonPruef_11")->font()).family(),
            "MS Sans Serif");
  EXPECT_EQ(QFontInfo(programmer_->findChild<QWidget*>("ButtonReadoutUnprotect")->font()).family(),
            "MS Sans Serif");
  // Every character is drawn as its own glyph: shaped, this face joins the
  // "TM" of "STM32" into a trademark sign.
  const auto* knopf = programmer_->findChild<QAbstractButton*>("ButtonProgrammieren");
  QTextLayout zeile(knopf->text(), knopf->font());
  zeile.beginLayout();
  zeile.createLine();
  zeile.endLayout();
  qsizetype glyphen = 0;
  for (const QGlyphRun& lauf : zeile.glyphRuns()) glyphen += lauf.glyphIndexes().size();
  EXPECT_EQ(glyphen, knopf->text().size());
}

// Without them the system stands in a wider face: each window then draws all
// its captions one size smaller, the same size for all, so that every one fits.
TEST_F(Schriften, WithoutThemEachWindowShrinksAllItsCaptionsAlikeUntilTheyFit) {
  QFontDatabase::removeAllApplicationFonts();
  fenster_zeigen();
  const auto fenster = alle_fenster();
  EXPECT_EQ(befund(fenster), "");
  for (const QWidget* f : fenster) {
    const auto g = punktgroessen(f);
    EXPECT_EQ(g.size(), 1u) << f->objectName().toStdString();
    EXPECT_GE(*g.begin(), 6.0) << f->objectName().toStdString();
  }
  // The test window needs it: the stand-in's test-button captions are wider
  // than 8 pt allows.
  EXPECT_LT(pruefen_->findChild<QWidget*>("ButtonPruef_11")->font().pointSizeF(), 8.0);
  // Put back for the tests that follow in the same program.
  fensterschriften_einrichten(schriften::fensterschrift_dateien());
}

// The faces are looked for in the given folders in turn, each file once.
TEST(Schriftdateien, EachFaceFromTheFirstFolderThatHasIt) {
  QTemporaryDir a, b;
  ASSERT_TRUE(a.isValid() && b.isValid());
  const auto anlegen = [](const QTemporaryDir& d, const char* name) {
    std::ofstream(d.filePath(name).toStdString()) << "x";
  };
  anlegen(a, "tahoma.ttf");
  anlegen(b, "tahoma.ttf");
  anlegen(b, "ms_sans_serif.ttf");
  anlegen(b, "marlett.ttf");
  const std::string fehlt = a.filePath("fehlt").toStdString();
  // Compared with "/" throughout: Windows joins the names with "\\".
  std::vector<std::string> gefunden =
      schriften::fensterschrift_dateien({fehlt, a.path().toStdString(), b.path().toStdString()});
  for (auto& pfad : gefunden) std::replace(pfad.begin(), pfad.end(), '\\', '/');
  EXPECT_EQ(gefunden, (std::vector<std::string>{a.filePath("tahoma.ttf").toStdString(),
                                                b.filePath("ms_sans_serif.ttf").toStdString()}));
  EXPECT_TRUE(schriften::fensterschrift_dateien({fehlt}).empty());
}

}  // namespace
}  // namespace quva
