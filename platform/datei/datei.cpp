#include "platform/datei/datei.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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
  const auto pos = pfad.find_last_of("\\/");
#else
  const auto pos = pfad.find_last_of('/');
#endif
  if (pos == std::string::npos) {
    ordner.assign(".");
    name.assign(pfad);
  } else {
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

[[noreturn]] void werfen(const std::string& was, const std::string& pfad,
                         const std::string& grund) {
  throw DateiFehler("Die Datei " + pfad + " kann nicht " + was + " werden: " + grund + ".");
}

}  // namespace

#ifdef _WIN32

namespace {

std::wstring breit(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string schmal(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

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
  if (GetTempFileNameW(breit(ordner).c_str(), L"ini", 0, puffer) == 0) {
    fehler = GetLastError();
    return false;
  }
  temp = puffer;
  return true;
}

}  // namespace

std::string programmpfad() {
  std::vector<wchar_t> puffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, puffer.data(), static_cast<DWORD>(puffer.size()));
    if (n == 0) throw DateiFehler("Der Name der Programmdatei ist nicht zu ermitteln.");
    if (n < puffer.size()) return schmal(std::wstring(puffer.data(), n));
    puffer.resize(puffer.size() * 2);
  }
}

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
  if (auto grund = schutz_pruefen(pfad); !grund.empty()) return grund;
  // A program that holds the file open without letting others delete it
  // (as spreadsheet programs do) makes the final MoveFileEx fail; an open
  // for deletion meets the same refusal now, before anything is issued.
  HANDLE h = CreateFileW(breit(pfad).c_str(), DELETE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  DeleteFileW(temp.c_str());
  return {};
}

void ersetzen(const std::string& pfad, std::string_view inhalt) {
  if (auto grund = schutz_pruefen(pfad); !grund.empty()) werfen("geschrieben", pfad, grund);
  std::string ordner, name;
  zerlegen(pfad, ordner, name);
  std::wstring temp;
  DWORD e = 0;
  if (!temp_anlegen(ordner, temp, e)) werfen("geschrieben", pfad, systemfehler(e));
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE;
  std::size_t geschrieben = 0;
  while (ok && geschrieben < inhalt.size()) {
    DWORD n = 0;
    const DWORD stueck =
        static_cast<DWORD>(std::min<std::size_t>(inhalt.size() - geschrieben, 1 << 20));
    ok = WriteFile(h, inhalt.data() + geschrieben, stueck, &n, nullptr) != 0;
    geschrieben += n;
  }
  if (ok) ok = FlushFileBuffers(h) != 0;
  if (!ok) e = GetLastError();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (ok && !MoveFileExW(temp.c_str(), breit(pfad).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    e = GetLastError();
  }
  if (!ok) {
    DeleteFileW(temp.c_str());
    werfen("geschrieben", pfad, systemfehler(e));
  }
}

Sperre::Ergebnis Sperre::sperren(const std::string& pfad) {
  freigeben();
  fehlertext_.clear();
  HANDLE h = CreateFileW(breit(pfad + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    fehlertext_ = systemfehler(GetLastError());
    return Ergebnis::fehler;
  }
  OVERLAPPED ov{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) return Ergebnis::belegt;
    fehlertext_ = systemfehler(e);
    return Ergebnis::fehler;
  }
  handle_ = h;
  gehalten_ = true;
  return Ergebnis::gesperrt;
}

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
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(pfad.c_str(), W_OK) != 0;
}

// The marking rules of ersetzbar() without the trial file.
std::string schutz_pruefen(const std::string& pfad) {
  std::string ordner, name;
  zerlegen(pfad, ordner, name);
  struct stat st {};
  if (::stat(ordner.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ordner_fehlt(ordner);
  if (schreibgeschuetzt(ordner, st)) return ordner_geschuetzt(ordner);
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
  if (::lstat(pfad.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char puffer[PATH_MAX];
    if (::realpath(pfad.c_str(), puffer) != nullptr) return puffer;
  }
  return pfad;
}

int temp_anlegen(const std::string& pfad, std::string& temp) {
  std::string ordner, name;
  zerlegen(pfad, ordner, name);
  temp = ordner + "/." + name + ".XXXXXX";
  return ::mkstemp(temp.data());
}

}  // namespace

std::string programmpfad() {
  std::vector<char> puffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", puffer.data(), puffer.size());
    if (n < 0) throw DateiFehler("Der Name der Programmdatei ist nicht zu ermitteln.");
    if (static_cast<std::size_t>(n) < puffer.size()) {
      std::string pfad(puffer.data(), static_cast<std::size_t>(n));
      // The mark Linux adds once the running file was replaced on disk.
      constexpr std::string_view geloescht = " (deleted)";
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
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    werfen("gelesen", pfad, datei_ist_ordner);
  }
  inhalt.clear();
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
  const std::string ziel = ziel_von(pfad);
  if (auto grund = schutz_pruefen(ziel); !grund.empty()) return grund;
  std::string temp;
  const int fd = temp_anlegen(ziel, temp);
  if (fd < 0) return systemfehler(errno);
  ::close(fd);
  ::unlink(temp.c_str());
  return {};
}

void ersetzen(const std::string& pfad, std::string_view inhalt) {
  const std::string ziel = ziel_von(pfad);
  if (auto grund = schutz_pruefen(ziel); !grund.empty()) werfen("geschrieben", pfad, grund);
  std::string temp;
  const int fd = temp_anlegen(ziel, temp);
  if (fd < 0) werfen("geschrieben", pfad, systemfehler(errno));

  // The new file keeps the old one's permissions; a new one gets the usual.
  struct stat st {};
  const mode_t modus = ::stat(ziel.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  int fehler = ::fchmod(fd, modus) == 0 ? 0 : errno;
  std::size_t geschrieben = 0;
  while (fehler == 0 && geschrieben < inhalt.size()) {
    const ssize_t n = ::write(fd, inhalt.data() + geschrieben, inhalt.size() - geschrieben);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      fehler = errno;
    else
      geschrieben += static_cast<std::size_t>(n);
  }
  if (fehler == 0 && ::fsync(fd) != 0) fehler = errno;
  if (::close(fd) != 0 && fehler == 0) fehler = errno;
  if (fehler == 0 && ::rename(temp.c_str(), ziel.c_str()) != 0) fehler = errno;
  if (fehler != 0) {
    ::unlink(temp.c_str());
    werfen("geschrieben", pfad, systemfehler(fehler));
  }
  // The rename itself reaches the disk with the folder.
  std::string ordner, name;
  zerlegen(ziel, ordner, name);
  const int dfd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

Sperre::Ergebnis Sperre::sperren(const std::string& pfad) {
  freigeben();
  fehlertext_.clear();
  const std::string name = pfad + ".lock";
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // A lock file that is there but read-only for this user locks as well.
  if (fd < 0 && errno == EACCES) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fehlertext_ = systemfehler(errno);
    return Ergebnis::fehler;
  }
  // flock() belongs to the open file, so a second open in this very program
  // is refused as well as another program.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return Ergebnis::belegt;
    fehlertext_ = systemfehler(e);
    return Ergebnis::fehler;
  }
  fd_ = fd;
  gehalten_ = true;
  return Ergebnis::gesperrt;
}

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
