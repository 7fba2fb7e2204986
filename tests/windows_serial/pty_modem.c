/* Preloaded into wine for the flashing run through wine's COM port on a
 * pseudo-terminal. A Linux pty has no modem lines: TIOCMGET and its kin fail
 * with ENOTTY there, and wine's WaitCommEvent gives up at that failure
 * ("get_modem_status failed"), so Qt SerialPort's Windows back-end, which
 * waits for EV_RXCHAR, would never read an answer. For a pty only, this
 * library answers the modem-line calls as a three-wire RS-232 line with the
 * lines asserted; every other call, and every call on another device, goes
 * to the C library unchanged.
 *   cc -shared -fPIC -o pty_modem.so pty_modem.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

/* Unix98 pty slaves (/dev/pts/N) have the character-device majors 136..143. */
static int ist_pty(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

int ioctl(int fd, unsigned long anfrage, ...) {
  static int (*echt)(int, unsigned long, ...);
  if (!echt) echt = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  va_list ap;
  va_start(ap, anfrage);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  const int ergebnis = echt(fd, anfrage, arg);
  if (ergebnis == 0 || (errno != ENOTTY && errno != EINVAL) || !ist_pty(fd)) return ergebnis;
  switch (anfrage) {
    case TIOCMGET:
      *(int*)arg = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
      return 0;
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
      return 0;
    default:
      return ergebnis;
  }
}
