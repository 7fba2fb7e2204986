// The program's windows on a real X server with the openbox window manager
// (started by x_sitzung.sh): frames, focus and activation as the window
// manager hands them out, which the offscreen platform cannot show. The
// windows run in this process on the simulated detector; the user's clicks
// and keys come from xdotool through the X server, so they take the same way
// as a person's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "device/abfrage.h"
#include "device/callback.h"
#include "device/quva_usb.h"
#include "programmer/rs232.h"
#include "programmer/stm32prog.h"
#include "sim/bootloader_demo/echtzeit_port.h"
#include "sim/detector/sim_detektor_treiber.h"
#include "ui/diagramm/frm_diagramm.h"
#include "ui/fenster/memo.h"
#include "ui/info/frm_debugmeldungen.h"
#include "ui/info/frm_info.h"
#include "ui/main/frm_main.h"
#include "ui/main/programm.h"
#include "ui/pruefen/frm_pruefen.h"
#include "ui/stm32prog/frm_stm32prog.h"
#include "ui/stm32prog/programmer_start.h"

namespace quva {
namespace {

// The simulated detector, counting the device searches: every activation of
// the main window starts one with a fresh device list.
class ZaehlenderLink final : public HidLink {
 public:
  explicit ZaehlenderLink(HidLink& innen) : innen_(innen) {
    innen_.SetOnAfterReceive([this](const uint8_t* b, std::size_t n) { deliver(b, n); });
  }
  ~ZaehlenderLink() override { innen_.SetOnAfterReceive(nullptr); }
  void Update() override {
    ++suchen;
    innen_.Update();
  }
  int DeviceCount() const override { return innen_.DeviceCount(); }
  int DeviceIndex() const override { return innen_.DeviceIndex(); }
  void SetDeviceIndex(int i) override { innen_.SetDeviceIndex(i); }
  const HidDeviceInfo& HidDevice() const override { return innen_.HidDevice(); }
  void UpdateDeviceDetails() override { innen_.UpdateDeviceDetails(); }
  bool Active() const override { return innen_.Active(); }
  void SetActive(bool a) override { innen_.SetActive(a); }
  bool SendString(const std::string& b) override { return innen_.SendString(b); }

  int suchen = 0;

 private:
  HidLink& innen_;
};

// Runs xdotool and waits for it with the event loop running, so what the
// input sets off in this process (a box with its own loop) goes on meanwhile.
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

// A click with the real mouse at a point of a widget (its centre by default).
bool klicken(const QWidget* w, QPoint punkt = {-1, -1}) {
  if (punkt.x() < 0) punkt = w->rect().center();
  const QPoint p = w->mapToGlobal(punkt);
  // No --sync: it waits for a movement, which never comes when the pointer is
  // there already. The X server handles the move before the click anyway.
  return xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
}

// A key (combination) to the window that has the focus.
bool taste(const char* name) { return xdotool({"key", QString::fromLatin1(name)}); }

bool wird_aktiv(const QWidget* w, int ms = 5000) {
  return QTest::qWaitFor([&] { return QApplication::activeWindow() == w; }, ms);
}

// The X window of a widget, as xdotool names it.
QString x_fenster(const QWidget* w) { return QString::number(w->winId()); }

// Runs `aktion` once, when the programming bar of the window first reaches
// `anteil` of its range in a run.
void bei_fortschritt(TFormSTM32Prog& f, double anteil, std::function<void()> aktion) {
  auto* balken = f.findChild<QProgressBar*>("ProgressBarProg");
  ASSERT_NE(balken, nullptr);
  auto erledigt = std::make_shared<bool>(false);
  QObject::connect(balken, &QProgressBar::valueChanged, &f, [=](int wert) {
    const double a =
        double(wert - balken->minimum()) / std::max(1, balken->maximum() - balken->minimum());
    if (*erledigt || wert == balken->minimum() || a < anteil) return;
    *erledigt = true;
    aktion();
  });
}

// Once the window manager has framed the window: its outer rectangle.
bool gerahmt(const QWidget* w) {
  return QTest::qWaitFor(
      [&] { return w->isVisible() && w->frameGeometry() != w->geometry(); }, 5000);
}

// Acts once on the first modal window (a message box, the info window) that
// has the focus, from within the window's own event loop: the click that
// opened it does not return before the window closes.
class ModalWaechter {
 public:
  explicit ModalWaechter(std::function<void(QWidget*)> aktion) : aktion_(std::move(aktion)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || QApplication::activeWindow() != w) return;
      timer_.stop();
      if (auto* box = qobject_cast<QMessageBox*>(w)) text = box->text();
      aktion_(w);
      erledigt = true;
    });
    timer_.start();
  }
  // The action has run and the window is gone.
  bool fertig() const { return erledigt && !QApplication::activeModalWidget(); }

  bool erledigt = false;
  QString text;

 private:
  std::function<void(QWidget*)> aktion_;
  QTimer timer_;
};

