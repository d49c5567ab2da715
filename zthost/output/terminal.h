// The controlling terminal for "zthost play" (native only): raw keys without
// echo, the alternate screen, a hidden cursor, its size and its resizes.
// Whatever way the program leaves (return, exception, stop signal, crash
// signal, job control), the terminal gets its settings and screen back.
#pragma once

#include <termios.h>

#include <string>

namespace zthost {

class Terminal {
 public:
  // Opens /dev/tty, so that keys still come from the terminal when standard
  // input carries the audio; a HostError when there is none.
  Terminal();
  ~Terminal();  // restores
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Columns and rows; 80 x 24 when the terminal does not say.
  void Size(int& columns, int& rows) const;
  // True once after each resize.
  bool TakeResize();
  // True once after the program was stopped and continued (the screen needs
  // drawing anew).
  bool TakeContinued();
  // Waits up to timeoutMs for a key; the key, or 0 for none (or a signal).
  char WaitForKey(int timeoutMs);
  void Write(const std::string& text);

 private:
  int fd;
};

}  // namespace zthost
