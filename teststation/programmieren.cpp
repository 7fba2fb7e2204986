#include "common/konvert.h"
#include "platform/datei/datei.h"
#include "programmer/rs232.h"
#include "programmer/stm32prog.h"
#include "teststation/ini_text.h"
#include "teststation/pruefstation.h"

namespace quva {

namespace {

ZeilenSink* memo = nullptr;

std::string fehlermeldung_zeile(int code) {
  return "Fehlermeldung         = " + std::string(fehlertext(code));
}

// The programmer settings of the automatic run at the test station.
void programmer_einstellen() {
  stm32.controller = 0;
  stm32.read_protection = true;
  stm32.WDG_SW = true;
  stm32.nRST_STOP = true;
  stm32.nRST_STDBY = true;
  stm32.data0 = 0x4B;
  stm32.data1 = 0x58;
  stm32.WRP0 = 0xFF;
  stm32.WRP1 = 0xFF;
  stm32.WRP2 = 0xFF;
  stm32.WRP3 = 0xFF;
  stm32.usermodus = 0;
}

// A failure that ends the sequence: in the memo and in the error box.
void abbruch_melden(FehlerBericht& fehler, const std::string& text) {
  pruef_meldung(text);
  fehler.fehler_melden(text);
}

// The closing write of the values as they are now; false after a failure,
// which goes to the error box.
bool abschliessend_schreiben(const std::string& ini, FehlerBericht& fehler) {
  try {
    ini_schreiben(ini);
    return true;
  } catch (const std::exception& e) {
    fehler.fehler_melden(e.what());
    return false;
  }
}

}  // namespace

void pruef_meldung_ziel(ZeilenSink* ziel) { memo = ziel; }

void pruef_meldung(const std::string& text) {
  if (memo != nullptr) memo->zeile_anhaengen(text);
}

ProgrammierErgebnis programmieren(ProgrammierFenster& fenster, FehlerBericht& fehler) {
  std::string ini;
  try {
    ini = ini_dateiname();
  } catch (const std::exception& e) {
    fehler.fehler_melden(e.what());
    return ProgrammierErgebnis::einstellungsfehler;
  }
  return programmieren(ini, fenster, fehler);
}

ProgrammierErgebnis programmieren(const std::string& ini, ProgrammierFenster& fenster,
                                  FehlerBericht& fehler) {
  // A serial number must never go out twice. Two programs on one settings
  // file would both read the same last number, so the whole sequence runs
  // under a lock on that file.
  datei::Sperre sperre;
  switch (sperre.sperren(ini)) {
    case datei::Sperre::Ergebnis::gesperrt:
      break;
    case datei::Sperre::Ergebnis::belegt:
      abbruch_melden(fehler,
                     "Programmieren läuft gerade in einem anderen Programm mit der "
                     "Einstellungsdatei " +
                         ini + ".");
      return ProgrammierErgebnis::belegt;
    case datei::Sperre::Ergebnis::fehler:
      abbruch_melden(fehler, "Die Einstellungsdatei " + ini +
                                 " kann nicht geschrieben werden: " + sperre.fehlertext() + ".");
      return ProgrammierErgebnis::nicht_schreibbar;
  }

  try {
    ini_lesen(ini);
  } catch (const std::exception& e) {
    fehler.fehler_melden(e.what());
    return ProgrammierErgebnis::einstellungsfehler;
  }
  // A detector that got a number whose record cannot be written would see
  // that number again on the next detector: so no run without a file that
  // can be replaced.
  if (const std::string grund = datei::ersetzbar(ini); !grund.empty()) {
    abbruch_melden(fehler, "Die Einstellungsdatei " + ini + " kann nicht geschrieben werden: " +
                               grund + ". Es wird nichts programmiert.");
    return ProgrammierErgebnis::nicht_schreibbar;
  }

  stm32.hexdatei = pruef_hexdatei;
  pruef_meldung("Lese die Hexdatei     : " + stm32.hexdatei);
  stm32.controller = 0;
  int geladen;
  try {
    geladen = hexdatei_lesen(stm32.hexdatei, stm32);
  } catch (const std::exception& e) {
    fehler.fehler_melden(e.what());
    return ProgrammierErgebnis::hexdatei_abgebrochen;
  }
  pruef_meldung("Lesen der Hexdatei ist fertig.");
  pruef_meldung(fehlermeldung_zeile(stm32.fehlercode));
  pruef_meldung("Controller            = " + std::string(stm32_controller_names[stm32.controller]));
  pruef_meldung("CRC32-Checksumme      = " + LongToHex(stm32.checksumme));
  // An image that did not load completely is not flashed and gets no number.
  if (geladen != err_ok) {
    abschliessend_schreiben(ini, fehler);
    return ProgrammierErgebnis::hexdatei_fehlerhaft;
  }

  const uint32_t n = pruefstation.letzte_seriennummer + 16;
  if (pruefstation.pruefplatz != static_cast<int32_t>(n % 16)) {
    pruef_meldung("Es ist ein Fehler beim Erzeugen der Seriennummer aufgetreten.");
    abschliessend_schreiben(ini, fehler);
    return ProgrammierErgebnis::seriennummer_fehler;
  }
  pruef_meldung("                Die Seriennummer 0x" + LongToHex(n) + " wird");
  pruef_meldung("                in den Programmcode eingefügt.");
  for (uint32_t i = 0; i < 4; ++i)
    stm32.flash[seriennummer_index + i] = static_cast<uint8_t>(n >> (8 * i));

  if (rs232_open() != rs232_ok) {
    rs232_close();
    abschliessend_schreiben(ini, fehler);
    return ProgrammierErgebnis::port_fehler;
  }
  // The number is on record before any detector can carry it: a crash or a
  // failed write after the run can then cost a number, never repeat one.
  try {
    ini_schreiben_mit(ini, {rs232_portnummer, pruefstation.pruefplatz, n});
  } catch (const std::exception& e) {
    rs232_close();
    abbruch_melden(fehler, std::string(e.what()) + " Es wird nichts programmiert.");
    return ProgrammierErgebnis::nicht_schreibbar;
  }

  programmer_einstellen();
  fenster.zeigen();

  pruef_meldung(fehlermeldung_zeile(stm32.fehlercode));
  rs232_mode_9600_8n1();
  pruefstation.letzte_seriennummer = n;
  return abschliessend_schreiben(ini, fehler) ? ProgrammierErgebnis::programmiert
                                              : ProgrammierErgebnis::schreibfehler;
}

}  // namespace quva
