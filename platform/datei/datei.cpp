/*
 * Reads, replaces and appends files, takes a lock file and gives the program path, host name and
 * local time, with one implementation for Windows and one for POSIX that answer alike. Each
 * failure becomes a German sentence: operations throw DateiFehler built by werfen, while the
 * checks ersetzbar and anhaengbar return the reason and an empty string when nothing stands in the
 * way. ersetzen writes the new content to a unique temporary file in the target's folder, flushes
 * it and renames it over the target, so the target never holds partial content. It removes the
 * temporary file on any failure. Sperre holds an exclusive lock on pfad + ".lock" from sperren
 * until freigeben, and sperren releases any lock it already held first.
 */
#include "platform/datei/datei.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quva::datei {

namespace {

// Folder and file name of a path; a path without a folder lies in ".".
void zerlegen(const std::string& pfad, std::string& ordner, std::string& name) {
#ifdef _WIN32
  // Windows accepts both separators, so the last backslash or slash splits folder and name.
  const auto pos = pfad.find_last_of("\\/");
#else
  const auto pos = pfad.find_last_of('/');
#endif
  if (pos == std::string::npos) {
    ordner.assign(".");
    name.assign(pfad);
  } else {
    // A separator at position 0 keeps "/" as the folder instead of an empty string: "/x" gives "/"
    // and "x", "a/b.ini" gives "a" and "b.ini", and "a/" gives an empty name.
    ordner.assign(pfad, 0, pos == 0 ? 1 : pos);
    name.assign(pfad, pos + 1);
  }
}

std::string ordner_fehlt(const std::string& ordner) {
  return "der Ordner " + ordner + " existiert nicht";
}
std::string ordner_geschuetzt(const std::string& ordner) {
  return "der Ordner " + ordner + " ist schreibgeschützt";
}
const char* const datei_geschuetzt = "die Datei ist schreibgeschützt";
const char* const datei_ist_ordner = "an ihrer Stelle steht ein Ordner";

// Every thrown message has one shape; callers pass "gelesen" or "geschrieben" as the verb and a
// reason text from the helpers here.
[[noreturn]] void werfen(const std::string& was, const std::string& pfad,
                         const std::string& grund) {
  throw DateiFehler("Die Datei " + pfad + " kann nicht " + was + " werden: " + grund + ".");
}

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
int64_t tage_seit_1970(int64_t jahr, int monat, int tag) {
  // Counting years from March puts the leap day at the end of the year. For jahr 1970, monat 1,
  // tag 1: jahr becomes 1969, era 4, yoe 369, doy 306, doe 134685 + 92 - 3 + 306 = 135080, and 4 *
  // 146097 + 135080 - 719468 = 0.
  jahr -= monat <= 2;
  // Subtracting 399 before dividing makes the division round down for negative years, so each era
  // spans exactly 400 years.
  const int64_t era = (jahr >= 0 ? jahr : jahr - 399) / 400;
  const int64_t yoe = jahr - era * 400;
  // Months March to February map to 0 to 11, and the factor 153/5 gives their cumulated lengths;
  // March 1 is doy 0.
  const int64_t doy = (153 * (monat + (monat > 2 ? -3 : 9)) + 2) / 5 + tag - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The calendar fields are counted as if they were UTC and tm_isdst is not read, so the difference
// of the local and the UTC reading of one instant is the zone offset.
int64_t sekunden_von(const std::tm& t) {
  return tage_seit_1970(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) * 86400 + t.tm_hour * 3600 +
         t.tm_min * 60 + t.tm_sec;
}

}  // namespace

std::string ortszeit_iso8601() {
  const std::time_t jetzt = std::time(nullptr);
  std::tm ort{}, utc{};
#ifdef _WIN32
  localtime_s(&ort, &jetzt);
  gmtime_s(&utc, &jetzt);
#else
  localtime_r(&jetzt, &ort);
  gmtime_r(&jetzt, &utc);
#endif
  // The offset is what the local calendar time is ahead of UTC at this very
  // instant, daylight saving included.
  const int64_t versatz = sekunden_von(ort) - sekunden_von(utc);
  // The sign is printed apart and the fields use the absolute value. Example: versatz -16200 gives
  // 270 minutes and the suffix "-04:30". Seconds beyond whole minutes are dropped.
  const int64_t minuten = (versatz < 0 ? -versatz : versatz) / 60;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", ort.tm_year + 1900,
                ort.tm_mon + 1, ort.tm_mday, ort.tm_hour, ort.tm_min, ort.tm_sec,
                versatz < 0 ? '-' : '+', static_cast<int>(minuten / 60),
                static_cast<int>(minuten % 60));
  return text;
}