// The window appeared centred by its outer frame over `mitte` and stays
// where it appeared.
void zentriert(const QWidget* w, QPoint mitte) {
  ASSERT_TRUE(gerahmt(w));
  const QRect erst = w->frameGeometry();
  QTest::qWait(300);
  EXPECT_EQ(w->frameGeometry(), erst) << "the window moved after it appeared";
  const QPoint d = erst.center() - mitte;
  EXPECT_LE(std::abs(d.x()), 1) << d.x();
  EXPECT_LE(std::abs(d.y()), 1) << d.y();
}

class X11Fenster : public ::testing::Test {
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
    link_ = std::make_unique<ZaehlenderLink>(treiber_->detektor());
    main_ = std::make_unique<TFormMain>(*link_);
    diagramm_ = std::make_unique<TFormDiagramm>();
    debug_ = std::make_unique<TFormDebugmeldungen>();
    pruefen_ = std::make_unique<TFormPruefen>();
    main_->fenster_setzen(diagramm_.get(), debug_.get(), pruefen_.get());
    QObject::connect(treiber_.get(), &SimDetektorTreiber::geraeteaenderung, main_.get(),
                     &TFormMain::WMDeviceChange);
    main_->show();
    ASSERT_TRUE(wird_aktiv(main_.get()));
    ASSERT_TRUE(gerahmt(main_.get()));
    // The first showing searches once, and the detector answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link_->suchen == 1 && link_->Active(); }, 5000));
  }
  void TearDown() override {
    rs232_set_port(nullptr);
    port_.reset();
    link_->SetActive(false);
    pruefen_.reset();
    debug_.reset();
    diagramm_.reset();
    main_.reset();
    link_.reset();
    treiber_.reset();
    QDir::setCurrent(alt_);
  }

  QPushButton* knopf(QWidget* fenster, const char* name) {
    auto* k = fenster->findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(k, nullptr) << name;
    return k;
  }
  // A click into the main window where no other window of the program
  // covers it (its left edge) and no control reacts.
  bool in_hauptfenster_klicken() { return klicken(main_.get(), {3, main_->height() / 2}); }

  // The simulated bootloader in real time behind the serial layer, the port
  // open, and an image of `kib` KiB to flash with the option bytes of an
  // open device: an automatic run of 16 KiB takes a few seconds at 115200
  // baud.
  void automatiklauf_vorbereiten(int kib = 16) {
    rs232_set_port(nullptr);
    port_ = std::make_unique<sim::EchtzeitPort>(0);
    rs232_set_port(port_.get());
    stm32_zuruecksetzen();
    rs232_portnummer = 1;
    ASSERT_EQ(rs232_open(), 0);
    stm32.flash.fill(0xFF);
    for (int i = 0; i < kib * 1024; ++i) stm32.flash[i] = static_cast<uint8_t>(i * 7 + 3);
    stm32.WRP0 = stm32.WRP1 = stm32.WRP2 = stm32.WRP3 = 0xFF;
    stm32.read_protection = false;
    stm32.usermodus = 0;
  }

  // No activation of the main window follows within a while.
  void keine_aktivierung_mehr(int suchen) {
    QTest::qWait(400);
    EXPECT_EQ(link_->suchen, suchen);
  }

  QTemporaryDir dir_;
  QString alt_;
  std::unique_ptr<SimDetektorTreiber> treiber_;
  std::unique_ptr<ZaehlenderLink> link_;
  std::unique_ptr<TFormMain> main_;
  std::unique_ptr<TFormDiagramm> diagramm_;
  std::unique_ptr<TFormDebugmeldungen> debug_;
  std::unique_ptr<TFormPruefen> pruefen_;
  std::unique_ptr<sim::EchtzeitPort> port_;
};

