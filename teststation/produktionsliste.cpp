#include "teststation/produktionsliste.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "common/konvert.h"
#include "platform/datei/datei.h"
#include "programmer/stm32prog.h"

namespace quva {

namespace {

// Bytes before the indexed length whose CRC tells that the record still
// ends as it did: more than one line, so a changed last line is seen.
constexpr uint64_t ende_bytes = 256;
constexpr std::string_view index_kennung = "quva-produktionsliste-index 1";

// One field as the record writes it: no line breaks (one line per event),
// quoted when it holds the separator or a quote.
std::string feld(std::string_view text) {
  std::string f;
  f.reserve(text.size());
  bool quoten = false;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
    if (c == ';' || c == '"') quoten = true;
    f += c;
  }
  if (!quoten) return f;
  std::string q = "\"";
  for (char c : f) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string hex32(uint32_t v) { return "0x" + LongToHex(v); }

// Seconds with one decimal and "." whatever the locale.
std::string sekunden_text(double s) {
  const long long zehntel = std::llround(std::max(0.0, s) * 10.0);
  return std::to_string(zehntel / 10) + "." + std::to_string(zehntel % 10);
}

// The field with number `nr` of a line, quotes taken off; nothing when the
// line has fewer fields.
std::optional<std::string> feld_nr(std::string_view zeile, std::size_t nr) {
  std::size_t i = 0, n = 0;
  while (true) {
    std::string wert;
    if (i < zeile.size() && zeile[i] == '"') {
      ++i;
      while (i < zeile.size()) {
        if (zeile[i] == '"') {
          if (i + 1 < zeile.size() && zeile[i + 1] == '"') {
            wert += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        wert += zeile[i++];
      }
      // Anything between the closing quote and the separator is kept.
      while (i < zeile.size() && zeile[i] != ';') wert += zeile[i++];
    } else {
      const std::size_t ende = std::min(zeile.find(';', i), zeile.size());
      if (n == nr) return std::string(zeile.substr(i, ende - i));
      i = ende;
    }
    if (n == nr) return wert;
    if (i >= zeile.size()) return std::nullopt;
    ++i;  // the separator
    ++n;
  }
}

}  // namespace

std::string produktionsliste_fuer(const std::string& ini) {
  constexpr std::string_view endung = ".ini";
  std::string basis = ini;
  if (basis.size() > endung.size()) {
    std::string ende = basis.substr(basis.size() - endung.size());
    std::transform(ende.begin(), ende.end(), ende.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ende == endung) basis.resize(basis.size() - endung.size());
  }
  return basis + ".produktion.csv";
}

std::string produktionsliste_kopf() {
  std::string k;
  for (const char* s : produktionsliste_spalten) {
    if (!k.empty()) k += ';';
    k += s;
  }
  return k + "\n";
}

std::string produktionszeile(const ProduktionsEintrag& e) {
  const std::string felder[] = {
      feld(e.zeit),        std::to_string(e.pruefplatz),
      feld(e.rechner),     hex32(e.seriennummer),
      feld(e.ereignis),    feld(e.hexdatei),
      hex32(e.checksumme), hex32(e.checksumme_gestempelt),
      feld(e.controller),  e.fehlercode ? std::to_string(*e.fehlercode) : std::string(),
      feld(e.fehlertext),  e.sekunden ? sekunden_text(*e.sekunden) : std::string(),
  };
  std::string z;
  for (const auto& f : felder) {
    if (!z.empty() || &f != &felder[0]) z += ';';
    z += f;
  }
  return z + "\n";
}

std::vector<std::string> felder_lesen(std::string_view zeile) {
  std::vector<std::string> felder;
  for (std::size_t nr = 0;; ++nr) {
    auto f = feld_nr(zeile, nr);
    if (!f) break;
    felder.push_back(std::move(*f));
  }
  return felder;
}

std::optional<uint32_t> seriennummer_lesen(std::string_view f) {
  if (f.size() != 10 || f[0] != '0' || (f[1] != 'x' && f[1] != 'X')) return std::nullopt;
  uint32_t n = 0;
  for (std::size_t i = 2; i < 10; ++i) {
    const char c = f[i];
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<uint32_t>(c - 'A' + 10);
    else
      return std::nullopt;
    n = (n << 4) | d;
  }
  return n;
}

// ---- Nummernmenge -----------------------------------------------------------

bool Nummernmenge::enthaelt(uint32_t n) const {
  const auto& v = laeufe_[n & 0xF];
  auto it =
      std::upper_bound(v.begin(), v.end(), n, [](uint32_t x, const Lauf& l) { return x < l.von; });
  if (it == v.begin()) return false;
  --it;
  return n <= it->bis;
}

void Nummernmenge::hinzufuegen(uint32_t n) {
  auto& v = laeufe_[n & 0xF];
  auto it =
      std::upper_bound(v.begin(), v.end(), n, [](uint32_t x, const Lauf& l) { return x < l.von; });
  // A run never wraps past 0xFFFFFFFF: the next number after a wrap starts a
  // run of its own.
  const bool naechste_passt = n <= 0xFFFFFFFFu - 16;
  if (it != v.begin()) {
    auto vor = it - 1;
    if (n <= vor->bis) return;
    if (vor->bis + 16 == n && vor->bis <= 0xFFFFFFFFu - 16) {
      vor->bis = n;
      if (it != v.end() && naechste_passt && it->von == n + 16) {
        vor->bis = it->bis;
        v.erase(it);
      }
      return;
    }
  }
  if (it != v.end() && naechste_passt && it->von == n + 16) {
    it->von = n;
    return;
  }
  v.insert(it, Lauf{n, n});
}

void Nummernmenge::setzen(std::vector<uint32_t> nummern) {
  for (auto& v : laeufe_) v.clear();
  std::sort(nummern.begin(), nummern.end());
  nummern.erase(std::unique(nummern.begin(), nummern.end()), nummern.end());
  // Sorted, each station's numbers come in ascending order: every one either
  // extends the station's last run or starts a new one.
  for (uint32_t n : nummern) {
    auto& v = laeufe_[n & 0xF];
    if (!v.empty() && v.back().bis + 16 == n && v.back().bis <= 0xFFFFFFFFu - 16)
      v.back().bis = n;
    else
      v.push_back(Lauf{n, n});
  }
}

std::optional<uint32_t> Nummernmenge::hoechste(int32_t pruefplatz) const {
  if (pruefplatz < 0 || pruefplatz > 15) return std::nullopt;
  const auto& v = laeufe_[static_cast<std::size_t>(pruefplatz)];
  if (v.empty()) return std::nullopt;
  return v.back().bis;
}

std::size_t Nummernmenge::anzahl_laeufe() const {
  std::size_t n = 0;
  for (const auto& v : laeufe_) n += v.size();
  return n;
}

// ---- Produktionsliste -------------------------------------------------------

Produktionsliste::Produktionsliste(std::string pfad) : pfad_(std::move(pfad)) {}

std::string Produktionsliste::anhaengbar() const { return datei::anhaengbar(pfad_); }

uint32_t Produktionsliste::ende_pruefen(std::string_view bytes) {
  if (bytes.size() > ende_bytes) bytes.remove_prefix(bytes.size() - ende_bytes);
  return crc32_mpeg2(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::size_t Produktionsliste::zeilen_einlesen(std::string_view text,
                                              std::vector<uint32_t>* sammeln) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', pos);
    // A last line without its end is not taken yet: it may be a line cut
    // short by a crash, whose number field may be cut as well.
    if (nl == std::string_view::npos) return pos;
    std::string_view zeile = text.substr(pos, nl - pos);
    pos = nl + 1;
    // The serial number is the fourth field; the ones before it never hold
    // a quote as this program writes them, but a record edited elsewhere may.
    std::optional<uint32_t> n;
    std::size_t a = 0;
    int trenner = 0;
    bool einfach = true;
    for (std::size_t i = 0; i < zeile.size() && trenner < 4; ++i) {
      if (zeile[i] == '"') {
        einfach = false;
        break;
      }
      if (zeile[i] == ';') {
        ++trenner;
        if (trenner == spalte_seriennummer) a = i + 1;
        if (trenner == spalte_seriennummer + 1) n = seriennummer_lesen(zeile.substr(a, i - a));
      }
    }
    if (!einfach) {
      if (auto f = feld_nr(zeile, spalte_seriennummer);
          f && feld_nr(zeile, spalte_seriennummer + 1))
        n = seriennummer_lesen(*f);
    }
    if (!n) continue;
    if (sammeln != nullptr)
      sammeln->push_back(*n);
    else
      nummern_.hinzufuegen(*n);
  }
}

bool Produktionsliste::index_lesen(Stand& stand) {
  std::string text;
  try {
    if (!datei::lesen(index_pfad(), text)) return false;
  } catch (const datei::DateiFehler&) {
    return false;
  }
  // The last line is the CRC of everything before it.
  if (text.empty() || text.back() != '\n') return false;
  const std::size_t letzte = text.rfind('\n', text.size() - 2);
  if (letzte == std::string::npos) return false;
  unsigned summe = 0;
  if (std::sscanf(text.c_str() + letzte + 1, "pruefsumme %8x", &summe) != 1) return false;
  if (crc32_mpeg2(reinterpret_cast<const uint8_t*>(text.data()), letzte + 1) != summe) return false;

  Nummernmenge menge;
  std::size_t pos = 0;
  int zeile_nr = 0;
  bool laenge = false, geaendert = false, ende = false;
  while (pos <= letzte) {
    const std::size_t nl = text.find('\n', pos);
    const std::string zeile = text.substr(pos, nl - pos);
    pos = nl + 1;
    unsigned long long u = 0;
    long long s = 0;
    unsigned a = 0, b = 0;
    if (zeile_nr++ == 0) {
      if (zeile != index_kennung) return false;
    } else if (std::sscanf(zeile.c_str(), "laenge %llu", &u) == 1) {
      stand.laenge = u;
      laenge = true;
    } else if (std::sscanf(zeile.c_str(), "geaendert %lld", &s) == 1) {
      stand.geaendert_ns = s;
      geaendert = true;
    } else if (std::sscanf(zeile.c_str(), "ende %8x", &a) == 1) {
      stand.ende = a;
      ende = true;
    } else if (std::sscanf(zeile.c_str(), "lauf %8x %8x", &a, &b) == 2) {
      // Runs come sorted and disjoint, each of one station's numbers.
      auto& v = menge.laeufe()[a & 0xF];
      if (b < a || (b - a) % 16 != 0 || (!v.empty() && v.back().bis >= a)) return false;
      v.push_back({a, b});
    } else {
      return false;
    }
  }
  if (!laenge || !geaendert || !ende) return false;
  nummern_ = std::move(menge);
  return true;
}

void Produktionsliste::index_schreiben() {
  char puffer[64];
  std::string text(index_kennung);
  text += '\n';
  std::snprintf(puffer, sizeof puffer, "laenge %llu\ngeaendert %lld\nende %08x\n",
                static_cast<unsigned long long>(stand_.laenge),
                static_cast<long long>(stand_.geaendert_ns), static_cast<unsigned>(stand_.ende));
  text += puffer;
  for (const auto& v : nummern_.laeufe())
    for (const auto& l : v) {
      std::snprintf(puffer, sizeof puffer, "lauf %08x %08x\n", static_cast<unsigned>(l.von),
                    static_cast<unsigned>(l.bis));
      text += puffer;
    }
  std::snprintf(puffer, sizeof puffer, "pruefsumme %08x\n",
                static_cast<unsigned>(
                    crc32_mpeg2(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
  text += puffer;
  // Only a cache: a folder that takes the record takes the index too, and an
  // index that cannot be written is made again from the record next time.
  try {
    datei::ersetzen(index_pfad(), text);
  } catch (const datei::DateiFehler&) {
  }
}

void Produktionsliste::ganz_lesen() {
  std::string text;
  try {
    datei::lesen(pfad_, text);
  } catch (const datei::DateiFehler& e) {
    throw ListeFehler(e.what());
  }
  std::vector<uint32_t> alle;
  alle.reserve(text.size() / 100);
  const std::size_t genommen = zeilen_einlesen(text, &alle);
  nummern_.setzen(std::move(alle));
  stand_.laenge = genommen;
  stand_.ende = ende_pruefen(std::string_view(text).substr(0, genommen));
  quelle_ = Quelle::ganze_liste;
}

void Produktionsliste::laden() {
  datei::Dateistand st;
  try {
    st = datei::stand(pfad_);
  } catch (const datei::DateiFehler& e) {
    throw ListeFehler(e.what());
  }
  nummern_ = Nummernmenge{};
  stand_ = Stand{};
  if (!st.vorhanden) {
    quelle_ = Quelle::keine_liste;
    return;
  }

  Stand alt;
  if (index_lesen(alt) && alt.laenge <= st.groesse) {
    if (alt.laenge == st.groesse && alt.geaendert_ns == st.geaendert_ns) {
      stand_ = alt;
      quelle_ = Quelle::index;
      return;
    }
    // The record has grown since: the bytes before the indexed length must
    // still be those the index was made from, then only the rest is read.
    // A record that changed without growing was edited, not appended to.
    if (alt.laenge < st.groesse) {
      const uint64_t vorher = std::min(alt.laenge, ende_bytes);
      std::string text;
      try {
        datei::lesen_ab(pfad_, alt.laenge - vorher, text);
      } catch (const datei::DateiFehler& e) {
        throw ListeFehler(e.what());
      }
      if (text.size() >= vorher &&
          ende_pruefen(std::string_view(text).substr(0, vorher)) == alt.ende) {
        const std::size_t genommen =
            zeilen_einlesen(std::string_view(text).substr(vorher), nullptr);
        stand_.laenge = alt.laenge + genommen;
        stand_.geaendert_ns = st.geaendert_ns;
        stand_.ende = ende_pruefen(std::string_view(text).substr(0, vorher + genommen));
        quelle_ = Quelle::index_und_rest;
        index_schreiben();
        return;
      }
    }
  }
  ganz_lesen();
  stand_.geaendert_ns = st.geaendert_ns;
  index_schreiben();
}

void Produktionsliste::anhaengen(ProduktionsEintrag& e) {
  e.zeit = datei::ortszeit_iso8601();
  e.rechner = datei::rechnername();
  datei::Dateistand vorher;
  std::string text;
  try {
    vorher = datei::stand(pfad_);
    if (!vorher.vorhanden || vorher.groesse == 0) {
      text = produktionsliste_kopf();
    } else {
      // A line cut short by a crash stays as it is; the new one starts on a
      // line of its own.
      std::string letztes;
      datei::lesen_ab(pfad_, vorher.groesse - 1, letztes);
      if (letztes != "\n") text = "\n";
    }
    text += produktionszeile(e);
    datei::anhaengen(pfad_, text);
  } catch (const datei::DateiFehler& err) {
    throw ListeFehler(err.what());
  }
  nummern_.hinzufuegen(e.seriennummer);

  // The index follows when it knew the record up to this line; otherwise
  // the next laden() reads what it has not seen.
  if (vorher.groesse != stand_.laenge) return;
  try {
    const datei::Dateistand nachher = datei::stand(pfad_);
    if (nachher.groesse != vorher.groesse + text.size()) return;
    std::string ende;
    datei::lesen_ab(pfad_, nachher.groesse - std::min<uint64_t>(nachher.groesse, ende_bytes), ende);
    stand_.laenge = nachher.groesse;
    stand_.geaendert_ns = nachher.geaendert_ns;
    stand_.ende = ende_pruefen(ende);
    index_schreiben();
  } catch (const datei::DateiFehler&) {
  }
}

}  // namespace quva