#ifdef _WIN32

namespace {

// The first call only measures the UTF-16 length and the second fills the string. Empty input
// returns at once without calling the API.
std::wstring breit(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

// Converts in the opposite direction, with the same measure-then-fill pattern.
std::string schmal(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// Known codes become German reasons, and any other code is shown with its number.
std::string systemfehler(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "der Datenträger ist voll";
    case ERROR_ACCESS_DENIED:
      return "der Zugriff wurde verweigert";
    case ERROR_WRITE_PROTECT:
      return "der Datenträger ist schreibgeschützt";
    case ERROR_PATH_NOT_FOUND:
      return "der Ordner existiert nicht";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "die Datei ist von einem anderen Programm geöffnet";
    default:
      return "Systemfehler " + std::to_string(code);
  }
}

// The marking rules of ersetzbar() without the trial file.
std::string schutz_pruefen(const std::string& pfad) {
  std::string ordner, name;
  zerlegen(pfad, ordner, name);
  // The folder must exist and be a directory. A missing target file is not an obstacle, but an
  // existing directory or read-only file is.
  const DWORD oa = GetFileAttributesW(breit(ordner).c_str());
  if (oa == INVALID_FILE_ATTRIBUTES || !(oa & FILE_ATTRIBUTE_DIRECTORY))
    return ordner_fehlt(ordner);
  const DWORD da = GetFileAttributesW(breit(pfad).c_str());
  if (da != INVALID_FILE_ATTRIBUTES) {
    if (da & FILE_ATTRIBUTE_DIRECTORY) return datei_ist_ordner;
    if (da & FILE_ATTRIBUTE_READONLY) return datei_geschuetzt;
  }
  return {};
}

// A new empty file in `ordner` with a unique name; its wide path.
bool temp_anlegen(const std::string& ordner, std::wstring& temp, DWORD& fehler) {
  wchar_t puffer[MAX_PATH + 16];
  // With 0 as the unique argument, GetTempFileNameW creates the empty file itself, so the name is
  // reserved before it is used.
  if (GetTempFileNameW(breit(ordner).c_str(), L"ini", 0, puffer) == 0) {
    fehler = GetLastError();
    return false;
  }
  temp = puffer;
  return true;
}

}  // namespace

// GetModuleFileNameW returns the full buffer size when it truncates, so only n smaller than the
// buffer proves a complete path; otherwise the buffer doubles and the call repeats.
std::string programmpfad() {
  std::vector<wchar_t> puffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, puffer.data(), static_cast<DWORD>(puffer.size()));
    if (n == 0) throw DateiFehler("Der Name der Programmdatei ist nicht zu ermitteln.");
    if (n < puffer.size()) return schmal(std::wstring(puffer.data(), n));
    puffer.resize(puffer.size() * 2);
  }
}

// Returns false only when the file or its folder is missing; every other failure throws. The share
// flags let other programs keep writing or deleting while it reads.
bool lesen(const std::string& pfad, std::string& inhalt) {
  HANDLE h = CreateFileW(breit(pfad).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return false;
    werfen("gelesen", pfad, systemfehler(e));
  }
  inhalt.clear();
  char puffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, puffer, sizeof puffer, &n, nullptr)) {
      const DWORD e = GetLastError();
      CloseHandle(h);
      werfen("gelesen", pfad, systemfehler(e));
    }
    if (n == 0) break;
    inhalt.append(puffer, n);
  }
  CloseHandle(h);
  return true;
}