// The box of "-> Clipboard" over a recording diagram: after its OK the focus
// is back on the diagram and the recording goes on; the main window, which
// openbox would pick, does not take it for the user coming back.
TEST_F(X11Fenster, BoxDesDiagrammsGibtDenFokusZurueckUndDieAufzeichnungLaeuftWeiter) {
  ASSERT_TRUE(klicken(knopf(main_.get(), "ButtonDiagramm")));
  ASSERT_TRUE(wird_aktiv(diagramm_.get()));
  auto* run = knopf(diagramm_.get(), "ButtonRun");
  ASSERT_TRUE(klicken(run));
  ASSERT_TRUE(QTest::qWaitFor([] { return abfrage.diagramm_laeuft; }, 3000));
  const int suchen = link_->suchen;

  ModalWaechter ok([](QWidget*) { taste("Return"); });
  ASSERT_TRUE(klicken(knopf(diagramm_.get(), "ButtonChart2Clipboard")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ok.fertig(); }, 5000));
  EXPECT_TRUE(wird_aktiv(diagramm_.get()));
  keine_aktivierung_mehr(suchen);
  EXPECT_EQ(QApplication::activeWindow(), diagramm_.get());
  EXPECT_TRUE(abfrage.diagramm_laeuft);
  EXPECT_EQ(run->text(), "Stop");
}

// A box of the main window itself (the logo is missing when the user comes
// back): its OK returns to the main window without a new activation, which
// would raise the box again and again.
TEST_F(X11Fenster, BoxDesHauptfenstersKommtNurEinmal) {
  ASSERT_TRUE(klicken(knopf(main_.get(), "ButtonDebug")));
  ASSERT_TRUE(wird_aktiv(debug_.get()));
  ASSERT_TRUE(QFile::remove("logo_100_200.bmp"));
  const int suchen = link_->suchen;

  ModalWaechter ok([](QWidget*) { taste("Return"); });
  ASSERT_TRUE(in_hauptfenster_klicken());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ok.fertig(); }, 5000));
  EXPECT_TRUE(ok.text.contains("logo_100_200.bmp")) << ok.text.toStdString();
  EXPECT_TRUE(wird_aktiv(main_.get()));
  QTest::qWait(500);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(QApplication::activeWindow(), main_.get());
  // The activation stopped at the missing logo, before its device search.
  EXPECT_EQ(link_->suchen, suchen);
}

// Each window opened from the main window is centred over it by its outer
// frame on its first showing, and stays where it appeared; the close box
// (openbox's Close on alt+F4) closes it.
TEST_F(X11Fenster, FensterErscheinenZentriertUndSchliessenMitDemSchliessfeld) {
  const QPoint mitte = main_->frameGeometry().center();
  const std::pair<const char*, QWidget*> faelle[] = {{"ButtonDiagramm", diagramm_.get()},
                                                      {"ButtonDebug", debug_.get()},
                                                      {"ButtonPruefen", pruefen_.get()}};
  for (const auto& [k, w] : faelle) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(wird_aktiv(main_.get()));
    ASSERT_TRUE(klicken(knopf(main_.get(), k)));
    ASSERT_TRUE(wird_aktiv(w));
    zentriert(w, mitte);
    ASSERT_TRUE(taste("alt+F4"));
    ASSERT_TRUE(QTest::qWaitFor([w = w] { return !w->isVisible(); }, 5000));
  }

  // The info window is made anew on every click and is modal: each time.
  for (int mal = 0; mal < 2; ++mal) {
    ASSERT_TRUE(wird_aktiv(main_.get()));
    ModalWaechter info([&](QWidget* w) {
      EXPECT_TRUE(qobject_cast<TFormInfo*>(w)) << w->metaObject()->className();
      zentriert(w, mitte);
      taste("alt+F4");
      EXPECT_TRUE(QTest::qWaitFor([w] { return !w->isVisible(); }, 5000));
    });
    ASSERT_TRUE(klicken(knopf(main_.get(), "ButtonInfo")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return info.fertig(); }, 5000));
  }
  EXPECT_TRUE(wird_aktiv(main_.get()));
  EXPECT_EQ(main_->frameGeometry().center(), mitte);
}

