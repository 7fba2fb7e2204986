// Feeds arbitrary bytes as a settings file (after twelve bytes that give the
// three values to write) and checks the results, not only that nothing
// crashes: the encoding comes back byte for byte, the written values read
// back as set, and every other section and key reads back as before.

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "teststation/ini_text.h"

namespace {

using namespace quva;

[[noreturn]] void falsch(const char* was) {
  std::fprintf(stderr, "fuzz_ini: %s\n", was);
  std::abort();
}

uint32_t wort(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

using Inhalt = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// Every section with every key and all its values, as SimpleIni reads them.
Inhalt inhalt(const std::string& utf8) {
  CSimpleIniA ini(true, true, false);
  ini.LoadData(utf8.data(), utf8.size());
  Inhalt aus;
  CSimpleIniA::TNamesDepend abschnitte;
  ini.GetAllSections(abschnitte);
  for (const auto& a : abschnitte) {
    auto& sektion = aus[a.pItem];
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(a.pItem, keys);
    for (const auto& k : keys) {
      CSimpleIniA::TNamesDepend werte;
      ini.GetAllValues(a.pItem, k.pItem, werte);
      werte.sort(CSimpleIniA::Entry::LoadOrder());
      auto& liste = sektion[k.pItem];
      for (const auto& w : werte) liste.push_back(w.pItem);
    }
  }
  return aus;
}

bool gleich_ohne_gross(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

bool ist_unser_key(const std::string& abschnitt, const std::string& key) {
  return (gleich_ohne_gross(abschnitt, "main") &&
          (gleich_ohne_gross(key, "Comport") || gleich_ohne_gross(key,
                                                                  "Pr\xC3\xBC"
                                                                  "fplatz"))) ||
         (gleich_ohne_gross(abschnitt, "counter") && gleich_ohne_gross(key, "LetzteSeriennummer"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  IniWerte werte;
  werte.comport = static_cast<int32_t>(wort(data));
  werte.pruefplatz = static_cast<int32_t>(wort(data + 4));
  werte.letzte_seriennummer = wort(data + 8);
  const std::string roh(reinterpret_cast<const char*>(data + 12), size - 12);
  // The reader refuses text with zero bytes.
  if (roh.find('\0') != std::string::npos) return 0;

  const IniText text = ini_dekodieren(roh);
  if (ini_kodieren(text) != roh) falsch("encoding round trip");

  const std::string neu = ini_werte_setzen(text.utf8, werte);
  // Through the file's encoding and back, as the next read sees it.
  const IniText wieder = ini_dekodieren(ini_kodieren({neu, text.kodierung}));
  if (wieder.kodierung != text.kodierung || wieder.utf8 != neu) falsch("encoding of the result");
  const IniWerte gelesen = ini_werte_lesen(wieder.utf8);
  if (gelesen.comport != werte.comport || gelesen.pruefplatz != werte.pruefplatz ||
      gelesen.letzte_seriennummer != werte.letzte_seriennummer)
    falsch("values read back");

  // Nothing else changed: every other key keeps all its values, and only our
  // two sections may be new.
  const Inhalt vorher = inhalt(text.utf8);
  Inhalt nachher = inhalt(neu);
  for (const auto& [abschnitt, keys] : vorher) {
    auto it = nachher.find(abschnitt);
    if (it == nachher.end()) falsch("section lost");
    for (const auto& [key, liste] : keys) {
      if (ist_unser_key(abschnitt, key)) continue;
      auto k = it->second.find(key);
      if (k == it->second.end() || k->second != liste) falsch("key changed");
    }
  }
  for (const auto& [abschnitt, keys] : nachher) {
    if (vorher.count(abschnitt) == 0 && !gleich_ohne_gross(abschnitt, "main") &&
        !gleich_ohne_gross(abschnitt, "counter"))
      falsch("section added");
    for (const auto& [key, liste] : keys) {
      if (ist_unser_key(abschnitt, key)) continue;
      auto a = vorher.find(abschnitt);
      if (a == vorher.end() || a->second.count(key) == 0) falsch("key added");
    }
  }
  return 0;
}
