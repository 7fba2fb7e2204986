// Copying the program's values with the real mouse and keyboard on an X
// server with openbox (x_sitzung.sh): rows of a live table selected and
// copied with Ctrl+C while the detector keeps refreshing them, a table's
// context menu opened by a right click, and Ctrl+S in the diagram window.
// The input comes from xdotool through the X server, as a person's does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "device/abfrage.h"
#include "device/callback.h"
#include "device/quva_usb.h"
#include "sim/detector/sim_detektor_treiber.h"
#include "ui/diagramm/frm_diagramm.h"
#include "ui/fenster/tabelle.h"
#include "ui/info/frm_debugmeldungen.h"
#include "ui/main/frm_main.h"
#include "ui/main/wertliste.h"
#include "ui/pruefen/frm_pruefen.h"

namespace quva {
namespace {

bool xdotool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  if (!p.waitForStarted(5000)) {
    ADD_FAILURE() << "xdotool cannot be started (package xdotool)";
    return false;
  }
  const bool fertig = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
  EXPECT_TRUE(fertig && p.exitCode() == 0) << "xdotool " << args.join(' ').toStdString();
  return fertig && p.exitCode() == 0;
}

// A click of `knopf` (1 left, 3 right) on row `zeile` of a table, with keys
// held down meanwhile ("shift").
bool zeile_klicken(TValueListEditor* t, int zeile, const char* knopf = "1",
                   const char* halten = nullptr) {
  const QPoint p = t->viewport()->mapToGlobal(t->visualRect(t->model()->index(zeile, 0)).center());
  QStringList args{"mousemove", QString::number(p.x()), QString::number(p.y())};
  if (halten) args << "keydown" << halten;
  args << "click" << knopf;
  if (halten) args << "keyup" << halten;
  return xdotool(args);
}

QStringList zwischenablage_zeilen() {
  return QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
}

class X11Kopieren : public ::testing::Test {
 protected:
  void SetUp() override {
    geraetedaten_zuruecksetzen();
    abfrage_zuruecksetzen();
    callbacks_loeschen();
    alt_ = QDir::currentPath();
    ASSERT_TRUE(dir_.isValid());
    QDir::setCurrent(dir_.path());
    ASSERT_TRUE(QFile::copy(QUVA_LOGO_QUELLE, "logo_100_200.bmp"));
    treiber_ = std::make_unique<SimDetektorTreiber>();
    main_ = std::make_unique<TFormMain>(treiber_->detektor());
    diagramm_ = std::make_unique<TFormDiagramm>();
    debug_ = std::make_unique<TFormDebugmeldungen>();
    pruefen_ = std::make_unique<TFormPruefen>();
    main_->fenster_setzen(diagramm_.get(), debug_.get(), pruefen_.get());
    main_->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == main_.get(); }));
  }
  void TearDown() override {
    treiber_->detektor().SetActive(false);
    pruefen_.reset();
    debug_.reset();
    diagramm_.reset();
    main_.reset();
    treiber_.reset();
    QDir::setCurrent(alt_);
  }
  TValueListEditor* tabelle(const char* name) {
    auto* t = main_->findChild<TValueListEditor*>(QString::fromLatin1(name));
    EXPECT_NE(t, nullptr) << name;
    return t;
  }

  QTemporaryDir dir_;
  QString alt_;
  std::unique_ptr<SimDetektorTreiber> treiber_;
  std::unique_ptr<TFormMain> main_;
  std::unique_ptr<TFormDiagramm> diagramm_;
  std::unique_ptr<TFormDebugmeldungen> debug_;
  std::unique_ptr<TFormPruefen> pruefen_;
};

