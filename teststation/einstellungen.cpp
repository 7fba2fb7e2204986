#include <algorithm>

#include "platform/datei/datei.h"
#include "programmer/rs232.h"
#include "teststation/ini_text.h"
#include "teststation/pruefstation.h"

namespace quva {

ty_pruefstation pruefstation;

void pruefstation_zuruecksetzen() { pruefstation = ty_pruefstation{}; }

namespace {

#ifdef _WIN32
constexpr std::string_view neues_zeilenende = "\r\n";
#else
constexpr std::string_view neues_zeilenende = "\n";
#endif

// The file's content as text; a missing file is an empty UTF-8 text.
IniText text_lesen(const std::string& dateiname) {
  std::string roh;
  try {
    if (!datei::lesen(dateiname, roh)) return {};
  } catch (const datei::DateiFehler& e) {
    throw IniFehler(e.what());
  }
  // SimpleIni stops at a zero byte and would not see what follows it (a file
  // saved as UTF-16, say), so the values after it could never be found again.
  if (roh.find('\0') != std::string::npos)
    throw IniFehler("Die Einstellungsdatei " + dateiname +
                    " ist keine Textdatei (sie enthält Nullbytes).");
  return ini_dekodieren(roh);
}

#ifdef _WIN32
constexpr const char* trenner_zeichen = "\\/";
#else
constexpr const char* trenner_zeichen = "/";
#endif

bool endet_mit_exe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ende = name.substr(name.size() - 4);
  std::transform(ende.begin(), ende.end(), ende.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ende == ".exe";
}

}  // namespace

std::string ini_dateiname_fuer(const std::string& programmpfad) {
  // Only the Windows extension is replaced; a name without it (a Linux
  // program, or one with a point in its name) keeps every character.
  if (endet_mit_exe(programmpfad)) return programmpfad.substr(0, programmpfad.size() - 3) + "ini";
  return programmpfad + ".ini";
}

IniOrt ini_ort_fuer(const std::string& programmpfad, bool installiert,
                    const std::string& einstellungsordner,
                    bool (*existiert)(const std::string& pfad)) {
  const std::string neben = ini_dateiname_fuer(programmpfad);
  const auto trenner = neben.find_last_of(trenner_zeichen);
  const std::string name = trenner == std::string::npos ? neben : neben.substr(trenner + 1);
  const std::string benutzer = einstellungsordner + "/" + name;
  IniOrt ort;
  ort.installiert = installiert;
  ort.datei = installiert ? benutzer : neben;
  const std::string& andere = installiert ? neben : benutzer;
  if (existiert(andere)) ort.andere = andere;
  return ort;
}

namespace {

bool datei_vorhanden(const std::string& pfad) {
  std::string inhalt;
  try {
    return datei::lesen(pfad, inhalt);
  } catch (const datei::DateiFehler&) {
    return true;  // there, only not readable
  }
}

bool nie_vorhanden(const std::string&) { return false; }

IniOrt ort_bestimmen(bool (*existiert)(const std::string& pfad)) {
  try {
    const std::string programm = datei::programmpfad();
    const bool installiert = datei::installiert(programm);
    std::string ordner;
    try {
      ordner = datei::einstellungsordner();
    } catch (const datei::DateiFehler&) {
      // Without a home folder only the file beside the program is possible.
      if (installiert) throw;
      existiert = nie_vorhanden;
    }
    // The lock and the replace need the folder; should it not be made here,
    // the first lock or write names it.
    if (installiert) {
      try {
        datei::ordner_anlegen(ordner);
      } catch (const datei::DateiFehler&) {
      }
    }
    return ini_ort_fuer(programm, installiert, ordner, existiert);
  } catch (const datei::DateiFehler& e) {
    throw IniFehler(e.what());
  }
}

}  // namespace

IniOrt ini_ort() { return ort_bestimmen(datei_vorhanden); }

std::string ini_dateiname() { return ort_bestimmen(nie_vorhanden).datei; }

void ini_lesen(const std::string& dateiname) {
  const IniWerte w = ini_werte_lesen(text_lesen(dateiname).utf8);
  rs232_portnummer = w.comport;
  pruefstation.pruefplatz = w.pruefplatz;
  pruefstation.letzte_seriennummer = w.letzte_seriennummer;
}

// Writes the three values into the file as it is on disk now.
void ini_schreiben_mit(const std::string& dateiname, const IniWerte& werte) {
  IniText text = text_lesen(dateiname);
  text.utf8 = ini_werte_setzen(text.utf8, werte, neues_zeilenende);
  try {
    datei::ersetzen(dateiname, ini_kodieren(text));
  } catch (const datei::DateiFehler& e) {
    throw IniFehler(e.what());
  }
}

void ini_schreiben(const std::string& dateiname) {
  ini_schreiben_mit(dateiname,
                    {rs232_portnummer, pruefstation.pruefplatz, pruefstation.letzte_seriennummer});
}

}  // namespace quva
