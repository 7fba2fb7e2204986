/*
 * Builds JSON text by plain concatenation. json_text quotes a byte string, escaping quotes,
 * backslashes and control characters and passing through only well-formed UTF-8. Each JsonObjekt
 * setter formats its value and hands it to roh, which appends the pair at once, so members keep
 * call order and calls chain. json_zeile writes str() as one flushed line.
 */
#include "app/flasher/json.h"

#include <cmath>

namespace quva::flasher {

namespace {

// Length of the UTF-8 sequence at `s[i]`, 0 when it is not a valid one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8_laenge(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  uint32_t wert;
  if (c < 0x80) return 1;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, so the range begins at C2;
  // bytes from F5 up are rejected below.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    wert = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    wert = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    wert = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    wert = (wert << 6) | (b(i + k) & 0x3F);
  }
  // Example: ED A0 80 decodes to 0xD800, a surrogate, and E0 80 80 decodes to 0, an overlong form;
  // both give 0.
  if ((n == 3 && (wert < 0x800 || (wert >= 0xD800 && wert <= 0xDFFF))) ||
      (n == 4 && (wert < 0x10000 || wert > 0x10FFFF)))
    return 0;
  return n;
}

}  // namespace

std::string json_text(std::string_view text) {
  std::string j = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      j += '\\';
      j += static_cast<char>(c);
    } else if (c == '\n') {
      j += "\\n";
    } else if (c == '\r') {
      j += "\\r";
    } else if (c == '\t') {
      j += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      j += u;
    } else if (c >= 0x80) {
      const std::size_t n = utf8_laenge(text, i);
      if (n == 0) {
        j += "\\ufffd";
        // Advancing by a single byte lets a valid sequence right after a bad byte come through
        // intact.
        ++i;
        continue;
      }
      j.append(text.substr(i, n));
      i += n;
      continue;
    } else {
      j += static_cast<char>(c);
    }
    ++i;
  }
  return j + "\"";
}

JsonObjekt& JsonObjekt::roh(std::string_view schluessel, const std::string& wert) {
  // No comma goes before the first pair; duplicate keys are not detected and are written twice.
  if (!inhalt_.empty()) inhalt_ += ',';
  inhalt_ += json_text(schluessel);
  inhalt_ += ':';
  inhalt_ += wert;
  return *this;
}

JsonObjekt& JsonObjekt::text(std::string_view schluessel, std::string_view wert) {
  return roh(schluessel, json_text(wert));
}

JsonObjekt& JsonObjekt::text_oder_null(std::string_view schluessel,
                                       const std::optional<std::string>& wert) {
  return wert ? text(schluessel, *wert) : null(schluessel);
}

JsonObjekt& JsonObjekt::zahl(std::string_view schluessel, int64_t wert) {
  return roh(schluessel, std::to_string(wert));
}

JsonObjekt& JsonObjekt::zahl_oder_null(std::string_view schluessel,
                                       const std::optional<int64_t>& wert) {
  return wert ? zahl(schluessel, *wert) : null(schluessel);
}

JsonObjekt& JsonObjekt::bruch(std::string_view schluessel, double wert) {
  // NaN and infinities have no JSON number form and become null.
  if (!std::isfinite(wert)) return null(schluessel);
  // Rounds the magnitude to thousandths: -1.25 gives 1250 and prints -1.250, while -0.0004 rounds
  // to 0 and the sign test below then prints 0.000 rather than -0.000.
  const long long tausendstel = std::llround(std::fabs(wert) * 1000.0);
  char t[48];
  std::snprintf(t, sizeof t, "%s%lld.%03lld", wert < 0 && tausendstel != 0 ? "-" : "",
                tausendstel / 1000, tausendstel % 1000);
  return roh(schluessel, t);
}

JsonObjekt& JsonObjekt::wahr(std::string_view schluessel, bool wert) {
  return roh(schluessel, wert ? "true" : "false");
}

JsonObjekt& JsonObjekt::objekt(std::string_view schluessel, const JsonObjekt& wert) {
  return roh(schluessel, wert.str());
}

JsonObjekt& JsonObjekt::null(std::string_view schluessel) { return roh(schluessel, "null"); }

void json_zeile(std::FILE* aus, const JsonObjekt& objekt) {
  const std::string z = objekt.str() + "\n";
  std::fputs(z.c_str(), aus);
  std::fflush(aus);
}

}  // namespace quva::flasher
