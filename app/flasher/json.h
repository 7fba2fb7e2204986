#pragma once
// JSON lines for scripts: one object per line on standard output, written
// and flushed at once. Keys keep the order they were added in, so a reader
// sees "event" first. Text that is not valid UTF-8 (a file name from an old
// system) gets U+FFFD for each bad byte: the line stays valid JSON.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quva::flasher {

// `text` as a JSON string literal, with its quotes.
std::string json_text(std::string_view text);

class JsonObjekt {
 public:
  JsonObjekt& text(std::string_view schluessel, std::string_view wert);
  JsonObjekt& text_oder_null(std::string_view schluessel, const std::optional<std::string>& wert);
  JsonObjekt& zahl(std::string_view schluessel, int64_t wert);
  JsonObjekt& zahl_oder_null(std::string_view schluessel, const std::optional<int64_t>& wert);
  // Seconds and other fractions, three decimals, "." whatever the locale.
  JsonObjekt& bruch(std::string_view schluessel, double wert);
  JsonObjekt& wahr(std::string_view schluessel, bool wert);
  JsonObjekt& objekt(std::string_view schluessel, const JsonObjekt& wert);
  JsonObjekt& null(std::string_view schluessel);
  std::string str() const { return "{" + inhalt_ + "}"; }

 private:
  JsonObjekt& roh(std::string_view schluessel, const std::string& wert);
  std::string inhalt_;
};

// Writes the object as one line to `aus` and flushes it.
void json_zeile(std::FILE* aus, const JsonObjekt& objekt);

}  // namespace quva::flasher
