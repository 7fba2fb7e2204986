#pragma once
// The production record of the test station: a CSV file beside the settings
// file, one line per event, appended with fsync and never rewritten. Every
// "Programmieren" that issues a number writes two lines: "vergeben" when the
// number goes on record (together with the settings file, before the port is
// opened) and "ergebnis" when the programmer has finished. A number with
// "vergeben" and no "ergebnis" is a run that ended in a crash or power cut.
//
// Before a number is issued it is looked up here, so a restored old settings
// file cannot issue a number a second time. The lookup must stay quick for a
// record of millions of lines; it reads a side index (`<record>.index`) that
// holds the issued numbers as runs of consecutive numbers per station, and
// the length, time and last bytes of the record it was made from. The record
// is the truth: an index that does not match it (missing, damaged, the record
// shorter, changed at its end or touched without growing) is made again from
// the whole record; lines appended since it was written are read from their
// offset on. The index is a cache: losing it costs one full read.
//
// Columns (separator ";", UTF-8, a header line; a field holding ";" or '"'
// is quoted with '"' as in RFC 4180):
//   zeit                   local time, ISO 8601 with the offset from UTC
//   pruefplatz             station number
//   rechner                host name of the station's PC
//   seriennummer           0x and eight lower-case hexadecimal digits
//   ereignis               "vergeben" or "ergebnis"
//   hexdatei               the firmware file as it was loaded
//   checksumme             CRC-32 of the image as loaded (0x...)
//   checksumme_gestempelt  CRC-32 of the image with the number, as flashed
//   controller             controller kind
//   fehlercode             ergebnis: the programmer's code (0, -1 .. -8);
//                          empty when the programmer did not run
//   fehlertext             ergebnis: its text, or why the run did not happen
//   sekunden               ergebnis: seconds from "vergeben" to "ergebnis"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quva {

inline constexpr const char* ereignis_vergeben = "vergeben";
inline constexpr const char* ereignis_ergebnis = "ergebnis";

inline constexpr std::array<const char*, 12> produktionsliste_spalten = {
    "zeit",       "pruefplatz", "rechner",    "seriennummer",
    "ereignis",   "hexdatei",   "checksumme", "checksumme_gestempelt",
    "controller", "fehlercode", "fehlertext", "sekunden"};
// Column of the serial number.
constexpr std::size_t spalte_seriennummer = 3;

class ListeFehler : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProduktionsEintrag {
  std::string zeit;     // set by Produktionsliste::anhaengen()
  std::string rechner;  // set by Produktionsliste::anhaengen()
  int32_t pruefplatz = 0;
  uint32_t seriennummer = 0;
  std::string ereignis;
  std::string hexdatei;
  uint32_t checksumme = 0;
  uint32_t checksumme_gestempelt = 0;
  std::string controller;
  std::optional<int> fehlercode;
  std::string fehlertext;
  std::optional<double> sekunden;
};

// The record that belongs to a settings file: same folder, same name with
// ".produktion.csv" in place of ".ini" ("QUVA_Razezuvora_V2.produktion.csv").
std::string produktionsliste_fuer(const std::string& ini);

// The line of an entry, with its line end.
std::string produktionszeile(const ProduktionsEintrag& e);
// The header line, with its line end.
std::string produktionsliste_kopf();
// The fields of one line (without its line end), quotes taken off.
std::vector<std::string> felder_lesen(std::string_view zeile);
// "0x" and eight hexadecimal digits; nothing for anything else.
std::optional<uint32_t> seriennummer_lesen(std::string_view feld);

// The numbers a record holds, as runs of numbers 16 apart (one station's
// series) per low four bits.
class Nummernmenge {
 public:
  struct Lauf {
    uint32_t von;
    uint32_t bis;
  };
  bool enthaelt(uint32_t n) const;
  void hinzufuegen(uint32_t n);
  // Builds the set from numbers in any order, with repeats.
  void setzen(std::vector<uint32_t> nummern);
  // The highest number whose low four bits are `pruefplatz` (0..15).
  std::optional<uint32_t> hoechste(int32_t pruefplatz) const;
  const std::array<std::vector<Lauf>, 16>& laeufe() const { return laeufe_; }
  std::array<std::vector<Lauf>, 16>& laeufe() { return laeufe_; }
  std::size_t anzahl_laeufe() const;

 private:
  std::array<std::vector<Lauf>, 16> laeufe_;  // by low four bits, sorted, disjoint
};

class Produktionsliste {
 public:
  explicit Produktionsliste(std::string pfad);

  const std::string& pfad() const { return pfad_; }
  std::string index_pfad() const { return pfad_ + ".index"; }

  // Empty when lines can be appended now, else the reason.
  std::string anhaengbar() const;

  // Learns which numbers the record holds, through the index (brought up to
  // date and saved again when it had to be). A missing record holds none.
  // Throws ListeFehler when the record exists but cannot be read.
  void laden();
  // How laden() got its numbers (for the benchmark and the tests).
  enum class Quelle { keine_liste, index, index_und_rest, ganze_liste };
  Quelle quelle() const { return quelle_; }

  bool enthaelt(uint32_t n) const { return nummern_.enthaelt(n); }
  std::optional<uint32_t> hoechste(int32_t pruefplatz) const {
    return nummern_.hoechste(pruefplatz);
  }
  const Nummernmenge& nummern() const { return nummern_; }

  // Appends the entry's line (with the time and host name filled in), after
  // a header line when the record is new, and keeps the index up to date.
  // Throws ListeFehler.
  void anhaengen(ProduktionsEintrag& e);

 private:
  struct Stand {
    uint64_t laenge = 0;       // bytes read, up to the end of the last whole line
    int64_t geaendert_ns = 0;  // the record's time of change at that length
    uint32_t ende = 0;         // CRC-32 of the (up to) 256 bytes before laenge
  };
  // Adds the numbers of the whole lines in `text`; returns the bytes taken.
  std::size_t zeilen_einlesen(std::string_view text, std::vector<uint32_t>* sammeln);
  bool index_lesen(Stand& stand);
  void index_schreiben();
  void ganz_lesen();
  static uint32_t ende_pruefen(std::string_view bytes);

  std::string pfad_;
  Nummernmenge nummern_;
  Stand stand_;
  Quelle quelle_ = Quelle::keine_liste;
};

}  // namespace quva
