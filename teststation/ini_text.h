#pragma once
// The settings file as text: its encoding (UTF-8, with or without byte-order
// mark, or Windows-1252), the three values as SimpleIni reads them, and the
// write-back that changes only the lines of those values.

#include <cstdint>
#include <string>
#include <string_view>

namespace quva {

struct IniWerte {
  int32_t comport = 1;
  int32_t pruefplatz = 1;
  uint32_t letzte_seriennummer = 0x80000000;
};

enum class IniKodierung { utf8, utf8_bom, cp1252 };

// The file's text converted to UTF-8 and the encoding it came in. Text that
// is valid UTF-8 is taken as UTF-8, anything else as Windows-1252.
struct IniText {
  std::string utf8;
  IniKodierung kodierung = IniKodierung::utf8;
};
IniText ini_dekodieren(std::string_view roh);
// Back into the encoding of `text.kodierung`.
std::string ini_kodieren(const IniText& text);

bool ist_utf8(std::string_view text);
// Every byte maps to one character (the five unassigned bytes to the control
// characters of the same number), so the way back is exact.
std::string cp1252_nach_utf8(std::string_view text);
// A character outside Windows-1252 becomes '?'.
std::string utf8_nach_cp1252(std::string_view text);

// The three entries of UTF-8 INI text, read with SimpleIni; missing or
// unreadable numbers give the defaults of IniWerte.
IniWerte ini_werte_lesen(const std::string& utf8);

// Sets the three entries in UTF-8 INI text: each line that holds one of them
// gets the new value, everything else stays byte for byte; a missing entry is
// added at the end of its section, a missing section at the end of the text.
// New lines end like the text's first line, or with `zeilenende` if it has
// none.
std::string ini_werte_setzen(std::string_view utf8, const IniWerte& werte,
                             std::string_view zeilenende = "\n");

// Writes `werte` into the settings file as it is on disk now (ini_schreiben
// with given values). Throws IniFehler.
void ini_schreiben_mit(const std::string& dateiname, const IniWerte& werte);

}  // namespace quva
