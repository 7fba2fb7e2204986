// Program start: creates, in this order, the main window, the diagram window,
// the debug-messages window and the test window (the main window's creation
// registers the hooks before the others exist), then runs the message loop
// until the main window closes. The expert program opened with --programmer
// shows only the programmer window in expert mode.

#include <QApplication>
#include <QMessageBox>
#include <QObject>

#include "platform/schriften/schriftdateien.h"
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

int main(int argc, char** argv) {
  QApplication app(argc, argv);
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