// Which returns to the main window count as an activation (a new device
// search): from the diagram, debug or test window yes; from another program
// or from the modal info window no.
TEST_F(X11Fenster, NurDieRueckkehrAusEinemFensterDesProgrammsAktiviert) {
  int suchen = link_->suchen;

  // Another program takes the focus and gives it back when it closes.
  QProcess anderes;
  anderes.start(QStringLiteral("xmessage"), {"-center", "anderes Programm"});
  ASSERT_TRUE(anderes.waitForStarted(5000)) << "xmessage (package x11-utils)";
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, 5000))
      << "the other program did not get the focus";
  ASSERT_TRUE(in_hauptfenster_klicken());
  ASSERT_TRUE(wird_aktiv(main_.get()));
  keine_aktivierung_mehr(suchen);
  anderes.kill();
  anderes.waitForFinished(2000);

  // The modal info window, closed by its close box. The main window takes
  // no click while it is up.
  ModalWaechter info([&](QWidget* w) {
    in_hauptfenster_klicken();
    QTest::qWait(300);
    EXPECT_EQ(QApplication::activeWindow(), w);
    taste("alt+F4");
    EXPECT_TRUE(QTest::qWaitFor([w] { return !w->isVisible(); }, 5000));
  });
  ASSERT_TRUE(klicken(knopf(main_.get(), "ButtonInfo")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return info.fertig(); }, 5000));
  ASSERT_TRUE(wird_aktiv(main_.get()));
  keine_aktivierung_mehr(suchen);

  // From each companion window back by a click into the main window.
  for (const char* k : {"ButtonDiagramm", "ButtonDebug", "ButtonPruefen"}) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(klicken(knopf(main_.get(), k)));
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
          auto* a = QApplication::activeWindow();
          return a && a->windowTitle() != QString::fromUtf8(programm_titel);
        },
        5000));
    ASSERT_TRUE(in_hauptfenster_klicken());
    ASSERT_TRUE(wird_aktiv(main_.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return link_->suchen == suchen + 1; }, 3000));
    suchen = link_->suchen;
  }
}

// The test window pauses the polling cycle while it is open; its close box
// resumes it like "Beenden".
TEST_F(X11Fenster, SchliessfeldDesPruefensterNimmtDieAbfrageWiederAuf) {
  ASSERT_TRUE(klicken(knopf(main_.get(), "ButtonPruefen")));
  ASSERT_TRUE(wird_aktiv(pruefen_.get()));
  EXPECT_FALSE(abfrage.abfrage_aktiv);
  ASSERT_TRUE(taste("alt+F4"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pruefen_->isVisible(); }, 5000));
  EXPECT_TRUE(abfrage.abfrage_aktiv);
}

// The main window's close box ends the program: the other windows go with it.
TEST_F(X11Fenster, SchliessfeldDesHauptfenstersSchliesstAlleFenster) {
  for (const char* k : {"ButtonDiagramm", "ButtonDebug"}) {
    ASSERT_TRUE(klicken(knopf(main_.get(), k)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() != main_.get(); }, 5000));
    ASSERT_TRUE(in_hauptfenster_klicken());
    ASSERT_TRUE(wird_aktiv(main_.get()));
  }
  ASSERT_TRUE(diagramm_->isVisible() && debug_->isVisible());
  ASSERT_TRUE(taste("alt+F4"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !main_->isVisible() && !diagramm_->isVisible() && !debug_->isVisible(); },
      5000));
}

// The programmer window in automatic mode over the simulated bootloader in
// real time, opened over the main window: its close box is refused while
// the run is on (the refusal logged), the window closes itself after the
// run, and the focus goes back to the main window without an activation.
TEST_F(X11Fenster, ProgrammierfensterSchliesstSichSelbstUndVerweigertDasSchliessfeld) {
  automatiklauf_vorbereiten();
  const int suchen = link_->suchen;

  TFormSTM32Prog f(main_.get());
  fenster_zentrieren(&f, main_.get());
  // alt+F4 once a fifth of the bar is done; a fifth later the window must
  // still be there and running.
  bool aktiv_bei_taste = false, offen_nach_taste = false;
  bei_fortschritt(f, 0.2, [&] {
    aktiv_bei_taste = QApplication::activeWindow() == &f;
    taste("alt+F4");
  });
  bei_fortschritt(f, 0.4, [&] { offen_nach_taste = f.isVisible() && f.prog_aktiv; });
  f.exec();

  EXPECT_TRUE(aktiv_bei_taste);
  EXPECT_TRUE(offen_nach_taste);
  EXPECT_EQ(stm32.fehlercode, err_ok);
  const QStringList z = f.log_zeilen();
  ASSERT_GT(z.size(), 8);
  EXPECT_TRUE(z.mid(5, z.size() - 10).contains("CanClose wird aufgerufen."));
  EXPECT_EQ(z[z.size() - 5],
            "Der Flashspeicher wurde erfolgreich programmiert und verglichen.");
  EXPECT_EQ(f.frameGeometry().height(), 350);
  EXPECT_TRUE(wird_aktiv(main_.get()));
  keine_aktivierung_mehr(suchen);
}

