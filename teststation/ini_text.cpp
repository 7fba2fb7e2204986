#include "teststation/ini_text.h"

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <array>
#include <charconv>
#include <vector>

#include "common/konvert.h"

namespace quva {

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their own number.
constexpr std::array<char16_t, 32> cp1252_oben = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::string_view bom = "\xEF\xBB\xBF";

// Length of the UTF-8 sequence at text[i] and its code point; 0 if invalid.
std::size_t utf8_zeichen(std::string_view text, std::size_t i, char32_t& c) {
  const auto b = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t b0 = b(i);
  std::size_t n;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07;
  } else {
    return 0;
  }
  if (text.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  // No overlong forms, no surrogates, nothing above U+10FFFF.
  if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || c > 0x10FFFF ||
      (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  return n;
}

// ---- the lines as SimpleIni sees them ----------------------------------------
//
// The scan below follows SimpleIni's own reader step by step (whitespace
// includes line ends, ";" and "#" start comments, a section name may begin on
// a later line than its "[", a "[" line without "]" is no section and the
// keys after it belong to no section we know), but records where each value
// lies instead of cutting the text. The write-back edits exactly the values
// SimpleIni reads.

bool ist_leer(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool ist_zeilenende(char c) { return c == '\r' || c == '\n'; }

bool gleich_ohne_gross(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto klein = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (klein(a[i]) != klein(b[i])) return false;
  }
  return true;
}

struct Stelle {
  bool ist_kopf = false;
  bool abschnitt_gueltig = false;  // false after a "[" line without "]"
  std::string_view abschnitt;
  std::string_view schluessel;  // entries only
  std::size_t wert_anfang = 0;  // entries only
  std::size_t wert_ende = 0;    // entries only, trailing blanks excluded
  std::size_t zeilen_ende = 0;  // where the line's end (or the text) begins
};

// `offen`: the text ends inside a "[" whose name has not begun yet, so the
// reader would take the next text's first line for that name.
std::vector<Stelle> stellen_finden(std::string_view t, bool& offen) {
  std::vector<Stelle> stellen;
  offen = false;
  std::string_view abschnitt;
  bool gueltig = true;
  std::size_t p = 0;
  const std::size_t n = t.size();
  while (p < n) {
    while (p < n && ist_leer(t[p])) ++p;
    if (p == n) break;
    if (t[p] == ';' || t[p] == '#') {
      while (p < n && !ist_zeilenende(t[p])) ++p;
      continue;
    }
    if (t[p] == '[') {
      ++p;
      while (p < n && ist_leer(t[p])) ++p;
      if (p == n) offen = true;
      const std::size_t anfang = p;
      while (p < n && t[p] != ']' && !ist_zeilenende(t[p])) ++p;
      if (p == n || t[p] != ']') {
        gueltig = false;
        continue;
      }
      std::size_t ende = p;
      while (ende > anfang && ist_leer(t[ende - 1])) --ende;
      abschnitt = t.substr(anfang, ende - anfang);
      gueltig = true;
      ++p;
      while (p < n && !ist_zeilenende(t[p])) ++p;
      Stelle kopf;
      kopf.ist_kopf = true;
      kopf.abschnitt_gueltig = true;
      kopf.abschnitt = abschnitt;
      kopf.zeilen_ende = p;
      stellen.push_back(kopf);
      continue;
    }
    const std::size_t key_anfang = p;
    while (p < n && t[p] != '=' && !ist_zeilenende(t[p])) ++p;
    if (p == n || t[p] != '=') continue;  // a line without "=" is no entry
    if (p == key_anfang) {                // nor one without a key
      while (p < n && !ist_zeilenende(t[p])) ++p;
      continue;
    }
    std::size_t key_ende = p;
    while (key_ende > key_anfang && ist_leer(t[key_ende - 1])) --key_ende;
    ++p;
    while (p < n && !ist_zeilenende(t[p]) && ist_leer(t[p])) ++p;
    const std::size_t wert_anfang = p;
    while (p < n && !ist_zeilenende(t[p])) ++p;
    std::size_t wert_ende = p;
    while (wert_ende > wert_anfang && ist_leer(t[wert_ende - 1])) --wert_ende;
    Stelle e;
    e.abschnitt_gueltig = gueltig;
    e.abschnitt = abschnitt;
    e.schluessel = t.substr(key_anfang, key_ende - key_anfang);
    e.wert_anfang = wert_anfang;
    e.wert_ende = wert_ende;
    e.zeilen_ende = p;
    stellen.push_back(e);
    if (p < n) p += (t[p] == '\r' && p + 1 < n && t[p + 1] == '\n') ? 2 : 1;
  }
  return stellen;
}

// An integer as the settings file holds it: optional sign, decimal digits or
// "$"/"0x" and hexadecimal digits (read as 32 bits); anything else is no
// number and gives the default.
int32_t ganzzahl(const char* text, int32_t vorgabe) {
  if (text == nullptr) return vorgabe;
  std::string_view s(text);
  bool minus = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    minus = s[0] == '-';
    s.remove_prefix(1);
  }
  int basis = 10;
  if (s.starts_with("$")) {
    s.remove_prefix(1);
    basis = 16;
  } else if (s.starts_with("0x") || s.starts_with("0X")) {
    s.remove_prefix(2);
    basis = 16;
  }
  if (s.empty() || s.size() > 10) return vorgabe;
  uint64_t v = 0;
  const auto [rest, fehler] = std::from_chars(s.data(), s.data() + s.size(), v, basis);
  if (fehler != std::errc() || rest != s.data() + s.size()) return vorgabe;
  if (basis == 16) {
    if (v > 0xFFFFFFFFu) return vorgabe;
    const auto u = static_cast<uint32_t>(minus ? 0u - static_cast<uint32_t>(v) : v);
    return static_cast<int32_t>(u);
  }
  const int64_t w = minus ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  if (w < INT32_MIN || w > INT32_MAX) return vorgabe;
  return static_cast<int32_t>(w);
}

const char* const abschnitt_main = "main";
const char* const abschnitt_counter = "counter";
const char* const key_comport = "Comport";
const char* const key_pruefplatz =
    "Pr\xC3\xBC"
    "fplatz";
const char* const key_seriennummer = "LetzteSeriennummer";

}  // namespace

