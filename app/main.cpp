// Program start: creates, in this order, the main window, the diagram window,
// the debug-messages window and the test window (the main window's creation
// registers the hooks before the others exist), then runs the message loop
// until the main window closes. The expert program opened with --programmer
// shows only the programmer window in expert mode; --version prints the
// program's name and version and ends.
//
// Installed (see datei::installiert), the program works in the user's
// working folder instead of the directory it was started in: it makes the
// folder on first start, puts the package's logo into it and changes into
// it, so that everything read or written "in the working directory" (logo,
// hex files, protokoll.log, progstatus.txt, the saved charts) lands there.

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "device/discovery.h"
#include "platform/datei/datei.h"
#include "platform/schriften/schriftdateien.h"
#include "platform/version/programmdatei.h"
#include "programmer/rs232.h"
#include "programmer/stm32prog.h"
#include "teststation/pruefstation.h"
#include "ui/diagramm/frm_diagramm.h"
#include "ui/fenster/schrift.h"
#include "ui/info/frm_debugmeldungen.h"
#include "ui/main/frm_main.h"
#include "ui/main/programm.h"
#include "ui/pruefen/frm_pruefen.h"
#include "ui/stm32prog/programmer_start.h"

#if QUVA_DEMO
#include "sim/bootloader_demo/echtzeit_port.h"
#include "sim/detector/sim_detektor_treiber.h"
#else
#include "platform/hid/geraete_monitor.h"
#include "platform/hid/hidapi_link.h"
#include "platform/serial/qt_serial_port.h"
#endif

namespace {

// Changes into the working folder of an installed program, made and filled
// with the package's starting files where missing. Returns the reason when
// that fails (the program then goes on in the directory it was started in).
std::string arbeitsordner_einrichten() {
  try {
    const std::string programm = quva::datei::programmpfad();
    if (!quva::datei::installiert(programm)) return {};
    const std::string ordner = quva::datei::arbeitsordner();
    quva::datei::ordner_anlegen(ordner);
    quva::datei::fehlende_kopieren(quva::datei::vorlagenordner(programm), ordner);
    std::error_code fehler;
    std::filesystem::current_path(
        std::filesystem::path(std::u8string(ordner.begin(), ordner.end())), fehler);
    if (fehler)
      return "In den Arbeitsordner " + ordner +
             " kann nicht gewechselt werden: " + fehler.message() + ".";
    return {};
  } catch (const quva::datei::DateiFehler& fehler) {
    return fehler.what();
  }
}

#if QUVA_EXPERTENMODUS
// Where the files are, for the debug window: the working folder and which
// settings file counts.
void ablage_melden() {
  std::error_code fehler;
  const auto hier = std::filesystem::current_path(fehler).u8string();
  quva::debug_zeile("Arbeitsordner      : " + std::string(hier.begin(), hier.end()));
  try {
    const quva::IniOrt ort = quva::ini_ort();
    quva::debug_zeile("Einstellungsdatei  : " + ort.datei +
                      (ort.installiert ? " (Benutzerordner)" : " (neben dem Programm)"));
    if (!ort.andere.empty()) quva::debug_zeile("Nicht verwendet    : " + ort.andere);
  } catch (const quva::IniFehler& fehler) {
    quva::debug_zeile("Einstellungsdatei  : " + std::string(fehler.what()));
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      try {
        std::printf("%s %s\n", quva::programmname(quva::programmdatei()).c_str(),
                    quva::versionsnummer_lesen().c_str());
        return 0;
      } catch (const std::exception& fehler) {
        std::fprintf(stderr, "%s\n", fehler.what());
        return 1;
      }
    }
  }

  QApplication app(argc, argv);
  const std::string ordnerfehler = arbeitsordner_einrichten();
  if (!ordnerfehler.empty()) {
    QMessageBox::critical(nullptr, QString::fromUtf8(quva::programm_titel),
                          QString::fromStdString(ordnerfehler));
  }
  // The faces the windows were drawn for, where the system has them apart
  // from its own fonts; every window's captions are fitted when it shows.
  quva::fensterschriften_einrichten(quva::schriften::fensterschrift_dateien());

  // The serial port of the programmer: in the demo the simulated bootloader
  // answers on it in real time, whatever the port number.
#if QUVA_DEMO
  quva::sim::EchtzeitPort rs232_geraet(0, [] { return static_cast<int>(quva::stm32.controller); });
#else
  quva::QtSerialPort rs232_geraet;
#endif
  quva::rs232_set_port(&rs232_geraet);
  struct PortAbmelden {
    ~PortAbmelden() { quva::rs232_set_port(nullptr); }
  } port_abmelden;

#if QUVA_EXPERTENMODUS
  if (quva::programmer_angefordert(app.arguments())) {
    // The port of the test station's settings file.
    try {
      quva::ini_lesen(quva::ini_dateiname());
    } catch (const quva::IniFehler& fehler) {
      QMessageBox::critical(nullptr, QString::fromUtf8(quva::programm_titel),
                            QString::fromUtf8(fehler.what()));
      return 1;
    }
    return quva::programmer_experte_oeffnen();
  }
#endif

#if QUVA_DEMO
  quva::SimDetektorTreiber simulator;
  quva::HidLink& nrHid1 = simulator.detektor();
#else
  quva::HidapiLink hidapi;
  quva::HidLink& nrHid1 = hidapi;
#endif

  quva::TFormMain FormMain(nrHid1);
  quva::TFormDiagramm FormDiagramm;
  quva::TFormDebugmeldungen FormDebugmeldungen;
  quva::TFormPruefen FormPruefen;
  FormMain.fenster_setzen(&FormDiagramm, &FormDebugmeldungen, &FormPruefen);
#if QUVA_EXPERTENMODUS
  ablage_melden();
#endif

#if QUVA_DEMO
  QObject::connect(&simulator, &quva::SimDetektorTreiber::geraeteaenderung, &FormMain,
                   &quva::TFormMain::WMDeviceChange);
#else
  quva::GeraeteMonitor monitor;
#ifdef _WIN32
  monitor.hauptfenster_setzen(static_cast<quintptr>(FormMain.winId()));
#endif
  QObject::connect(&monitor, &quva::GeraeteMonitor::geraeteaenderung, &FormMain,
                   &quva::TFormMain::WMDeviceChange);
#endif

  FormMain.show();
  const int ergebnis = app.exec();
  // No report may reach the windows while they are taken down.
  nrHid1.SetActive(false);
  return ergebnis;
}
