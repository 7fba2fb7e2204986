#pragma once
// Reads delimited text as a spreadsheet does (RFC 4180): fields split at the
// separator, a field in double quotes may hold separators, line breaks and
// doubled quotes; records end in CRLF or LF. A UTF-8 byte order mark at the
// start is taken off and reported.

#include <string>
#include <string_view>
#include <vector>

namespace quva::test {

struct CsvTabelle {
  bool bom = false;
  std::vector<std::vector<std::string>> zeilen;
};

inline CsvTabelle csv_lesen(std::string_view text, char trenner = ',') {
  CsvTabelle t;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    t.bom = true;
    text.remove_prefix(3);
  }
  std::vector<std::string> zeile;
  std::string feld;
  bool in_anfuehrung = false, feld_begonnen = false;
  const auto feld_ende = [&] {
    zeile.push_back(feld);
    feld.clear();
    feld_begonnen = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_anfuehrung) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        feld += '"';
        ++i;
      } else if (c == '"') {
        in_anfuehrung = false;
      } else {
        feld += c;
      }
    } else if (c == '"' && !feld_begonnen) {
      in_anfuehrung = feld_begonnen = true;
    } else if (c == trenner) {
      feld_ende();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      feld_ende();
      t.zeilen.push_back(std::move(zeile));
      zeile.clear();
    } else {
      feld += c;
      feld_begonnen = true;
    }
  }
  if (feld_begonnen || !zeile.empty()) {
    feld_ende();
    t.zeilen.push_back(std::move(zeile));
  }
  return t;
}

}  // namespace quva::test