// The run as the test window starts it: minimised by the operator in the
// middle of the run and restored later, the window goes on with the one run
// (a restore is no new showing); minimised and left so, it closes itself
// after the run and leaves the test window, which openbox minimised with
// it, as the operator had it.
TEST_F(X11Fenster, MinimierenUndWiederherstellenStartetKeinenZweitenLauf) {
  ASSERT_TRUE(klicken(knopf(main_.get(), "ButtonPruefen")));
  ASSERT_TRUE(wird_aktiv(pruefen_.get()));
  for (const bool wiederherstellen : {true, false}) {
    SCOPED_TRACE(wiederherstellen ? "restored" : "left minimised");
    automatiklauf_vorbereiten(8);
    TFormSTM32Prog f(pruefen_.get());
    fenster_zentrieren(&f, pruefen_.get());
    bool war_minimiert = false, wieder_aktiv = false;
    bei_fortschritt(f, 0.2, [&] {
      xdotool({"windowminimize", x_fenster(&f)});
      war_minimiert = QTest::qWaitFor([&] { return f.isMinimized(); }, 3000);
    });
    if (wiederherstellen) {
      bei_fortschritt(f, 0.6, [&] {
        xdotool({"windowactivate", x_fenster(&f)});
        wieder_aktiv = wird_aktiv(&f, 3000);
      });
    }
    f.exec();

    EXPECT_TRUE(war_minimiert);
    EXPECT_EQ(wieder_aktiv, wiederherstellen);
    EXPECT_EQ(stm32.fehlercode, err_ok);
    const QStringList z = f.log_zeilen();
    EXPECT_EQ(z.count("Modus  : Automatik"), 1) << z.join('\n').toStdString();
    EXPECT_EQ(z.filter(QRegularExpression("^Schritt  1:")).size(), 1);
    EXPECT_TRUE(z.contains("Der Flashspeicher wurde erfolgreich programmiert und verglichen."));
    EXPECT_EQ(z.back(), "CanClose wird aufgerufen.");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return pruefen_->isVisible() && !pruefen_->isMinimized() &&
                 pruefen_->windowHandle()->isExposed();
        },
        3000));
  }
}

// "Programmieren" of the test window when the programmer window is closed
// before its activation has run: nothing was flashed, and the test station
// says so instead of "Alles ist ok.".
TEST_F(X11Fenster, VorDerAktivierungGeschlossenIstKeinErfolg) {
  ASSERT_EQ(QProcess::execute(QUVA_DEMO_HEX, {"QUVA-1V0.hex"}), 0);
  {
    QFile ini("station.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[main]\nComport=1\nPrüfplatz=3\n"
                             "[counter]\nLetzteSeriennummer=0x80000003\n")
                  .toUtf8());
  }
  pruefen_->ini_datei_setzen(QDir::current().filePath("station.ini").toStdString());
  automatiklauf_vorbereiten();
  // The close comes as soon as the window is shown, before the window
  // system has made it active.
  struct Schliesser final : QObject {
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show && !e->spontaneous() && qobject_cast<TFormSTM32Prog*>(o)) {
        ++gezeigt;
        QMetaObject::invokeMethod(static_cast<QWidget*>(o), &QWidget::close, Qt::QueuedConnection);
      }
      return false;
    }
    int gezeigt = 0;
  } schliesser;
  qApp->installEventFilter(&schliesser);
  ASSERT_TRUE(klicken(knopf(main_.get(), "ButtonPruefen")));
  ASSERT_TRUE(wird_aktiv(pruefen_.get()));
  ASSERT_TRUE(klicken(knopf(pruefen_.get(), "ButtonProgrammieren")));
  auto* memo = pruefen_->MemoDebug;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return memo->toPlainText().count("Fehlermeldung         = ") == 2; }, 5000));
  qApp->removeEventFilter(&schliesser);
  EXPECT_EQ(schliesser.gezeigt, 1);
  const QStringList z = memo->toPlainText().split('\n');
  EXPECT_EQ(z.back(), "Fehlermeldung         = Fehler: Kein ACK vom STM32.");
  EXPECT_NE(stm32.fehlercode, err_ok);
}

