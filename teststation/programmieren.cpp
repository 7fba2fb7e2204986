#include <chrono>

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

// Why the station's number and the last serial number cannot give a number,
// and what to set in the settings file.
std::string platz_passt_nicht(const std::string& ini, const Produktionsliste& liste) {
  const int32_t platz = pruefstation.pruefplatz;
  const uint32_t letzte = pruefstation.letzte_seriennummer;
  if (platz < 0 || platz > 15)
    return "Prüfplatz=" + std::to_string(platz) + " in " + ini +
           " ist ungültig: nur die Prüfplätze 0 bis 15 vergeben Seriennummern. Bitte dort "
           "Prüfplatz auf die Nummer dieses Prüfplatzes (0 bis 15) setzen.";
  // The record knows where this station's series stands; without it the
  // last number is kept and only its last digit set to the station.
  const auto hoechste = liste.hoechste(platz);
  const uint32_t vorschlag =
      hoechste ? *hoechste : (letzte & 0xFFFFFFF0u) | static_cast<uint32_t>(platz);
  std::string text =
      "Prüfplatz=" + std::to_string(platz) + " passt nicht zu LetzteSeriennummer=0x" +
      LongToHex(letzte) + " in " + ini +
      ": die letzte Hexziffer der Seriennummer muss die Nummer des Prüfplatzes sein. Bitte "
      "dort LetzteSeriennummer=0x" +
      LongToHex(vorschlag) +
      (hoechste ? " (die höchste Nummer dieses Prüfplatzes in der Produktionsliste)" : "") +
      " setzen oder Prüfplatz auf die Nummer dieses Prüfplatzes.";
  // A settings file lost or replaced by the defaults: the record still
  // knows which stations issued numbers here.
  if (!hoechste) {
    std::string bekannt;
    for (int32_t p = 0; p < 16; ++p)
      if (const auto h = liste.hoechste(p))
        bekannt +=
            (bekannt.empty() ? "" : ", ") + std::to_string(p) + " (bis 0x" + LongToHex(*h) + ")";
    if (!bekannt.empty())
      text += " Die Produktionsliste " + liste.pfad() + " kennt Prüfplatz " + bekannt + ".";
  }
  return text;
}

// An entry of the record with what is known of the run so far.
ProduktionsEintrag eintrag(const char* ereignis, uint32_t n, uint32_t gestempelt) {
  ProduktionsEintrag e;
  e.pruefplatz = pruefstation.pruefplatz;
  e.seriennummer = n;
  e.ereignis = ereignis;
  e.hexdatei = stm32.hexdatei;
  e.checksumme = stm32.checksumme;
  e.checksumme_gestempelt = gestempelt;
  e.controller = stm32_controller_names[stm32.controller];
  return e;
}

}  // namespace