std::string ersetzbar(const std::string& pfad) {
  // Returns the empty string when ersetzen is expected to succeed. It checks the markings, then
  // whether a delete-access open is refused, then whether a temporary file can be made in the
  // folder.
  if (auto grund = schutz_pruefen(pfad); !grund.empty()) return grund;
  // A program that holds the file open without letting others delete it
  // (as spreadsheet programs do) makes the final MoveFileEx fail; an open
  // for deletion meets the same refusal now, before anything is issued.
  HANDLE h = CreateFileW(breit(pfad).c_str(), DELETE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed open for another reason, such as a missing file, is not an obstacle and falls through
  // to the trial file.
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
  } else if (const DWORD fehler = GetLastError();
             fehler == ERROR_SHARING_VIOLATION || fehler == ERROR_LOCK_VIOLATION) {
    return systemfehler(fehler);
  }
  std::string ordner, name;
  zerlegen(pfad, ordner, name);
  std::wstring temp;
  DWORD e = 0;
  if (!temp_anlegen(ordner, temp, e))
    return e == ERROR_ACCESS_DENIED ? ordner_geschuetzt(ordner) : systemfehler(e);
  // The trial file is removed again, so a successful check leaves nothing behind.
  DeleteFileW(temp.c_str());
  return {};
}

namespace {

// Writes all of `inhalt` to `h` (in pieces a DWORD can count) and flushes it
// to the disk; false with GetLastError() set on a failure.
bool schreiben_und_sichern(HANDLE h, std::string_view inhalt) {
  // Writes at most 1 MiB per call so the count fits a DWORD, and advances by the bytes WriteFile
  // reports as written.
  std::size_t geschrieben = 0;
  while (geschrieben < inhalt.size()) {
    DWORD n = 0;
    const DWORD stueck =
        static_cast<DWORD>(std::min<std::size_t>(inhalt.size() - geschrieben, 1 << 20));
    if (!WriteFile(h, inhalt.data() + geschrieben, stueck, &n, nullptr)) return false;
    geschrieben += n;
  }
  return FlushFileBuffers(h) != 0;
}

}  // namespace

// The steps run in order: marking check, temporary file, write and flush, then the move over the
// target. Any failure throws with the Windows reason.
void ersetzen(const std::string& pfad, std::string_view inhalt) {
  if (auto grund = schutz_pruefen(pfad); !grund.empty()) werfen("geschrieben", pfad, grund);
  std::string ordner, name;
  zerlegen(pfad, ordner, name);
  std::wstring temp;
  DWORD e = 0;
  if (!temp_anlegen(ordner, temp, e)) werfen("geschrieben", pfad, systemfehler(e));
  // CREATE_ALWAYS reopens the empty file temp_anlegen made, and share mode 0 keeps other programs
  // out while it is written.
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE;
  if (ok) ok = schreiben_und_sichern(h, inhalt);
  // The error code is taken before CloseHandle, which could overwrite it.
  if (!ok) e = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // The move runs only after a complete and flushed write. MOVEFILE_WRITE_THROUGH returns only
  // once the move is on disk.
  if (ok && !MoveFileExW(temp.c_str(), breit(pfad).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    e = GetLastError();
  }
  // On any failure the temporary file is deleted and the target keeps its old content.
  if (!ok) {
    DeleteFileW(temp.c_str());
    werfen("geschrieben", pfad, systemfehler(e));
  }
}

// A missing file gets the same answer as ersetzbar, because anhaengen would create it in that
// folder. An existing file gets a trial open for appending.
std::string anhaengbar(const std::string& pfad) {
  const DWORD da = GetFileAttributesW(breit(pfad).c_str());
  if (da == INVALID_FILE_ATTRIBUTES) return ersetzbar(pfad);
  if (da & FILE_ATTRIBUTE_DIRECTORY) return datei_ist_ordner;
  if (da & FILE_ATTRIBUTE_READONLY) return datei_geschuetzt;
  HANDLE h = CreateFileW(breit(pfad).c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return systemfehler(GetLastError());
  CloseHandle(h);
  return {};
}

void anhaengen(const std::string& pfad, std::string_view inhalt) {
  const DWORD da = GetFileAttributesW(breit(pfad).c_str());
  if (da != INVALID_FILE_ATTRIBUTES) {
    if (da & FILE_ATTRIBUTE_DIRECTORY) werfen("geschrieben", pfad, datei_ist_ordner);
    if (da & FILE_ATTRIBUTE_READONLY) werfen("geschrieben", pfad, datei_geschuetzt);
  }
  // OPEN_ALWAYS creates a missing file, and FILE_APPEND_DATA puts every write at the end even when
  // another program appends too.
  HANDLE h = CreateFileW(breit(pfad).c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) werfen("geschrieben", pfad, systemfehler(GetLastError()));
  const bool ok = schreiben_und_sichern(h, inhalt);
  const DWORD e = ok ? 0 : GetLastError();
  CloseHandle(h);
  if (!ok) werfen("geschrieben", pfad, systemfehler(e));
}

// A missing file or folder gives a default Dateistand, and other failures throw.
Dateistand stand(const std::string& pfad) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(breit(pfad).c_str(), GetFileExInfoStandard, &d)) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return {};
    werfen("gelesen", pfad, systemfehler(e));
  }
  Dateistand st;
  st.vorhanden = true;
  st.groesse = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  const uint64_t zeit = (static_cast<uint64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) |
                        d.ftLastWriteTime.dwLowDateTime;
  // FILETIME counts 100-ns ticks, so the product is nanoseconds on the FILETIME epoch. Compare it
  // only with values from the same platform.
  st.geaendert_ns = static_cast<int64_t>(zeit) * 100;
  return st;
}