bool ist_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    const std::size_t n = utf8_zeichen(text, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string cp1252_nach_utf8(std::string_view text) {
  std::string aus;
  aus.reserve(text.size() + text.size() / 8);
  for (const char ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) {
      aus.push_back(ch);
    } else {
      aus += Utf8(b < 0xA0 ? cp1252_oben[b - 0x80] : b);
    }
  }
  return aus;
}

std::string utf8_nach_cp1252(std::string_view text) {
  std::string aus;
  aus.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t n = utf8_zeichen(text, i, c);
    if (n == 0) {
      aus.push_back('?');
      ++i;
      continue;
    }
    i += n;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      aus.push_back(static_cast<char>(c));
      continue;
    }
    char ersatz = '?';
    for (std::size_t k = 0; k < cp1252_oben.size(); ++k) {
      if (cp1252_oben[k] == c) ersatz = static_cast<char>(0x80 + k);
    }
    aus.push_back(ersatz);
  }
  return aus;
}

IniText ini_dekodieren(std::string_view roh) {
  IniText t;
  if (roh.starts_with(bom)) {
    roh.remove_prefix(bom.size());
    if (ist_utf8(roh)) {
      t.utf8 = std::string(roh);
      t.kodierung = IniKodierung::utf8_bom;
      return t;
    }
    // A mark followed by bytes that are no UTF-8: the mark's bytes are
    // Windows-1252 characters like the rest.
    roh = std::string_view(roh.data() - bom.size(), roh.size() + bom.size());
  }
  if (ist_utf8(roh)) {
    t.utf8 = std::string(roh);
    t.kodierung = IniKodierung::utf8;
  } else {
    t.utf8 = cp1252_nach_utf8(roh);
    t.kodierung = IniKodierung::cp1252;
  }
  return t;
}

std::string ini_kodieren(const IniText& text) {
  switch (text.kodierung) {
    case IniKodierung::utf8_bom:
      return std::string(bom) + text.utf8;
    case IniKodierung::cp1252:
      return utf8_nach_cp1252(text.utf8);
    case IniKodierung::utf8:
      break;
  }
  return text.utf8;
}

