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

std::string ini_dateiname() {
  try {
    return ini_dateiname_fuer(datei::programmpfad());
  } catch (const datei::DateiFehler& e) {
    throw IniFehler(e.what());
  }
}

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