// Reads from byte ab to the end. An offset at or past the end gives empty content and still
// returns true.
bool lesen_ab(const std::string& pfad, uint64_t ab, std::string& inhalt) {
  HANDLE h = CreateFileW(breit(pfad).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return false;
    werfen("gelesen", pfad, systemfehler(e));
  }
  inhalt.clear();
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(ab);
  bool ok = SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) != 0;
  char puffer[65536];
  while (ok) {
    DWORD n = 0;
    ok = ReadFile(h, puffer, sizeof puffer, &n, nullptr) != 0;
    if (!ok || n == 0) break;
    inhalt.append(puffer, n);
  }
  // The error code is kept before CloseHandle so the thrown reason names the read failure.
  const DWORD e = ok ? 0 : GetLastError();
  CloseHandle(h);
  if (!ok) werfen("gelesen", pfad, systemfehler(e));
  return true;
}

// Tries the DNS host name first and falls back to the NetBIOS name. On success n holds the length
// without the terminator, and both failing gives an empty string.
std::string rechnername() {
  wchar_t puffer[256];
  DWORD n = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, puffer, &n)) {
    n = 256;
    if (!GetComputerNameW(puffer, &n)) return {};
  }
  return schmal(std::wstring(puffer, n));
}

// Opens or creates the ".lock" file next to pfad and locks its first byte exclusively without
// waiting.
Sperre::Ergebnis Sperre::sperren(const std::string& pfad) {
  freigeben();
  fehlertext_.clear();
  HANDLE h = CreateFileW(breit(pfad + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    // No lock file there, and the folder does not take one: the folder is
    // the cause, not the settings file.
    std::string ordner, name;
    zerlegen(pfad, ordner, name);
    // Access denied while no lock file exists means it could not be created, so the folder is
    // named as the cause.
    fehlertext_ = e == ERROR_ACCESS_DENIED && GetFileAttributesW(breit(pfad + ".lock").c_str()) ==
                                                  INVALID_FILE_ATTRIBUTES
                      ? ordner_geschuetzt(ordner)
                      : systemfehler(e);
    return Ergebnis::fehler;
  }
  OVERLAPPED ov{};
  // LOCKFILE_FAIL_IMMEDIATELY returns at once; a lock held elsewhere reports a lock violation or a
  // pending operation, both read as belegt.
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return Ergebnis::belegt;
    fehlertext_ = systemfehler(e);
    return Ergebnis::fehler;
  }
  // The handle stays open, because closing it would drop the lock.
  handle_ = h;
  gehalten_ = true;
  return Ergebnis::gesperrt;
}

// Unlocks and closes a held handle. With none held it only clears gehalten_, which is how sperren
// can call it first every time.
void Sperre::freigeben() {
  if (handle_ != nullptr) {
    OVERLAPPED ov{};
    UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &ov);
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
  }
  gehalten_ = false;
}

#else  // POSIX