void FensterloserLauf::zeigen() {
  // What the programmer window does in automatic mode, without the window.
  rs232_mode_115200_8e1();
  stm32.fehlercode = err_ok;
  const int ergebnis = stm32_programmieren(log_, programmieren_, vergleichen_);
  log_.status_ausgeben(ergebnis < 0
                           ? "Es ist ein Fehler beim Programmieren und Vergleichen aufgetreten."
                           : "Der Flashspeicher wurde erfolgreich programmiert und verglichen.");
  stm32.fehlercode = ergebnis;
}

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
                                  FehlerBericht& fehler, ProgrammierDaten* daten) {
  ProgrammierDaten ohne;
  if (daten == nullptr) daten = &ohne;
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
  // A detector whose number could not be kept in the settings file would see
  // that number again on the next detector: so no run without a file that
  // can be replaced.
  if (const std::string grund = datei::ersetzbar(ini); !grund.empty()) {
    abbruch_melden(fehler, "Die Einstellungsdatei " + ini + " kann nicht geschrieben werden: " +
                               grund + ". Es wird nichts programmiert.");
    return ProgrammierErgebnis::nicht_schreibbar;
  }
  // The same for the production record, which must take both lines of the
  // run; and it must be readable to tell whether the next number is new.
  Produktionsliste liste(produktionsliste_fuer(ini));
  daten->liste = liste.pfad();
  if (const std::string grund = liste.anhaengbar(); !grund.empty()) {
    abbruch_melden(fehler, "Die Produktionsliste " + liste.pfad() +
                               " kann nicht geschrieben werden: " + grund +
                               ". Es wird nichts programmiert.");
    return ProgrammierErgebnis::nicht_schreibbar;
  }
  try {
    liste.laden();
  } catch (const ListeFehler& e) {
    abbruch_melden(fehler, std::string(e.what()) + " Es wird nichts programmiert.");
    return ProgrammierErgebnis::nicht_schreibbar;
  }

  const uint32_t n = pruefstation.letzte_seriennummer + 16;
  const bool platz_passt = pruefstation.pruefplatz == static_cast<int32_t>(n % 16);
  daten->hoechste = liste.hoechste(pruefstation.pruefplatz);
  // A settings file restored from a backup, or copied from another station's
  // PC with its record, holds a last number that has been issued since.
  if (platz_passt && liste.enthaelt(n)) {
    daten->seriennummer = n;
    abbruch_melden(
        fehler,
        "Die Seriennummer 0x" + LongToHex(n) + " steht schon in der Produktionsliste " +
            liste.pfad() + "; deren höchste Nummer von Prüfplatz " +
            std::to_string(pruefstation.pruefplatz) + " ist 0x" + LongToHex(*daten->hoechste) +
            ". Die Einstellungsdatei " + ini + " ist älter als die Liste (LetzteSeriennummer=0x" +
            LongToHex(pruefstation.letzte_seriennummer) + "). Es wird nichts programmiert.");
    return ProgrammierErgebnis::nummer_in_liste;
  }

  stm32.hexdatei = daten->hexdatei;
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

  if (!platz_passt) {
    pruef_meldung("Es ist ein Fehler beim Erzeugen der Seriennummer aufgetreten.");
    pruef_meldung(platz_passt_nicht(ini, liste));
    abschliessend_schreiben(ini, fehler);
    return ProgrammierErgebnis::seriennummer_fehler;
  }
  pruef_meldung("                Die Seriennummer 0x" + LongToHex(n) + " wird");
  pruef_meldung("                in den Programmcode eingefügt.");
  for (uint32_t i = 0; i < 4; ++i)
    stm32.flash[seriennummer_index + i] = static_cast<uint8_t>(n >> (8 * i));
  const uint32_t gestempelt = crc32_mpeg2(stm32.flash.data(), stm32_flash_size(stm32));
  daten->seriennummer = n;
  daten->checksumme_gestempelt = gestempelt;

  // The number goes on record before the port is opened, in the settings
  // file first and then in the production record: a crash between the two
  // costs a number, never repeats one. From here on it counts as issued.
  try {
    ini_schreiben_mit(ini, {rs232_portnummer, pruefstation.pruefplatz, n});
  } catch (const std::exception& e) {
    abbruch_melden(fehler, std::string(e.what()) + " Es wird nichts programmiert.");
    return ProgrammierErgebnis::nicht_schreibbar;
  }
  pruefstation.letzte_seriennummer = n;
  ProduktionsEintrag vergeben = eintrag(ereignis_vergeben, n, gestempelt);
  try {
    liste.anhaengen(vergeben);
  } catch (const ListeFehler& e) {
    abbruch_melden(fehler, std::string(e.what()) + " Es wird nichts programmiert.");
    return ProgrammierErgebnis::nicht_schreibbar;
  }
  daten->vergeben = true;
  if (daten->eingetragen) daten->eingetragen(vergeben);
  const auto start = std::chrono::steady_clock::now();

  // The result line of the record once the programmer is done (or could not
  // start); a record that fails now is reported, the run stays as it was.
  auto ergebnis_eintragen = [&](std::optional<int> code, const std::string& text) {
    ProduktionsEintrag e = eintrag(ereignis_ergebnis, n, gestempelt);
    e.fehlercode = code;
    e.fehlertext = text;
    daten->sekunden =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    e.sekunden = daten->sekunden;
    try {
      liste.anhaengen(e);
    } catch (const ListeFehler& err) {
      abbruch_melden(fehler, err.what());
      return false;
    }
    if (daten->eingetragen) daten->eingetragen(e);
    return true;
  };

  if (rs232_open() != rs232_ok) {
    const SerialPort* port = rs232_port();
    const std::string grund = port != nullptr ? port->errorText() : std::string();
    rs232_close();
    ergebnis_eintragen(std::nullopt, "Der Port " + std::to_string(rs232_portnummer) +
                                         " konnte nicht geöffnet werden" +
                                         (grund.empty() ? std::string() : ": " + grund) + ".");
    abschliessend_schreiben(ini, fehler);
    return ProgrammierErgebnis::port_fehler;
  }

  programmer_einstellen();
  fenster.zeigen();

  pruef_meldung(fehlermeldung_zeile(stm32.fehlercode));
  rs232_mode_9600_8n1();
  const bool eingetragen =
      ergebnis_eintragen(stm32.fehlercode, std::string(fehlertext(stm32.fehlercode)));
  return abschliessend_schreiben(ini, fehler) && eingetragen ? ProgrammierErgebnis::programmiert
                                                             : ProgrammierErgebnis::schreibfehler;
}

}  // namespace quva