IniWerte ini_werte_lesen(const std::string& utf8) {
  CSimpleIniA ini(true, false, false);
  ini.LoadData(utf8.data(), utf8.size());
  IniWerte w;
  const IniWerte vorgabe;
  w.comport = ganzzahl(ini.GetValue(abschnitt_main, key_comport), vorgabe.comport);
  w.pruefplatz = ganzzahl(ini.GetValue(abschnitt_main, key_pruefplatz), vorgabe.pruefplatz);
  // The error flag is of no interest: an unreadable text gives the value of
  // its digits before the first bad character.
  ParseLongWord(ini.GetValue(abschnitt_counter, key_seriennummer, "$80000000"),
                w.letzte_seriennummer);
  return w;
}

std::string ini_werte_setzen(std::string_view utf8, const IniWerte& werte,
                             std::string_view zeilenende) {
  struct Neu {
    const char* abschnitt;
    const char* schluessel;
    std::string wert;
    bool gefunden = false;
  };
  std::array<Neu, 3> neu = {
      {{abschnitt_main, key_comport, std::to_string(werte.comport)},
       {abschnitt_main, key_pruefplatz, std::to_string(werte.pruefplatz)},
       {abschnitt_counter, key_seriennummer, "0x" + LongToHex(werte.letzte_seriennummer)}}};

  // The text's own line end for new lines.
  std::string eol(zeilenende);
  if (const auto p = utf8.find_first_of("\r\n"); p != std::string_view::npos) {
    eol = utf8[p] == '\r' ? (p + 1 < utf8.size() && utf8[p + 1] == '\n' ? "\r\n" : "\r") : "\n";
  }

  // What goes where: replacements of a value and insertions after a line.
  struct Aenderung {
    std::size_t anfang, ende;
    std::string text;
  };
  std::vector<Aenderung> aenderungen;
  bool offen = false;
  const auto stellen = stellen_finden(utf8, offen);
  for (auto& e : neu) {
    // The end of the section's last line that SimpleIni reads, for a new key.
    std::size_t einfuegen = std::string_view::npos;
    for (const auto& s : stellen) {
      if (!s.abschnitt_gueltig || !gleich_ohne_gross(s.abschnitt, e.abschnitt)) continue;
      einfuegen = s.zeilen_ende;
      if (s.ist_kopf || !gleich_ohne_gross(s.schluessel, e.schluessel)) continue;
      aenderungen.push_back({s.wert_anfang, s.wert_ende, e.wert});
      e.gefunden = true;
    }
    if (!e.gefunden && einfuegen != std::string_view::npos) {
      aenderungen.push_back({einfuegen, einfuegen, eol + e.schluessel + "=" + e.wert});
      e.gefunden = true;
    }
  }
  // Applied from the back so the earlier places stay where they are; two
  // insertions at one place keep their order.
  std::stable_sort(aenderungen.begin(), aenderungen.end(),
                   [](const Aenderung& a, const Aenderung& b) { return a.anfang > b.anfang; });
  std::string aus(utf8);
  for (std::size_t i = 0; i < aenderungen.size(); ++i) {
    // Insertions at the same place: the later one goes behind the earlier.
    std::size_t k = i;
    while (k + 1 < aenderungen.size() && aenderungen[k + 1].anfang == aenderungen[i].anfang) ++k;
    for (std::size_t j = k + 1; j-- > i;) {
      const auto& a = aenderungen[j];
      aus.replace(a.anfang, a.ende - a.anfang, a.text);
    }
    i = k;
  }

  // Sections that are missing go to the end.
  for (const char* abschnitt : {abschnitt_main, abschnitt_counter}) {
    std::string block;
    for (auto& e : neu) {
      if (e.gefunden || e.abschnitt != abschnitt) continue;
      block += std::string(e.schluessel) + "=" + e.wert + eol;
      e.gefunden = true;
    }
    if (block.empty()) continue;
    if (!aus.empty()) {
      if (!ist_zeilenende(aus.back())) aus += eol;
      aus += eol;
    }
    // A "[" left open at the end would swallow the new section's header as
    // its name; a comment line gives it a name of its own to reject instead.
    if (offen) {
      aus += "; QUVA" + eol;
      offen = false;
    }
    aus += "[" + std::string(abschnitt) + "]" + eol + block;
  }
  return aus;
}

}  // namespace quva