// Expert mode as --programmer opens it, the program's only window: 520
// pixels high outside from its first showing on (not resized once it is on
// screen), and a minimise and restore keeps the technician's log.
TEST(X11Programmer, ExpertenmodusHatSeineHoeheUndBehaeltDasProtokoll) {
  QTemporaryDir dir;
  const QString alt = QDir::currentPath();
  QDir::setCurrent(dir.path());
  sim::EchtzeitPort port(0);
  rs232_set_port(&port);
  stm32_zuruecksetzen();
  rs232_portnummer = 1;
  struct Aufraeumen {
    QString alt;
    ~Aufraeumen() {
      rs232_set_port(nullptr);
      QDir::setCurrent(alt);
    }
  } aufraeumen{alt};

  // Every size the window takes while it is on screen.
  struct Groessen final : QObject {
    bool eventFilter(QObject* o, QEvent* e) override {
      auto* f = qobject_cast<TFormSTM32Prog*>(o);
      if (f && e->type() == QEvent::Resize && f->windowHandle() && f->windowHandle()->isExposed()) {
        hoehen.push_back(f->height());
      }
      return false;
    }
    std::vector<int> hoehen;
  } groessen;
  qApp->installEventFilter(&groessen);
  int hoehe_aussen = 0;
  QStringList vorher, nachher;
  ModalWaechter w([&](QWidget* fenster) {
    auto* f = qobject_cast<TFormSTM32Prog*>(fenster);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(gerahmt(f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->log_zeilen().size() == 6; }, 3000));
    f->status_ausgeben("Merker");
    vorher = f->log_zeilen();
    xdotool({"windowminimize", x_fenster(f)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->isMinimized(); }, 3000));
    xdotool({"windowactivate", x_fenster(f)});
    EXPECT_TRUE(wird_aktiv(f, 3000));
    QTest::qWait(600);
    nachher = f->log_zeilen();
    hoehe_aussen = f->frameGeometry().height();
    taste("alt+F4");
  });
  EXPECT_EQ(programmer_experte_oeffnen(), 0);
  qApp->removeEventFilter(&groessen);
  EXPECT_TRUE(w.fertig());
  EXPECT_EQ(hoehe_aussen, 520);
  EXPECT_EQ(groessen.hoehen, std::vector<int>{});
  EXPECT_EQ(nachher, vorher);
}

// Without the logo at the first start, its box appears over the main window
// (not where the main window was before the window manager placed it).
TEST(X11Hauptfenster, BoxOhneLogoErscheintUeberDemHauptfenster) {
  geraetedaten_zuruecksetzen();
  abfrage_zuruecksetzen();
  callbacks_loeschen();
  QTemporaryDir dir;
  const QString alt = QDir::currentPath();
  QDir::setCurrent(dir.path());
  struct Zurueck {
    QString alt;
    ~Zurueck() { QDir::setCurrent(alt); }
  } zurueck{alt};
  SimDetektorTreiber treiber;
  ZaehlenderLink link(treiber.detektor());
  TFormMain main(link);

  QRect box;
  ModalWaechter ok([&](QWidget* w) {
    EXPECT_TRUE(gerahmt(w));
    box = w->frameGeometry();
    taste("Return");
  });
  main.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ok.fertig(); }, 5000));
  EXPECT_TRUE(ok.text.contains("logo_100_200.bmp")) << ok.text.toStdString();
  ASSERT_TRUE(gerahmt(&main));
  const QPoint d = box.center() - main.frameGeometry().center();
  EXPECT_LE(std::abs(d.x()), 2) << d.x();
  EXPECT_LE(std::abs(d.y()), 2) << d.y();
  link.SetActive(false);
}

}  // namespace
}  // namespace quva