TEST_F(X11Kopieren, TabellenzeilenMitStrgCUndKontextmenue) {
  // The measurements are rebuilt at every turn of the polling cycle.
  TValueListEditor* messwerte = tabelle("ValueListEditorInduktionsschleifenmesswerte");
  ASSERT_TRUE(QTest::qWaitFor([&] { return messwerte->rowCount() == 4; }, 5000));
  int neu_aufgebaut = 0;
  QObject::connect(messwerte->model(), &QAbstractItemModel::rowsInserted, [&] { ++neu_aufgebaut; });

  // Rows 2 and 3 selected by a click and a shift-click, then a second of
  // refreshes: Ctrl+C copies those two rows with their latest values.
  ASSERT_TRUE(zeile_klicken(messwerte, 1));
  ASSERT_TRUE(zeile_klicken(messwerte, 2, "1", "shift"));
  QTest::qWait(1000);
  EXPECT_GE(neu_aufgebaut, 4);
  QApplication::clipboard()->clear();
  ASSERT_TRUE(xdotool({"key", "ctrl+c"}));
  ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::clipboard()->text().isEmpty(); }, 3000));
  const QStringList kopiert = zwischenablage_zeilen();
  ASSERT_EQ(kopiert.size(), 2) << QApplication::clipboard()->text().toStdString();
  // (The values may have moved on since.)
  EXPECT_TRUE(kopiert[0].startsWith("Abweichung Schleife A\t ")) << kopiert[0].toStdString();
  EXPECT_TRUE(kopiert[1].startsWith("Frequenz Schleife B\t ")) << kopiert[1].toStdString();
  EXPECT_TRUE(kopiert[1].endsWith(" Hz"));

  // A right click into a table with nothing selected opens its menu, and
  // "Kopieren" takes every row.
  TValueListEditor* parameter = tabelle("ValueListEditorParameter");
  ASSERT_TRUE(QTest::qWaitFor([&] { return parameter->rowCount() == 5; }, 5000));
  QApplication::clipboard()->clear();
  // The menu runs its own event loop until an entry is chosen: it is looked
  // at and answered from a timer, with keys that come while it is open.
  QStringList eintraege;
  bool ausgewaehlt = true;
  QTimer waechter;
  waechter.setInterval(20);
  QObject::connect(&waechter, &QTimer::timeout, [&] {
    auto* menue = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menue || !menue->isVisible()) return;
    waechter.stop();
    for (QAction* a : menue->actions()) eintraege << a->text();
    ausgewaehlt = parameter->selectionModel()->hasSelection();
    QProcess::startDetached(QStringLiteral("xdotool"), {"key", "Down", "Return"});
  });
  waechter.start();
  ASSERT_TRUE(zeile_klicken(parameter, 2, "3"));
  ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::clipboard()->text().isEmpty(); }, 5000));
  EXPECT_EQ(eintraege, QStringList{"Kopieren"});
  EXPECT_FALSE(ausgewaehlt);  // the right click selected nothing
  const QStringList alle = zwischenablage_zeilen();
  ASSERT_EQ(alle.size(), 5);
  EXPECT_EQ(alle[0], "Programmversion\tQUVA-1V0");
  EXPECT_EQ(alle[1], "Seriennummer\t0x00012345");
}

TEST_F(X11Kopieren, StrgSImDiagramm) {
  auto* knopf = main_->findChild<QPushButton*>(QStringLiteral("ButtonDiagramm"));
  ASSERT_NE(knopf, nullptr);
  QString vorschlag;
  diagramm_->datei_fragen = [&](const QString& v) {
    vorschlag = v;
    return QDir(dir_.path()).filePath("aufnahme.csv");
  };
  knopf->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == diagramm_.get(); }));
  diagramm_->ButtonRun->click();
  QTest::qWait(600);
  ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !vorschlag.isEmpty(); }, 3000));
  EXPECT_EQ(QFileInfo(vorschlag).absolutePath(), QDir(dir_.path()).absolutePath());
  EXPECT_TRUE(QFileInfo(vorschlag).fileName().startsWith("QUVA-Diagramm_"));
  EXPECT_TRUE(vorschlag.endsWith(".csv"));
  EXPECT_GT(QFileInfo(dir_.filePath("aufnahme.csv")).size(), 100);

  // The same from the chart's context menu, opened where it was clicked.
  vorschlag.clear();
  QRect menue_ort;
  QTimer waechter;
  waechter.setInterval(20);
  QObject::connect(&waechter, &QTimer::timeout, [&] {
    auto* menue = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menue || !menue->isVisible()) return;
    waechter.stop();
    menue_ort = menue->geometry();
    EXPECT_EQ(menue->actions().value(0)->text(),
              QStringLiteral("Aufzeichnung als CSV speichern …"));
    QProcess::startDetached(QStringLiteral("xdotool"), {"key", "Down", "Return"});
  });
  waechter.start();
  const QPoint klick = diagramm_->ChartZeitdarstellung->mapToGlobal(QPoint(300, 200));
  ASSERT_TRUE(
      xdotool({"mousemove", QString::number(klick.x()), QString::number(klick.y()), "click", "3"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !vorschlag.isEmpty(); }, 5000));
  EXPECT_LE((menue_ort.topLeft() - klick).manhattanLength(), 1);
}

// Without a stand-in: the file dialog proposes the name in the working
// folder, and Return saves there.
TEST_F(X11Kopieren, DateidialogSchlaegtDenNamenImArbeitsordnerVor) {
  main_->findChild<QPushButton*>(QStringLiteral("ButtonDiagramm"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == diagramm_.get(); }));
  diagramm_->ButtonRun->click();
  QTest::qWait(600);
  QString ordner, name;
  QTimer waechter;
  waechter.setInterval(20);
  QObject::connect(&waechter, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || QApplication::activeWindow() != dialog) return;
    waechter.stop();
    ordner = dialog->directory().absolutePath();
    name = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    QProcess::startDetached(QStringLiteral("xdotool"), {"key", "Return"});
  });
  waechter.start();
  ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !name.isEmpty() && !QApplication::activeModalWidget(); },
                              10000));
  EXPECT_EQ(ordner, QDir(dir_.path()).absolutePath());
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^QUVA-Diagramm_\\d+_\\d+\\.csv$")).match(name).hasMatch())
      << name.toStdString();
  EXPECT_GT(QFileInfo(QDir(dir_.path()).filePath(name)).size(), 100);
}

}  // namespace
}  // namespace quva