namespace {

// Known errno values map to the same German reasons as on Windows; others use strerror's text.
std::string systemfehler(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
      return "der Datenträger ist voll";
    case EACCES:
    case EPERM:
      return "der Zugriff wurde verweigert";
    case EROFS:
      return "der Datenträger ist schreibgeschützt";
    case ENOENT:
    case ENOTDIR:
      return "der Ordner existiert nicht";
    case EISDIR:
      return datei_ist_ordner;
    default:
      return std::strerror(code);
  }
}

// A mode without any write bit is the read-only marking; access() adds what
// the permissions say for the user running the program.
bool schreibgeschuetzt(const std::string& pfad, const struct stat& st) {
  // A mode without any write bit counts as the read-only marking; otherwise access() decides,
  // which checks with the real user and group IDs.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(pfad.c_str(), W_OK) != 0;
}

// The marking rules of ersetzbar() without the trial file.
std::string schutz_pruefen(const std::string& pfad) {
  std::string ordner, name;
  zerlegen(pfad, ordner, name);
  struct stat st {};
  // Unlike the Windows branch, the folder must also be writable, because the temporary file and
  // the rename need it.
  if (::stat(ordner.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ordner_fehlt(ordner);
  if (schreibgeschuetzt(ordner, st)) return ordner_geschuetzt(ordner);
  // A stat failure with ENOENT just means a new file; any other errno is returned as the reason.
  if (::stat(pfad.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return datei_ist_ordner;
    if (schreibgeschuetzt(pfad, st)) return datei_geschuetzt;
  } else if (errno != ENOENT) {
    return systemfehler(errno);
  }
  return {};
}

// A symbolic link is replaced through its target, so the link stays.
std::string ziel_von(const std::string& pfad) {
  struct stat st {};
  // realpath resolves every link in the chain, so the final target is replaced and the links stay.
  // If it fails, the path itself is used.
  if (::lstat(pfad.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char puffer[PATH_MAX];
    if (::realpath(pfad.c_str(), puffer) != nullptr) return puffer;
  }
  return pfad;
}

// Why a new file in the folder of `pfad` could not be made: where the
// system refuses the access, the folder is the cause, not the file.
std::string anlegefehler(const std::string& pfad, int code) {
  // Access refused when creating a file is a folder permission, so the folder is named rather than
  // the file.
  if (code == EACCES || code == EPERM) {
    std::string ordner, name;
    zerlegen(pfad, ordner, name);
    return ordner_geschuetzt(ordner);
  }
  return systemfehler(code);
}

int temp_anlegen(const std::string& pfad, std::string& temp) {
  std::string ordner, name;
  zerlegen(pfad, ordner, name);
  // A hidden name next to the target keeps the rename on one file system: "/etc/a.ini" becomes
  // "/etc/.a.ini.XXXXXX", and mkstemp fills the Xs in temp in place.
  temp = ordner + "/." + name + ".XXXXXX";
  return ::mkstemp(temp.data());
}

// Writes all of `inhalt` to `fd` and flushes it to the disk; 0 or the errno.
int schreiben_und_sichern(int fd, std::string_view inhalt) {
  // Partial writes continue from where they stopped, and EINTR retries the same call.
  std::size_t geschrieben = 0;
  while (geschrieben < inhalt.size()) {
    const ssize_t n = ::write(fd, inhalt.data() + geschrieben, inhalt.size() - geschrieben);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    geschrieben += static_cast<std::size_t>(n);
  }
  // fsync runs before any rename, so the content is on disk before the name points to it.
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Flushes the folder of `pfad`, so that a new or renamed name in it reaches
// the disk as well as the file's content.
void ordner_sichern(const std::string& pfad) {
  std::string ordner, name;
  zerlegen(pfad, ordner, name);
  // Best effort: a folder that cannot be opened or flushed raises no error.
  const int dfd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

// readlink neither terminates nor reports truncation, so a result that fills the buffer is retried
// with twice the size.
std::string programmpfad() {
  std::vector<char> puffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", puffer.data(), puffer.size());
    if (n < 0) throw DateiFehler("Der Name der Programmdatei ist nicht zu ermitteln.");
    if (static_cast<std::size_t>(n) < puffer.size()) {
      std::string pfad(puffer.data(), static_cast<std::size_t>(n));
      // The mark Linux adds once the running file was replaced on disk.
      constexpr std::string_view geloescht = " (deleted)";
      // The size test keeps a path that is only the mark from becoming empty.
      if (pfad.size() > geloescht.size() && pfad.ends_with(geloescht))
        pfad.resize(pfad.size() - geloescht.size());
      return pfad;
    }
    puffer.resize(puffer.size() * 2);
  }
}

bool lesen(const std::string& pfad, std::string& inhalt) {
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    werfen("gelesen", pfad, systemfehler(errno));
  }
  struct stat st {};
  // On a failed fstat the read goes on without the directory check or the reservation.
  const bool gesehen = ::fstat(fd, &st) == 0;
  // Opening a directory read-only can succeed, so it is rejected here before any read.
  if (gesehen && S_ISDIR(st.st_mode)) {
    ::close(fd);
    werfen("gelesen", pfad, datei_ist_ordner);
  }
  inhalt.clear();
  // One allocation for a large file (the production record) instead of a
  // copy at every growth.
  if (gesehen && st.st_size > 0) inhalt.reserve(static_cast<std::size_t>(st.st_size));
  char puffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, puffer, sizeof puffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      werfen("gelesen", pfad, systemfehler(e));
    }
    if (n == 0) break;
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

std::string ersetzbar(const std::string& pfad) {
  // Checks run on the link target, which is what ersetzen replaces. The trial temporary file is
  // closed and removed again.
  const std::string ziel = ziel_von(pfad);
  if (auto grund = schutz_pruefen(ziel); !grund.empty()) return grund;
  std::string temp;
  const int fd = temp_anlegen(ziel, temp);
  if (fd < 0) return anlegefehler(ziel, errno);
  ::close(fd);
  ::unlink(temp.c_str());
  return {};
}

void ersetzen(const std::string& pfad, std::string_view inhalt) {
  const std::string ziel = ziel_von(pfad);
  // Messages name pfad as the caller gave it, while all file work uses the resolved ziel.
  if (auto grund = schutz_pruefen(ziel); !grund.empty()) werfen("geschrieben", pfad, grund);
  std::string temp;
  const int fd = temp_anlegen(ziel, temp);
  if (fd < 0) werfen("geschrieben", pfad, anlegefehler(ziel, errno));

  // The new file keeps the old one's permissions; a new one gets the usual.
  struct stat st {};
  // Keeps the permission bits plus setuid, setgid and sticky of an existing target, and uses 0644
  // for a new one. mkstemp creates 0600.
  const mode_t modus = ::stat(ziel.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  // Each step runs only while fehler is still 0, so the first error is the one reported.
  int fehler = ::fchmod(fd, modus) == 0 ? 0 : errno;
  if (fehler == 0) fehler = schreiben_und_sichern(fd, inhalt);
  // A failing close after a good write also counts, since the data may not have reached the file.
  if (::close(fd) != 0 && fehler == 0) fehler = errno;
  // rename replaces the target in one step, so readers see either the old or the new file.
  if (fehler == 0 && ::rename(temp.c_str(), ziel.c_str()) != 0) fehler = errno;
  if (fehler != 0) {
    ::unlink(temp.c_str());
    // The temporary file could be made and written, so a refused rename is
    // the folder's doing (a file of its own refuses with its marking above).
    werfen("geschrieben", pfad,
           fehler == EACCES || fehler == EPERM ? anlegefehler(ziel, fehler) : systemfehler(fehler));
  }
  // The rename itself reaches the disk with the folder.
  ordner_sichern(ziel);
}

// A missing file gets the answer of ersetzbar, and any other stat failure gives its reason. An
// existing file gets the marking checks and a trial append open.
std::string anhaengbar(const std::string& pfad) {
  struct stat st {};
  if (::stat(pfad.c_str(), &st) != 0) {
    if (errno != ENOENT) return systemfehler(errno);
    return ersetzbar(pfad);
  }
  if (S_ISDIR(st.st_mode)) return datei_ist_ordner;
  if (schreibgeschuetzt(pfad, st)) return datei_geschuetzt;
  const int fd = ::open(pfad.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return systemfehler(errno);
  ::close(fd);
  return {};
}

void anhaengen(const std::string& pfad, std::string_view inhalt) {
  struct stat st {};
  // Any stat failure counts as a new file; the open below then reports the real error.
  const bool neu = ::stat(pfad.c_str(), &st) != 0;
  if (!neu) {
    if (S_ISDIR(st.st_mode)) werfen("geschrieben", pfad, datei_ist_ordner);
    if (schreibgeschuetzt(pfad, st)) werfen("geschrieben", pfad, datei_geschuetzt);
  }
  // O_APPEND puts every write at the end. 0644 applies only when the file is created, minus the
  // umask.
  const int fd = ::open(pfad.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) werfen("geschrieben", pfad, systemfehler(errno));
  int fehler = schreiben_und_sichern(fd, inhalt);
  if (::close(fd) != 0 && fehler == 0) fehler = errno;
  if (fehler != 0) werfen("geschrieben", pfad, systemfehler(fehler));
  if (neu) {
    // A new file's name reaches the disk with its folder.
    ordner_sichern(pfad);
  }
}

// A missing file or folder gives a default Dateistand. geaendert_ns counts nanoseconds since the
// Unix epoch.
Dateistand stand(const std::string& pfad) {
  struct stat st {};
  if (::stat(pfad.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    werfen("gelesen", pfad, systemfehler(errno));
  }
  Dateistand d;
  d.vorhanden = true;
  d.groesse = static_cast<uint64_t>(st.st_size);
  d.geaendert_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return d;
}

bool lesen_ab(const std::string& pfad, uint64_t ab, std::string& inhalt) {
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    werfen("gelesen", pfad, systemfehler(errno));
  }
  inhalt.clear();
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    werfen("gelesen", pfad, datei_ist_ordner);
  }
  // If fstat failed, st stays zeroed and no space is reserved. Otherwise only the part after ab is
  // reserved.
  if (static_cast<uint64_t>(st.st_size) > ab)
    inhalt.reserve(static_cast<std::size_t>(st.st_size - ab));
  off_t pos = static_cast<off_t>(ab);
  char puffer[65536];
  for (;;) {
    // pread reads at an explicit offset, which advances by each chunk read. A start past the end
    // reads 0 bytes and gives empty content.
    const ssize_t n = ::pread(fd, puffer, sizeof puffer, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      werfen("gelesen", pfad, systemfehler(e));
    }
    if (n == 0) break;
    inhalt.append(puffer, static_cast<std::size_t>(n));
    pos += n;
  }
  ::close(fd);
  return true;
}

std::string rechnername() {
  char puffer[256] = {};
  // The buffer is zeroed and one byte is held back, so the name stays terminated even if
  // gethostname truncates it.
  if (::gethostname(puffer, sizeof puffer - 1) != 0) return {};
  return puffer;
}

Sperre::Ergebnis Sperre::sperren(const std::string& pfad) {
  freigeben();
  fehlertext_.clear();
  const std::string name = pfad + ".lock";
  // Mode 0666, minus the umask, lets programs of other users open and lock the same file.
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // After a permission refusal a read-only open is tried, since flock also works on a read-only
  // descriptor.
  if (fd < 0) {
    const int e = errno;
    // A lock file that is there but read-only for this user locks as well.
    if (e == EACCES || e == EPERM) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    // None there, and the folder does not take one: the folder is the cause,
    // not the settings file (which may well be writable).
    if (fd < 0) {
      // errno comes from the second open when one was tried; ENOENT means no lock file exists, so
      // the creation refusal e is blamed on the folder.
      fehlertext_ = errno == ENOENT ? anlegefehler(name, e) : systemfehler(e);
      return Ergebnis::fehler;
    }
  }
  // flock() belongs to the open file, so a second open in this very program
  // is refused as well as another program.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // An interrupted flock is retried; any other failure closes the descriptor before returning.
    if (errno == EINTR) continue;
    const int e = errno;
    ::close(fd);
    // EWOULDBLOCK means another open file holds the lock.
    if (e == EWOULDBLOCK) return Ergebnis::belegt;
    fehlertext_ = systemfehler(e);
    return Ergebnis::fehler;
  }
  // The descriptor stays open while locked, because closing it releases the lock.
  fd_ = fd;
  gehalten_ = true;
  return Ergebnis::gesperrt;
}

// Unlocks and closes a held descriptor and marks -1 as none held. Repeated calls only clear
// gehalten_.
void Sperre::freigeben() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
  gehalten_ = false;
}

#endif

}  // namespace quva::datei
